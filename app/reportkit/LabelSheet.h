// A sheet of labels: the page's columns hold the labels across, rows of the
// label height fill the body down. Printing starts at the first-label
// position on the first sheet only; the positions before it stay empty so a
// partly used sheet can be fed again.
#pragma once

#include "app/reportkit/PageModel.h"
#include "app/reportkit/PageSetup.h"

namespace belvane {

class TLabelSheet {
 public:
  // FirstLabel counts from 1, row by row, left to right.
  TLabelSheet(TUnit labelHeight, int firstLabel = 1) : FLabelHeight(labelHeight), FFirstLabel(firstLabel) {}

  TUnit LabelHeight() const { return FLabelHeight; }
  int FirstLabel() const { return FFirstLabel; }

  // Rows of labels on a sheet; at least one, a label taller than the body
  // being cut to it.
  int RowsPerSheet(const TPageSetup& page) const;
  // Labels on a sheet: rows times columns.
  int Capacity(const TPageSetup& page) const;
  // The slot (from 0) the first label goes to: FirstLabel - 1, a position
  // below 1 starting at the first slot and one past the sheet at its last,
  // so the skip never runs into a second, empty sheet.
  int FirstSlot(const TPageSetup& page) const;
  // The box of slot Index (from 0) of a sheet on the page, row by row, left
  // to right; raises as TPageSetup::ColumnWidth when the columns do not fit.
  TRectU SlotBox(const TPageSetup& page, int index) const;

 private:
  TUnit FLabelHeight;
  int FFirstLabel;
};

}  // namespace belvane

/*
 * Divides a page's body into label slots numbered row by row, computing everything from the page
 * setup passed in and keeping no printing position of its own.
 */
#include "app/reportkit/LabelSheet.h"

#include <algorithm>

#include "app/reportkit/ReportError.h"

namespace belvane {

int TLabelSheet::RowsPerSheet(const TPageSetup& page) const {
  // A label of no height would make a sheet of endless rows.
  if (FLabelHeight <= 0) throw EReportError(QString("A label must be taller than zero."));
  return std::max(1, page.Body().Height / FLabelHeight);
}

int TLabelSheet::Capacity(const TPageSetup& page) const { return RowsPerSheet(page) * page.Columns(); }

int TLabelSheet::FirstSlot(const TPageSetup& page) const {
  // With 24 slots, first label 30 gives slot 23 and first label 0 gives slot 0.
  return std::clamp(FFirstLabel - 1, 0, Capacity(page) - 1);
}

TRectU TLabelSheet::SlotBox(const TPageSetup& page, int index) const {
  const TRectU body = page.Body();
  const int columns = page.Columns();
  // With 3 columns, index 7 is row 2, column 1.
  const int row = index / columns;
  return {page.ColumnLeft(index % columns), body.Top + row * FLabelHeight, page.ColumnWidth(),
          std::min(FLabelHeight, body.Height)};
}

}  // namespace belvane

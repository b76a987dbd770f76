// The paper a report prints on and how its body is divided: paper size
// (Letter or a custom size in inches), orientation, margins, columns and the
// space between them, and the printer's paper source and duplex mode.
#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSizeF>

#include "app/reportkit/PageModel.h"

namespace belvane {

class TPageSetup {
 public:
  // Letter, portrait, no margins, one column.
  TPageSetup() = default;

  const QPageSize& PaperSize() const { return FPaperSize; }
  void SetPaperSize(const QPageSize& size) {
    FPaperSize = size;
    FCustomInches = QSizeF();
  }
  // An envelope: a custom size, kept in inches so it prints to the point.
  void SetCustomSizeInches(double width, double height);

  QPageLayout::Orientation Orientation() const { return FOrientation; }
  void SetOrientation(QPageLayout::Orientation orientation) { FOrientation = orientation; }

  // The paper's size as printed, orientation applied.
  TUnit PageWidth() const;
  TUnit PageHeight() const;

  TUnit TopMargin() const { return FTop; }
  TUnit BottomMargin() const { return FBottom; }
  TUnit LeftMargin() const { return FLeft; }
  TUnit RightMargin() const { return FRight; }
  void SetMargins(TUnit top, TUnit bottom, TUnit left, TUnit right);

  int Columns() const { return FColumns; }
  void SetColumns(int columns);
  TUnit ColumnSpace() const { return FColumnSpace; }
  void SetColumnSpace(TUnit space) { FColumnSpace = space; }

  QPrinter::PaperSource PaperSource() const { return FPaperSource; }
  void SetPaperSource(QPrinter::PaperSource source) { FPaperSource = source; }
  QPrinter::DuplexMode Duplex() const { return FDuplex; }
  void SetDuplex(QPrinter::DuplexMode duplex) { FDuplex = duplex; }

  // The page less its margins; raises EReportError
  // "The page has no room for its columns." when the margins leave no room.
  TRectU Body() const;
  // (body width - (columns - 1) * column space) / columns; raises
  // EReportError "The page has no room for its columns." when that is not
  // above zero.
  TUnit ColumnWidth() const;
  // The left edge of column Index (from 0) on the page.
  TUnit ColumnLeft(int index) const;

 private:
  QPageSize FPaperSize = QPageSize(QPageSize::Letter);
  // A custom size as given: QPageSize snaps a size that rounds to the same
  // whole points as a standard one to it (3.62 in to the 3.625 in personal
  // envelope), while pages are laid out to the size asked for.
  QSizeF FCustomInches;
  QPageLayout::Orientation FOrientation = QPageLayout::Portrait;
  TUnit FTop = 0;
  TUnit FBottom = 0;
  TUnit FLeft = 0;
  TUnit FRight = 0;
  int FColumns = 1;
  TUnit FColumnSpace = 0;
  QPrinter::PaperSource FPaperSource = QPrinter::Auto;
  QPrinter::DuplexMode FDuplex = QPrinter::DuplexNone;
};

}  // namespace belvane

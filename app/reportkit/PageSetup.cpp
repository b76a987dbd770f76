#include "app/reportkit/PageSetup.h"

#include <QSizeF>

#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {

const char* const kNoRoom = "The page has no room for its columns.";

QSizeF PaperInches(const QSizeF& customInches, const QPageSize& paper) {
  return customInches.isValid() ? customInches : paper.size(QPageSize::Inch);
}

}  // namespace

void TPageSetup::SetCustomSizeInches(double width, double height) {
  // The printer gets the size Qt holds for it, which may be a standard size
  // up to a point away (4.12 in for 4.13 in); the layout measures the page
  // as given.
  FPaperSize = QPageSize(QSizeF(width, height), QPageSize::Inch, QString(), QPageSize::ExactMatch);
  FCustomInches = QSizeF(width, height);
}

TUnit TPageSetup::PageWidth() const {
  const QSizeF inches = PaperInches(FCustomInches, FPaperSize);
  return InchesToUnits(FOrientation == QPageLayout::Landscape ? inches.height() : inches.width());
}

TUnit TPageSetup::PageHeight() const {
  const QSizeF inches = PaperInches(FCustomInches, FPaperSize);
  return InchesToUnits(FOrientation == QPageLayout::Landscape ? inches.width() : inches.height());
}

void TPageSetup::SetMargins(TUnit top, TUnit bottom, TUnit left, TUnit right) {
  FTop = top;
  FBottom = bottom;
  FLeft = left;
  FRight = right;
}

void TPageSetup::SetColumns(int columns) {
  if (columns < 1) throw EReportError(QString("A page has at least one column, not %1.").arg(columns));
  FColumns = columns;
}

TRectU TPageSetup::Body() const {
  const TRectU body{FLeft, FTop, PageWidth() - FLeft - FRight, PageHeight() - FTop - FBottom};
  if (body.Width <= 0 || body.Height <= 0) throw EReportError(kNoRoom);
  return body;
}

TUnit TPageSetup::ColumnWidth() const {
  // In 64 bits: a column space typed far too large must not wrap around to
  // a width that looks valid.
  const std::int64_t spaces = static_cast<std::int64_t>(FColumns - 1) * FColumnSpace;
  const std::int64_t width = (Body().Width - spaces) / FColumns;
  if (width <= 0) throw EReportError(kNoRoom);
  return static_cast<TUnit>(width);
}

TUnit TPageSetup::ColumnLeft(int index) const { return Body().Left + index * (ColumnWidth() + FColumnSpace); }

}  // namespace belvane

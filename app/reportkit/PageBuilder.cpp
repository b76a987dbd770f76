/*
 * Keeps a cursor that moves down the page as bands are placed. StartPage comes first,
 * MarkContentStart once the page's header is in place, then Advance after each band.
 */
#include "app/reportkit/PageBuilder.h"

#include <algorithm>

namespace belvane {

TPageBuilder::TPageBuilder(const TPageSetup& setup, TReportPages& pages)
    : FSetup(setup), FPages(pages), FBody(setup.Body()), FColumnWidth(setup.ColumnWidth()) {}

// FInColumns is left as it was, so rows that overflow a page go on in the first column of the
// next.
void TPageBuilder::StartPage(TUnit footerReserve) {
  TPage& page = FPages.Pages.emplace_back();
  page.Width = FSetup.PageWidth();
  page.Height = FSetup.PageHeight();
  FFooterReserve = footerReserve;
  FTop = FBody.Top;
  FContentTop = FBody.Top;
  FColumn = 0;
  FColumnTop = FTop;
  FLowest = FTop;
}

void TPageBuilder::MarkContentStart() {
  FContentTop = FTop;
  FColumnTop = FTop;
  FLowest = FTop;
}

void TPageBuilder::EnterColumns() {
  if (FInColumns) return;
  FInColumns = true;
  FColumn = 0;
  FColumnTop = FTop;
  FLowest = FTop;
}

void TPageBuilder::LeaveColumns() {
  if (!FInColumns) return;
  FInColumns = false;
  // Columns ending at 500 and 300 continue at 500, so the next full-width band overlaps neither.
  FTop = std::max(FTop, FLowest);
  FColumn = 0;
}

bool TPageBuilder::NextColumn() {
  if (!FInColumns || FColumn + 1 >= FSetup.Columns()) return false;
  ++FColumn;
  // FLowest is kept, since it must still cover the columns already filled.
  FTop = FColumnTop;
  return true;
}

TUnit TPageBuilder::Left() const { return FInColumns ? FSetup.ColumnLeft(FColumn) : FBody.Left; }

TUnit TPageBuilder::Width() const { return FInColumns ? FColumnWidth : FBody.Width; }

void TPageBuilder::Advance(TUnit height) {
  FTop += height;
  FLowest = std::max(FLowest, FTop);
}

}  // namespace belvane

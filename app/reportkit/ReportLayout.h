// Lays a report out into pages, once, in band order:
// - page 1 starts with the title band; every page with the page header
//   (page 1 only when the header prints on the first page) and ends with the
//   page footer at the bottom of its body, whose room is kept free;
// - per master row: the detail band (a new page first when it asks for one
//   per row), its child bands, then each detail dataset's header, rows and
//   footer, none of them when that dataset has no rows for the row;
// - the summary after the last row; a master without rows gives no pages.
// A band that does not fit starts a new column or page; a stretching band
// too tall for a page continues on the next, split between lines; a fixed
// one too tall is cut off on a page of its own; the title and the page
// header are cut to the page they head. With a label sheet each row
// is one label in the next slot of the sheet, cut to the label.
// Child bands follow any band but the page footer, whose room is kept free
// before the page is filled.
#pragma once

#include "app/reportkit/PageModel.h"
#include "app/reportkit/Report.h"

namespace belvane {

class TReportLayout {
 public:
  // Walks the report's datasets (each back on its row afterwards) and runs
  // each band's before-print hook once per band instance. Raises
  // EReportError when the page has no room for its columns or its rows.
  static TReportPages Run(TReport& report);
};

}  // namespace belvane

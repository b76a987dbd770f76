// The printed band lines of a page: its texts grouped by the band line the
// layout gave them, in the order the lines were printed, each line's texts
// from left to right. The exporters that write rows and cells (CSV, Excel)
// read these instead of guessing rows from coordinates, so two texts of one
// line that sit a unit apart never split a row and two lines never merge.
#pragma once

#include <vector>

#include "app/reportkit/PageModel.h"

namespace belvane {

struct TBandLine {
  TBandLineId Id;
  // Pointers into the page's commands: valid while the page is.
  std::vector<const TTextCommand*> Texts;
};

std::vector<TBandLine> CollectBandLines(const TPage& page);

}  // namespace belvane

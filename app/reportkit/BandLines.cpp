#include "app/reportkit/BandLines.h"

#include <algorithm>

namespace belvane {

std::vector<TBandLine> CollectBandLines(const TPage& page) {
  std::vector<TBandLine> lines;
  for (const TPageCommand& command : page.Commands) {
    const auto* text = std::get_if<TTextCommand>(&command);
    if (text == nullptr) continue;
    // Band lines are printed in order, so a text almost always belongs to
    // the last line or starts a new one; search only when it does not.
    auto line = lines.rbegin();
    if (line == lines.rend() || line->Id != text->Line) {
      line = std::find_if(lines.rbegin(), lines.rend(), [&](const TBandLine& l) { return l.Id == text->Line; });
    }
    if (line == lines.rend()) {
      lines.push_back({text->Line, {}});
      line = lines.rbegin();
    }
    line->Texts.push_back(text);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const TBandLine& a, const TBandLine& b) { return a.Id < b.Id; });
  for (TBandLine& line : lines) {
    std::stable_sort(line.Texts.begin(), line.Texts.end(),
                     [](const TTextCommand* a, const TTextCommand* b) { return a->Box.Left < b->Box.Left; });
  }
  return lines;
}

}  // namespace belvane

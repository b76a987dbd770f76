/*
 * The pattern is first turned into a list of items, so escapes are resolved once and the walk over
 * the text meets only runs, single characters and literals. The walk is greedy: on a mismatch it
 * goes back to the latest run and lets it take one more character.
 */
#include "engine/expr/LikePattern.h"

#include <vector>

namespace tarn {

namespace {

struct TPatternItem {
  enum class TKind { AnyRun, OneChar, Literal } Kind;
  char Char = 0;
};

}  // namespace

bool MatchLikeText(TLocaleId locale, std::string_view text, std::string_view pattern, char escape) {
  std::vector<TPatternItem> items;
  items.reserve(pattern.size());
  for (std::size_t j = 0; j < pattern.size(); ++j) {
    const char c = pattern[j];
    if (escape != 0 && c == escape) {
      if (j + 1 >= pattern.size()) return false;
      items.push_back({TPatternItem::TKind::Literal, pattern[++j]});
    } else if (c == '%') {
      if (items.empty() || items.back().Kind != TPatternItem::TKind::AnyRun) {
        items.push_back({TPatternItem::TKind::AnyRun, 0});
      }
    } else if (c == '_') {
      items.push_back({TPatternItem::TKind::OneChar, 0});
    } else {
      items.push_back({TPatternItem::TKind::Literal, c});
    }
  }
  // Greedy matching with one backtrack point: the last "%" seen.
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t starItem = items.size();
  std::size_t starText = 0;
  while (i < text.size()) {
    if (j < items.size()) {
      const TPatternItem& item = items[j];
      if (item.Kind == TPatternItem::TKind::AnyRun) {
        starItem = j++;
        starText = i;
        continue;
      }
      if (item.Kind == TPatternItem::TKind::OneChar ||
          CompareLocaleChar(locale, text[i], item.Char) == 0) {
        ++i;
        ++j;
        continue;
      }
    }
    if (starItem == items.size()) return false;
    // Text "aab" with pattern "%ab": the run first takes nothing, "a" matches and "b" fails at
    // index 1. starText then becomes 1, and "ab" matches from there. Earlier runs need no retry.
    j = starItem + 1;
    i = ++starText;
  }
  while (j < items.size() && items[j].Kind == TPatternItem::TKind::AnyRun) ++j;
  return j == items.size();
}

}  // namespace tarn

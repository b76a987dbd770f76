/*
 * Compares names byte by byte after folding each with AnsiUpperChar; names of different length
 * differ at once.
 */
#include "engine/expr/ExprText.h"

#include "engine/base/LocaleText.h"

namespace tarn {

char ExprUpperChar(char c) { return AnsiUpperChar(c); }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  }
  return true;
}

}  // namespace tarn

// LIKE matching of the evaluator: "%" matches any run of characters (also
// none), "_" exactly one, and the escape character makes the next pattern
// character literal. Characters compare under the table locale.
#pragma once

#include <string_view>

#include "engine/base/LocaleText.h"

namespace tarn {

// Escape 0 means none. A pattern that ends in a lone escape character
// matches nothing. Time at worst text length * pattern length.
bool MatchLikeText(TLocaleId locale, std::string_view text, std::string_view pattern, char escape);

}  // namespace tarn

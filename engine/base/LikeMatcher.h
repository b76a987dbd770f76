// Pattern matching: the SQL LIKE of the engine and the "*" masks of names.
#pragma once

#include <string>

#include "engine/base/LocaleText.h"

namespace tarn {

// LIKE over zero-terminated Text and Pattern: "%" matches any run of
// characters, "_" exactly one; Escape (0 for none) makes the next pattern
// character literal. Characters compare under Locale, case-sensitively (a
// locale ignores accents). A pattern rest made only of unescaped "%"
// matches whatever text is left, also none. An escape at the very end of the
// pattern matches nothing. Time at worst text length * pattern length.
bool MatchLikePattern(TLocaleId locale, const char* text, const char* pattern, char escape);

// Name masks: "*" matches any run of characters, also an empty one; every
// other character ("?" too) matches itself ignoring case. An empty name
// matches only an empty mask or the mask "*" (so "**" does not match it).
bool MatchWildcardName(const std::string& text, const std::string& pattern);

}  // namespace tarn

// Case handling of names and keywords inside the expression engine.
#pragma once

#include <string_view>

namespace tarn {

// Upper case of one Windows-1252 character by the fixed table (a-z, the
// accented letters 0xE0-0xFE but 0xF7, and the four letters of 0x80-0x9F).
char ExprUpperChar(char c);

// Whether two names or keywords are equal ignoring case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarn

// Case handling of names and keywords inside the expression engine: the fixed
// Windows-1252 case table, whatever the process locale.
#pragma once

#include <string_view>

namespace tarn {

char ExprUpperChar(char c);

// Whether two names or keywords are equal ignoring case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarn

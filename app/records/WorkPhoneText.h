// The customer window's work-phone line: the number with its extension.
#pragma once

#include <string>

namespace belvane {

// "555-1234 Ext. 12" for a number with an extension, the number alone
// without one, and empty when neither holds more than blanks. A null
// field is passed as empty text.
std::string WorkPhExtText(const std::string& workPhone, const std::string& extension);

}  // namespace belvane

// Small text helpers the mail code shares. Mail syntax is ASCII, so case
// and blanks are ASCII only, whatever the process locale says.
#pragma once

#include <string>
#include <string_view>

namespace belvane {

// Without leading and trailing blanks, tabs, CRs and LFs.
std::string TrimBlanks(std::string_view text);
std::string LowerAscii(std::string_view text);

}  // namespace belvane

// Text of any declared charset turned into UTF-8 through ICU.
#pragma once

#include <string>
#include <string_view>

namespace belvane {

bool IsAscii(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Bytes in Charset (a MIME charset name, any case) as UTF-8. An unknown or
// empty charset, and "us-ascii" holding 8-bit bytes, read as UTF-8 when the
// bytes are valid UTF-8 and as windows-1252 otherwise, which is what such
// mail nearly always is. Never fails: what a charset cannot map becomes
// U+FFFD.
std::string CharsetToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace belvane

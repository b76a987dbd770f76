// Non-ASCII text in header lines: RFC 2047 encoded words.
#pragma once

#include <string>
#include <string_view>

namespace belvane {

// UTF-8 text as base64 encoded words of at most 72 characters, separated by
// single blanks (where the header may be folded). A character is never cut
// between two words.
std::string EncodeHeaderWords(std::string_view utf8);

// A header value read back as UTF-8: encoded words decoded through their
// charset, the blanks between two encoded words dropped, and other text
// taken as UTF-8 when valid, else as windows-1252. A malformed encoded word
// stays as it stands.
std::string DecodeHeaderText(std::string_view raw);

}  // namespace belvane

/*
 * Trims and lower-cases by fixed ASCII characters, leaving bytes above 0x7F as they are.
 */
#include "app/mail/MailText.h"

namespace belvane {

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone ends here, so the search from the end finds a character.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (auto& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace belvane

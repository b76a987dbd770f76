/*
 * Converts a character set to text and back; order and duplicates in the text are lost.
 */
#include "engine/base/CharSet.h"

namespace tarn {

std::string CharSetToStr(const TCharSet& set) {
  std::string text;
  // The counter is an int because a byte could never reach 256.
  for (int code = 1; code < 256; ++code)
    if (set.Contains(static_cast<std::uint8_t>(code))) text += static_cast<char>(code);
  return text;
}

TCharSet StrToCharSet(const std::string& text) {
  TCharSet set;
  for (char c : text) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

}  // namespace tarn

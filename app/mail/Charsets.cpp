/*
 * Checks bytes for ASCII and UTF-8 and converts them from a named charset. CharsetToUtf8 tries the
 * declared charset first, then valid UTF-8, then windows-1252; ConvertWithIcu reports through its
 * known flag whether a step worked, since an empty result alone could also be the conversion of
 * empty text.
 */
#include "app/mail/Charsets.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>

#include "app/mail/MailText.h"

namespace belvane {
namespace {

// Empty when ICU has no converter by that name.
std::string ConvertWithIcu(std::string_view bytes, const std::string& charset, bool& known) {
  known = false;
  // With nothing to convert, opening the converter is what tells whether ICU knows the name.
  if (bytes.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_SUCCESS(status) && converter != nullptr) known = true;
    if (converter != nullptr) ucnv_close(converter);
    return {};
  }
  UErrorCode status = U_ZERO_ERROR;
  // A first call without a buffer measures the output; the overflow status it gives is expected
  // and not a failure.
  const int32_t length = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  // Reset because ICU functions return at once when handed a failing status.
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset.c_str(), out.data(), length, bytes.data(), static_cast<int32_t>(bytes.size()),
               &status);
  if (U_FAILURE(status)) return {};
  known = true;
  return out;
}

}  // namespace

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string CharsetToUtf8(std::string_view bytes, const std::string& charset) {
  const std::string name = LowerAscii(charset);
  // A missing or ASCII label says nothing about 8-bit bytes. A lone E9 is not valid UTF-8, so
  // under such a label it falls through to windows-1252 and becomes "é".
  const bool unsure = name.empty() || name == "us-ascii" || name == "ascii";
  if (unsure || name == "utf-8" || name == "utf8") {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    if (!unsure) {
      bool known = false;
      // Declared UTF-8 with damaged bytes stays UTF-8, so the readable rest is kept.
      return ConvertWithIcu(bytes, "UTF-8", known);
    }
  } else {
    bool known = false;
    std::string converted = ConvertWithIcu(bytes, name, known);
    if (known) return converted;
    if (IsValidUtf8(bytes)) return std::string(bytes);
  }
  bool known = false;
  return ConvertWithIcu(bytes, "windows-1252", known);
}

}  // namespace belvane

#include "engine/sql/tools/InputText.h"

#include <cstdio>
#include <stdexcept>

#include "engine/base/LittleEndian.h"
#include "engine/base/WideText.h"

namespace tarn {

namespace {

// Where a character stands in the text, for refusals.
struct TPlace {
  std::int32_t Line;
  std::int32_t Column;
};

std::string PlaceText(const TPlace& place) {
  return "at line " + std::to_string(place.Line) + ", column " + std::to_string(place.Column);
}

[[noreturn]] void RaiseNotUtf8(std::uint8_t byte, const TPlace& place) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  throw std::invalid_argument(std::string("The byte ") + hex + " " + PlaceText(place) + " is not UTF-8");
}

// The code point of the UTF-8 sequence at text[at] and its length in
// bytes; none for a byte that starts no sequence, a sequence cut short, an
// overlong form, a surrogate or a value past U+10FFFF.
bool DecodeUtf8(const std::string& text, std::size_t at, char32_t& code, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) {
    code = lead;
    length = 1;
    return true;
  }
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    code = lead & 0x1F;
    length = 2;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    code = lead & 0x0F;
    length = 3;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    code = lead & 0x07;
    length = 4;
    minimum = 0x10000;
  } else {
    return false;
  }
  if (at + length > text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3F);
  }
  return code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

std::u16string Utf16Units(char32_t code) {
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  const char32_t offset = code - 0x10000;
  return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

int CodePageOf(TLocaleId locale) {
  const int codePage = AnsiCodePageOf(locale);
  return codePage == 0 ? 1252 : codePage;
}

}  // namespace

std::string Utf8ToCodePage(const std::string& text, TLocaleId locale, std::int32_t firstLine) {
  std::string converted;
  converted.reserve(text.size());
  TPlace place{firstLine, 1};
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!DecodeUtf8(text, at, code, length)) RaiseNotUtf8(static_cast<std::uint8_t>(text[at]), place);
    if (code < 0x80) {
      // Every code page the engine keeps text in holds ASCII as it is.
      converted += static_cast<char>(code);
    } else {
      // The character goes into the code page and must come out unchanged:
      // a character the code page lacks comes out as its substitute.
      const std::u16string units = Utf16Units(code);
      std::uint8_t stored[4];
      for (std::size_t i = 0; i < units.size(); ++i) WriteU16LE(stored + 2 * i, units[i]);
      const std::string bytes = EncodeLocaleText(locale, stored, units.size());
      if (bytes.empty() || DecodeLocaleText(locale, bytes) != units) {
        char unicode[16];
        std::snprintf(unicode, sizeof unicode, "U+%04X", static_cast<unsigned>(code));
        throw std::invalid_argument("The character '" + text.substr(at, length) + "' (" + unicode + ") " +
                                    PlaceText(place) + " is not in code page " +
                                    std::to_string(CodePageOf(locale)));
      }
      converted += bytes;
    }
    if (code == '\n') {
      ++place.Line;
      place.Column = 1;
    } else {
      ++place.Column;
    }
    at += length;
  }
  return converted;
}

}  // namespace tarn

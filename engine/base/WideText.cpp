/*
 * Measures and changes the case of UTF-16LE text in raw bytes, and converts between it and locale
 * code pages through ICU. Units in byte buffers are read and written one by one with the
 * little-endian helpers, so such buffers need no alignment. Both conversion directions open a
 * converter for the call, which closes itself on return, and fall back to a plain byte-to-unit
 * mapping when none can be opened.
 */
#include "engine/base/WideText.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

#include "engine/base/LittleEndian.h"

namespace tarn {

namespace {

// The ICU locale of a Windows locale id; empty (the root locale) for 0 and
// for ids ICU does not map.
void IcuLocaleOf(TLocaleId locale, char (&name)[ULOC_FULLNAME_CAPACITY + 1]) {
  name[0] = '\0';
  if (locale == 0) return;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(locale, name, ULOC_FULLNAME_CAPACITY, &status);
  // A failed call may have left part of a name behind, so it is cleared back to the root locale.
  if (U_FAILURE(status) || length <= 0) name[0] = '\0';
  // ICU writes no terminator when the name fills its whole capacity; the spare last element holds
  // it.
  name[ULOC_FULLNAME_CAPACITY] = '\0';
}

void MapWideCase(TLocaleId locale, std::uint8_t* text, std::size_t units, bool upper) {
  if (units == 0) return;
  char name[ULOC_FULLNAME_CAPACITY + 1];
  IcuLocaleOf(locale, name);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint8_t* unit = text + i * WideUnitSize;
    const UChar source = static_cast<UChar>(ReadU16LE(unit));
    // Zero units are left alone, so the count may include the terminator and what follows it.
    if (source == 0) continue;
    // There is room for mappings that grow: upper-casing U+00DF yields "SS", so n is 2 and the
    // unit stays as it was.
    UChar mapped[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = upper ? u_strToUpper(mapped, 4, &source, 1, name, &status)
                            : u_strToLower(mapped, 4, &source, 1, name, &status);
    if (U_SUCCESS(status) && n == 1) WriteU16LE(unit, static_cast<std::uint16_t>(mapped[0]));
  }
}

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The converter of the locale's code page (Windows-1252 for locale 0), or
// none when ICU lacks it.
std::unique_ptr<UConverter, TConverterCloser> OpenCodePageConverter(TLocaleId locale) {
  // Windows-1252 also serves a locale for which AnsiCodePageOf gives 0.
  const int codePage = locale == 0 || AnsiCodePageOf(locale) == 0 ? 1252 : AnsiCodePageOf(locale);
  const std::string name = "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, TConverterCloser> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) converter.reset();
  return converter;
}

}  // namespace

std::u16string DecodeLocaleText(TLocaleId locale, const std::string& text) {
  std::unique_ptr<UConverter, TConverterCloser> converter = OpenCodePageConverter(locale);
  std::u16string units;
  if (!converter) {
    // Going through an unsigned byte prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : text) units.push_back(static_cast<std::uint8_t>(c));
    return units;
  }
  // A double-byte code page gives at most one unit per byte.
  units.resize(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &status);
  // Drops the spare terminator unit; a failed conversion gives empty text.
  units.resize(U_SUCCESS(status) && n >= 0 ? static_cast<std::size_t>(n) : 0);
  return units;
}

std::string EncodeLocaleText(TLocaleId locale, const std::uint8_t* text, std::size_t units) {
  std::u16string source(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) source[i] = static_cast<char16_t>(ReadU16LE(text + i * WideUnitSize));
  std::unique_ptr<UConverter, TConverterCloser> converter = OpenCodePageConverter(locale);
  std::string bytes;
  if (!converter) {
    // Without a converter, units from 0x100 up become '?', and lower ones keep their value as a
    // single byte.
    for (char16_t unit : source) bytes.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    return bytes;
  }
  UErrorCode status = U_ZERO_ERROR;
  // This call only measures. With no room given, ICU reports a buffer overflow along with the
  // needed length, so the length is tested here instead of the status.
  const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, source.data(),
                                         static_cast<int32_t>(source.size()), &status);
  if (needed <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(needed) + 1);
  // ICU functions do nothing when handed a failed status, so the overflow from measuring must be
  // cleared before the real conversion.
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), source.data(),
                                    static_cast<int32_t>(source.size()), &status);
  bytes.resize(U_SUCCESS(status) && n >= 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

std::size_t WideTextLength(const std::uint8_t* text, std::size_t maxUnits) {
  // The limit is tested before each read, so with maxUnits 0 text is not read at all.
  std::size_t units = 0;
  while (units < maxUnits && ReadU16LE(text + units * WideUnitSize) != 0) ++units;
  return units;
}

void WideTextUpper(TLocaleId locale, std::uint8_t* text, std::size_t units) { MapWideCase(locale, text, units, true); }

void WideTextLower(TLocaleId locale, std::uint8_t* text, std::size_t units) { MapWideCase(locale, text, units, false); }

}  // namespace tarn

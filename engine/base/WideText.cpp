#include "engine/base/WideText.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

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
  if (U_FAILURE(status) || length <= 0) name[0] = '\0';
  name[ULOC_FULLNAME_CAPACITY] = '\0';
}

void MapWideCase(TLocaleId locale, std::uint8_t* text, std::size_t units, bool upper) {
  if (units == 0) return;
  char name[ULOC_FULLNAME_CAPACITY + 1];
  IcuLocaleOf(locale, name);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint8_t* unit = text + i * WideUnitSize;
    const UChar source = static_cast<UChar>(ReadU16LE(unit));
    if (source == 0) continue;
    UChar mapped[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = upper ? u_strToUpper(mapped, 4, &source, 1, name, &status)
                            : u_strToLower(mapped, 4, &source, 1, name, &status);
    if (U_SUCCESS(status) && n == 1) WriteU16LE(unit, static_cast<std::uint16_t>(mapped[0]));
  }
}

}  // namespace

std::size_t WideTextLength(const std::uint8_t* text, std::size_t maxUnits) {
  std::size_t units = 0;
  while (units < maxUnits && ReadU16LE(text + units * WideUnitSize) != 0) ++units;
  return units;
}

void WideTextUpper(TLocaleId locale, std::uint8_t* text, std::size_t units) { MapWideCase(locale, text, units, true); }

void WideTextLower(TLocaleId locale, std::uint8_t* text, std::size_t units) { MapWideCase(locale, text, units, false); }

}  // namespace tarn

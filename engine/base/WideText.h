// Wide text as wide-string fields and their keys hold it: UTF-16LE units of
// two bytes, ended by a zero unit when shorter than the room they have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/LocaleText.h"

namespace tarn {

constexpr std::size_t WideUnitSize = 2;

// Units before the first zero unit, at most maxUnits; never reads a unit past
// the zero or past maxUnits.
std::size_t WideTextLength(const std::uint8_t* text, std::size_t maxUnits);

// Case mapping in place of units units, one unit at a time under the rules
// ICU gives the locale (the root rules for locale 0 or a locale ICU does not
// know). A unit whose mapping is not exactly one unit is kept, so the length
// never changes.
void WideTextUpper(TLocaleId locale, std::uint8_t* text, std::size_t units);
void WideTextLower(TLocaleId locale, std::uint8_t* text, std::size_t units);

// Single-byte engine text decoded from the code page of the locale (the
// Windows-1252 of locale 0) into UTF-16 units; a byte the code page does not
// hold becomes ICU's substitute character.
std::u16string DecodeLocaleText(TLocaleId locale, const std::string& text);

// The reverse: units UTF-16LE units (two bytes each) encoded into the code
// page of the locale; a character the code page does not hold becomes the
// code page's substitute character.
std::string EncodeLocaleText(TLocaleId locale, const std::uint8_t* text, std::size_t units);

}  // namespace tarn

// The SQL runner's input: statement text arrives as UTF-8 and the engine
// keeps text in a single-byte code page, so every character is written in
// the code page before the statement is parsed, as the runner's output is
// written back from it (TValuePrinter). A character the code page lacks, or
// bytes that are not UTF-8, are refused by name and place instead of being
// stored as something else.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/LocaleText.h"

namespace tarn {

// Text in the code page of Locale (Windows-1252 for locale 0). FirstLine:
// the line of the script the text starts on, for the place in a refusal.
// Raises std::invalid_argument "The character 'X' (U+XXXX) at line L,
// column C is not in code page N" or "The byte 0xXX at line L, column C
// is not UTF-8".
std::string Utf8ToCodePage(const std::string& text, TLocaleId locale, std::int32_t firstLine = 1);

}  // namespace tarn

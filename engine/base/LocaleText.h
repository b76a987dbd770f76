// Comparison and case mapping of engine text (single-byte Windows-1252 or the
// code page of a table's locale) under a Windows locale id.
//
// Locale 0 compares bytes and maps case by the fixed Windows-1252 table; any
// other locale id goes through ICU's collator for that locale.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Low 16 bits the language id, bits 16-31 the sort id.
using TLocaleId = std::uint32_t;

// Compares Count bytes as unsigned values; Descending reverses the sign.
int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::uint16_t count, bool descending);

int CompareLocaleChar(TLocaleId locale, char a, char b);

// Compares two zero-terminated strings; Length 0 compares the whole strings,
// otherwise at most Length characters. Never reads past a terminating zero.
int CompareLocaleText(TLocaleId locale, const char* s1, const char* s2, bool ignoreCase, std::uint16_t length = 0);

// Case-insensitive comparison of names (tables, fields, indexes, folders) by
// the fixed Windows-1252 case table, whatever the process locale.
int CompareShortText(const std::string& s1, const std::string& s2);
// Whether two names are the same by that comparison; names of different
// lengths are told apart at once, as name lookups mostly meet them.
inline bool SameShortText(const std::string& s1, const std::string& s2) {
  return s1.size() == s2.size() && CompareShortText(s1, s2) == 0;
}

// Case mapping in place; a character whose mapping is not one byte is kept.
void LocaleStrUpper(TLocaleId locale, char* s);
void LocaleStrLower(TLocaleId locale, char* s);

// The fixed Windows-1252 case table used by locale 0 and by name comparison.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

TLocaleId MakeLocaleId(std::uint16_t language, std::uint16_t sort);
std::uint16_t MakeLanguageId(std::uint8_t primary, std::uint8_t sub);
std::uint16_t PrimaryLanguageOf(std::uint16_t language);
std::uint16_t SubLanguageOf(std::uint16_t language);
bool IsLocaleInstalled(TLocaleId locale);

// The ANSI code page Windows gives a locale's language: the code page a table
// of that locale holds its text in. 0 for languages no ANSI code page holds.
int AnsiCodePageOf(TLocaleId locale);

}  // namespace tarn

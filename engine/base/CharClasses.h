// Character classes of names and words.
#pragma once

#include "engine/base/LocaleText.h"

namespace tarn {

// A-Z, a-z, "_" and codes 128 to 254 (255 is not a name character).
inline bool IsNameStartChar(char c) {
  const auto code = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (code >= 128 && code <= 254);
}
inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
inline bool IsNameChar(char c) { return IsNameStartChar(c) || IsDigitChar(c); }
inline bool IsExtraNameChar(char c) { return c == '!' || c == '$' || c == '@'; }
// * + , - . / : ; < = > \ and the back-quote.
inline bool IsWordSeparatorChar(char c) {
  switch (c) {
    case '*': case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '<': case '=': case '>': case '\\': case '`':
      return true;
    default:
      return false;
  }
}
// -1, 0 or 1: the locale's comparison of two characters.
inline int CompareCharsByLocale(TLocaleId locale, char a, char b) { return CompareLocaleChar(locale, a, b); }

}  // namespace tarn

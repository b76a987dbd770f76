/*
 * Cuts, pads, repeats, searches and replaces engine text, first for std::string and then for
 * zero-terminated buffers. Splitting works by cutting the first piece off a private copy again and
 * again until nothing is left. The buffer functions treat a null source as empty text and write
 * into room the caller provides, so the length a replacement needs is computed by a separate call
 * before the one that writes it. No state is kept between calls.
 */
#include "engine/base/TextHelpers.h"

#include <cstring>

namespace tarn {

namespace {

const char* OrEmpty(const char* s) { return s == nullptr ? "" : s; }

}  // namespace

void CutLeadingPiece(std::string& text, const std::string& separator, std::string& piece) {
  // An empty separator counts as not found. find would match it at position 0, nothing would be
  // erased, and the loop in SplitTextIntoList would never end.
  const std::size_t pos = separator.empty() ? std::string::npos : text.find(separator);
  if (pos == std::string::npos) {
    piece = text;
    text.clear();
    return;
  }
  piece = text.substr(0, pos);
  text.erase(0, pos + separator.size());
}

// text is taken by value because the loop consumes it. The loop stops once text is empty, so a
// separator at the very end adds no empty last piece, and empty text gives an empty list.
void SplitTextIntoList(std::string text, const std::string& separator, std::vector<std::string>& list) {
  list.clear();
  std::string piece;
  while (!text.empty()) {
    CutLeadingPiece(text, separator, piece);
    list.push_back(piece);
  }
}

bool SameStringLists(TLocaleId locale, const std::vector<std::string>* a, const std::vector<std::string>* b) {
  // Two absent lists compare as equal.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (CompareLocaleText(locale, (*a)[i].c_str(), (*b)[i].c_str(), true) != 0) return false;
  return true;
}

std::string PadLeftWithChar(const std::string& text, std::size_t minLength, char ch) {
  if (text.size() >= minLength) return text;
  return std::string(minLength - text.size(), ch) + text;
}

std::string RepeatText(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

std::string CopyLeftChars(const std::string& text, int count) { return CopyMidChars(text, 1, count); }

std::string CopyTrailingChars(const std::string& text, int count) {
  if (count <= 0) return {};
  const std::size_t n = static_cast<std::size_t>(count);
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string CopyMidChars(const std::string& text, int start, int count) {
  // A start below 1 moves to 1 without shortening count: start -1 and count 3 on "abcdef" give
  // "abc".
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<std::size_t>(start) > text.size()) return {};
  // substr cuts a count that runs past the end, so only start needs a range check.
  return text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
}

std::size_t PosOfText(const std::string& sub, const std::string& text) {
  if (sub.empty()) return 0;
  const std::size_t pos = text.find(sub);
  return pos == std::string::npos ? 0 : pos + 1;
}

std::size_t LastPosOf(const std::string& sub, const std::string& text) {
  if (sub.empty()) return 0;
  // i is a 1-based position. Near the end compare sees fewer characters than sub has and reports a
  // difference: for "ab" in "abcab", 5 fails on "b" and 4 matches.
  for (std::size_t i = text.size(); i >= 1; --i) {
    if (text.compare(i - 1, sub.size(), sub) == 0) return i;
  }
  return 0;
}

std::string StripLineBreaks(const std::string& text) {
  std::string result;
  for (char c : text)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

std::string UndoubleQuotes(char quote, const std::string& text) {
  auto isQuote = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  std::string result = text;
  std::size_t i = result.size();
  while (i >= 2) {
    if (isQuote(result[i - 1]) && result[i - 2] == result[i - 1]) {
      result.erase(i - 1, 1);
      // Steps over the kept quote as well, so it cannot pair with the one before it: four quotes
      // become two, and three also become two.
      i -= 2;
    } else {
      --i;
    }
  }
  return result;
}

void StrTrimChar(char* s, char ch) {
  StrTrimCharLeft(s, ch);
  StrTrimCharRight(s, ch);
}

void StrTrimCharLeft(char* s, char ch) {
  if (s == nullptr) return;
  // The test for the terminator matters when ch is itself zero; without it the scan would run past
  // the end of the text.
  std::size_t lead = 0;
  while (s[lead] != 0 && s[lead] == ch) ++lead;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  if (lead > 0) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
}

void StrTrimCharRight(char* s, char ch) {
  if (s == nullptr) return;
  std::size_t length = std::strlen(s);
  while (length > 0 && s[length - 1] == ch) --length;
  s[length] = 0;
}

char* StrCopyLeft(const char* s, std::size_t maxLen, char* dest) {
  s = OrEmpty(s);
  // Looks at no more than maxLen characters, so a longer source needs no terminator within them.
  // dest needs n + 1 bytes.
  const std::size_t n = strnlen(s, maxLen);
  std::memmove(dest, s, n);
  dest[n] = 0;
  return dest;
}

char* StrCopyTrailing(const char* s, std::size_t maxLen, char* dest) {
  s = OrEmpty(s);
  const std::size_t length = std::strlen(s);
  const std::size_t n = maxLen < length ? maxLen : length;
  // memmove lets dest be the source buffer itself.
  std::memmove(dest, s + length - n, n);
  dest[n] = 0;
  return dest;
}

char* StrRepeat(const char* s, int count, char* dest) {
  s = OrEmpty(s);
  const std::size_t length = std::strlen(s);
  // After this first copy s is no longer read; the further copies come from the start of dest, so
  // s and dest may overlap. The room needed is length times the number of copies, plus 1.
  std::memmove(dest, s, length);
  char* end = dest + length;
  for (int i = 1; i < count; ++i) {
    std::memcpy(end, dest, length);
    end += length;
  }
  *end = 0;
  return dest;
}

std::size_t StrFindPos(const char* sub, const char* s) {
  sub = OrEmpty(sub);
  s = OrEmpty(s);
  if (*sub == 0 || *s == 0) return 0;
  const char* found = std::strstr(s, sub);
  return found == nullptr ? 0 : static_cast<std::size_t>(found - s) + 1;
}

std::size_t StrCountOccurrences(const char* sub, const char* s) {
  sub = OrEmpty(sub);
  s = OrEmpty(s);
  const std::size_t subLength = std::strlen(sub);
  if (subLength == 0) return 0;
  std::size_t count = 0;
  // Resumes behind the whole match, so "aa" occurs twice in "aaaa", not three times.
  for (const char* p = std::strstr(s, sub); p != nullptr; p = std::strstr(p + subLength, sub)) ++count;
  return count;
}

std::size_t StrReplacedLength(const char* search, const char* replacement, const char* s) {
  const std::size_t length = std::strlen(OrEmpty(s));
  const std::size_t occurrences = StrCountOccurrences(search, s);
  const std::size_t searchLength = std::strlen(OrEmpty(search));
  const std::size_t replacementLength = std::strlen(OrEmpty(replacement));
  // Subtracting first cannot wrap below zero, since the matches do not overlap and lie within s.
  // "a--b" with "--" replaced by "+" gives 4 - 2 + 1 = 3.
  return length - occurrences * searchLength + occurrences * replacementLength;
}

char* StrReplaceAll(const char* search, const char* replacement, const char* s, char* dest) {
  search = OrEmpty(search);
  replacement = OrEmpty(replacement);
  s = OrEmpty(s);
  const std::size_t searchLength = std::strlen(search);
  // An empty search would match at every step without moving p forward, so it is handled as a
  // plain copy.
  if (searchLength == 0 || std::strcmp(search, replacement) == 0) {
    std::memmove(dest, s, std::strlen(s) + 1);
    return dest;
  }
  const std::size_t replacementLength = std::strlen(replacement);
  // The result is built apart and copied to dest at the end, so dest may overlap any of the three
  // inputs.
  std::string result;
  const char* p = s;
  for (const char* found = std::strstr(p, search); found != nullptr; found = std::strstr(p, search)) {
    result.append(p, static_cast<std::size_t>(found - p));
    result.append(replacement, replacementLength);
    p = found + searchLength;
  }
  result += p;
  std::memcpy(dest, result.c_str(), result.size() + 1);
  return dest;
}

}  // namespace tarn

#include "engine/base/LikeMatcher.h"

#include <vector>

namespace tarn {

namespace {

// True when the pattern from P on is one or more "%" with no escape among them.
bool OnlyPercentsLeft(const char* p, char escape) {
  if (*p == 0) return false;
  for (; *p != 0; ++p) {
    if ((escape != 0 && *p == escape) || *p != '%') return false;
  }
  return true;
}

}  // namespace

bool MatchLikePattern(TLocaleId locale, const char* text, const char* pattern, char escape) {
  if (text == nullptr) text = "";
  if (pattern == nullptr) pattern = "";
  const char* t = text;
  const char* p = pattern;
  // The back-track point: the most recent "%" and the text position it was tried at.
  const char* backPattern = nullptr;
  const char* backText = nullptr;

  auto backTrack = [&]() {
    // The "%" can grow by one character only while text is left to take.
    if (backPattern == nullptr || *backText == 0) return false;
    p = backPattern;
    t = backText + 1;
    backPattern = backText = nullptr;
    return true;
  };

  for (;;) {
    if (OnlyPercentsLeft(p, escape)) return true;
    if (*t == 0) {
      if (*p == 0) return true;
      if (!backTrack()) return false;
      continue;
    }
    if (*p == 0) {
      if (!backTrack()) return false;
      continue;
    }
    bool escaped = false;
    const char* c = p;
    if (escape != 0 && *c == escape) {
      ++c;
      escaped = true;
      if (*c == 0) {
        // An escape with nothing after it matches no character.
        if (!backTrack()) return false;
        continue;
      }
    }
    if (!escaped && *c == '%') {
      backPattern = c;
      backText = t;
      p = c + 1;
      continue;
    }
    if (!escaped && *c == '_') {
      ++t;
      p = c + 1;
      continue;
    }
    if (CompareLocaleChar(locale, *t, *c) == 0) {
      ++t;
      p = c + 1;
      continue;
    }
    if (!backTrack()) return false;
  }
}

bool MatchWildcardName(const std::string& text, const std::string& pattern) {
  // Row[j]: text from i matches pattern from j, filled from the ends so that
  // many "*" cost no more than one. Row i needs only row i + 1, so two rows
  // of the pattern's length do, however long the text.
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  std::vector<char> next(m + 1, 0);
  std::vector<char> row(m + 1, 0);
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      bool result;
      if (j + 1 == m && pattern[j] == '*') {
        result = true;  // the pattern rest is exactly "*"
      } else if (i == n) {
        result = j == m;
      } else if (j == m) {
        result = false;
      } else if (pattern[j] == '*') {
        result = row[j + 1] || next[j];
      } else {
        result = AnsiUpperChar(text[i]) == AnsiUpperChar(pattern[j]) && next[j + 1];
      }
      row[j] = result;
    }
    row.swap(next);
  }
  return next[0];
}

}  // namespace tarn

/*
 * Puts the 256 byte values in a locale's collating order and finds a character's neighbours in it.
 * The constructor fills FOrder, from place to character, and its inverse FPosition, which the
 * lookups then read. Codes below 32 stay in front in code order whatever the locale.
 */
#include "engine/cursor/CollationTable.h"

#include <algorithm>

#include "engine/base/CharClasses.h"

namespace tarn {

namespace {

constexpr int kFirstSorted = 32;

}  // namespace

TCollationTable::TCollationTable(TLocaleId locale) : FLocale(locale) {
  for (int c = 0; c < 256; ++c) FOrder[c] = static_cast<std::uint8_t>(c);
  if (FLocale != 0) {
    // Stable, so characters that collate equal keep their code order.
    std::stable_sort(FOrder.begin() + kFirstSorted, FOrder.end(), [this](std::uint8_t a, std::uint8_t b) {
      return CompareCharsByLocale(FLocale, static_cast<char>(a), static_cast<char>(b)) < 0;
    });
  }
  for (int i = 0; i < 256; ++i) FPosition[FOrder[i]] = static_cast<std::uint8_t>(i);
}

bool TCollationTable::Equal(std::uint8_t a, std::uint8_t b) const {
  return a == b || (FLocale != 0 && CompareCharsByLocale(FLocale, static_cast<char>(a), static_cast<char>(b)) == 0);
}

std::uint8_t TCollationTable::Next(std::uint8_t c) const {
  int i = FPosition[c] + 1;
  for (; i < 255 && Equal(FOrder[i], c); ++i) {
  }
  // When no higher character is left, the last place is returned, even if it equals c. For c at
  // place 255, i starts at 256 and is brought back to 255.
  return FOrder[std::min(i, 255)];
}

std::uint8_t TCollationTable::Prior(std::uint8_t c) const {
  int i = FPosition[c] - 1;
  for (; i > 0 && Equal(FOrder[i], c); --i) {
  }
  return FOrder[std::max(i, 0)];
}

bool TCollationTable::IsLowest(std::uint8_t c) const { return Equal(c, Lowest()); }

bool TCollationTable::IsHighest(std::uint8_t c) const { return Equal(c, Highest()); }

}  // namespace tarn

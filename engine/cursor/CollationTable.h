// The 256 characters of a table's locale in collation order: characters 0
// to 31 in code order, then 32 to 255 sorted by the locale's character
// comparison (all 256 in code order for locale 0). Its first entry is the
// locale's lowest character and its last the highest; key ranges fill the
// unknown part of a text with them.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/LocaleText.h"

namespace tarn {

class TCollationTable {
 public:
  explicit TCollationTable(TLocaleId locale = 0);

  TLocaleId GetLocale() const { return FLocale; }
  std::uint8_t Lowest() const { return FOrder[0]; }
  std::uint8_t Highest() const { return FOrder[255]; }
  // The index of c in the table.
  std::uint8_t GetPosition(std::uint8_t c) const { return FPosition[c]; }
  // The first character after (before) c that does not collate equal to
  // it; the last (first) entry when the end of the table is reached.
  std::uint8_t Next(std::uint8_t c) const;
  std::uint8_t Prior(std::uint8_t c) const;
  // c collates equal to the lowest (highest) character.
  bool IsLowest(std::uint8_t c) const;
  bool IsHighest(std::uint8_t c) const;

 private:
  bool Equal(std::uint8_t a, std::uint8_t b) const;

  TLocaleId FLocale;
  std::array<std::uint8_t, 256> FOrder{};
  std::array<std::uint8_t, 256> FPosition{};
};

}  // namespace tarn

// The stored BCD value: a 34-byte packed decimal record.
//
//   byte 0      precision: the number of digits held (1 to 64; 0 reads as 0)
//   byte 1      bit 7 the sign (set: negative), bits 0-5 the decimal places
//   bytes 2-33  the digits, two per byte, most significant first, the high
//               nibble before the low one; the last "places" digits of the
//               "precision" digits are the fraction
//
// The engine writes every record with precision 32 and the field's number of
// decimals; every conversion goes through the currency value.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/Currency.h"

namespace tarn {

constexpr std::size_t StoredBCDSize = 34;
constexpr std::uint8_t StoredBCDPrecision = 32;

struct TStoredBCD {
  std::array<std::uint8_t, StoredBCDSize> Bytes{};

  std::uint8_t Precision() const { return Bytes[0]; }
  bool Negative() const { return (Bytes[1] & 0x80) != 0; }
  std::uint8_t Places() const { return Bytes[1] & 0x3F; }
  // Digit Index (0 = most significant) of the 64 digit places.
  std::uint8_t Digit(std::size_t index) const;
  void SetDigit(std::size_t index, std::uint8_t digit);

  void LoadFrom(const void* source);
  void StoreTo(void* dest) const;
};

// Writes Value with precision 32 and Decimals places, rounding away decimals
// beyond Decimals (halves away from zero). Raises EConvertError when Decimals
// exceeds 32 or the integer digits do not fit the 32 - Decimals left.
void CurrToStoredBCD(int decimals, TStoredBCD& bcd, TCurrency value);
// The record as currency, rounded to four decimals (halves away from zero).
// A record whose precision byte is 0 gives 0. Raises EConvertError for a
// malformed record (precision above 64, places above precision, a digit
// above 9) or an amount beyond the currency range.
TCurrency StoredBCDToCurr(const TStoredBCD& bcd);
bool TryStoredBCDToCurr(const TStoredBCD& bcd, TCurrency& value);

}  // namespace tarn

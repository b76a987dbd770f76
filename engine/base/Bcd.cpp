/*
 * Converts between currency, a 64-bit count of 1/10,000 units, and the packed decimal record.
 * Writing splits the amount into an integer part and four decimals, rounds, and places the digits
 * around a fixed decimal position. Reading rebuilds the scaled amount digit by digit in 128 bits
 * and checks the range at the end. The throwing reader runs the Try version first and examines the
 * record again only to choose the error.
 */
#include "engine/base/Bcd.h"

#include <cstring>
#include <limits>

#include "engine/base/ConvertError.h"

namespace tarn {

namespace {

constexpr std::size_t kMaxDigits = 64;

// Adding 1 before negating avoids overflow for the lowest 64-bit value, whose magnitude 2^63 has
// no positive signed form.
std::uint64_t Magnitude(TCurrency value) {
  return value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
}

}  // namespace

// Skips the two header bytes: digit 0 is the high nibble of byte 2, digit 1 its low nibble. The
// index must stay below 64.
std::uint8_t TStoredBCD::Digit(std::size_t index) const {
  const std::uint8_t byte = Bytes[2 + index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void TStoredBCD::SetDigit(std::size_t index, std::uint8_t digit) {
  std::uint8_t& byte = Bytes[2 + index / 2];
  if (index % 2 == 0)
    byte = static_cast<std::uint8_t>((byte & 0x0F) | (digit << 4));
  else
    byte = static_cast<std::uint8_t>((byte & 0xF0) | (digit & 0x0F));
}

void TStoredBCD::LoadFrom(const void* source) { std::memcpy(Bytes.data(), source, StoredBCDSize); }

void TStoredBCD::StoreTo(void* dest) const { std::memcpy(dest, Bytes.data(), StoredBCDSize); }

void CurrToStoredBCD(int decimals, TStoredBCD& bcd, TCurrency value) {
  if (decimals < 0 || decimals > StoredBCDPrecision) RaiseConvertError(convmsg::InvalidBcd);
  std::uint64_t magnitude = Magnitude(value);
  std::uint64_t integerPart = magnitude / 10000;
  std::uint64_t fraction = magnitude % 10000;  // four decimals
  if (decimals < 4) {
    std::uint64_t unit = 1;
    // With 2 decimals, unit is 100. For 1.2350 the fraction 2350 leaves a rest of 50, which is
    // half a unit, so 2300 goes up to 2400.
    for (int i = decimals; i < 4; ++i) unit *= 10;
    const std::uint64_t rest = fraction % unit;
    fraction -= rest;
    if (rest * 2 >= unit) {
      fraction += unit;
      // The rounding can spill into the integer part: 9.9960 at 2 decimals reaches a fraction of
      // 10000 and becomes 10.00.
      if (fraction >= 10000) {
        fraction -= 10000;
        ++integerPart;
      }
    }
  }
  // Integer digits, least significant first.
  std::uint8_t integerDigits[20] = {};
  // An integer part of zero yields no digits, and 20 places are enough for any 64-bit number.
  std::size_t integerCount = 0;
  for (std::uint64_t rest = integerPart; rest != 0; rest /= 10)
    integerDigits[integerCount++] = static_cast<std::uint8_t>(rest % 10);
  const std::size_t integerRoom = StoredBCDPrecision - static_cast<std::size_t>(decimals);
  if (integerCount > integerRoom) RaiseConvertError(convmsg::BcdOverflow);

  TStoredBCD result;
  result.Bytes[0] = StoredBCDPrecision;
  // An amount that rounds to zero loses its sign, so -0.0040 at 2 decimals is not stored as a
  // negative zero.
  const bool negative = value < 0 && (integerPart != 0 || fraction != 0);
  result.Bytes[1] = static_cast<std::uint8_t>((negative ? 0x80 : 0) | decimals);
  // Right-aligns the integer digits against the decimal position; the places before them stay zero
  // from the fresh record.
  for (std::size_t i = 0; i < integerCount; ++i)
    result.SetDigit(integerRoom - 1 - i, integerDigits[i]);
  const std::uint8_t fractionDigits[4] = {
      static_cast<std::uint8_t>(fraction / 1000), static_cast<std::uint8_t>(fraction / 100 % 10),
      static_cast<std::uint8_t>(fraction / 10 % 10), static_cast<std::uint8_t>(fraction % 10)};
  // Currency has four decimals, so any further places remain zero.
  for (int i = 0; i < decimals && i < 4; ++i)
    result.SetDigit(integerRoom + static_cast<std::size_t>(i), fractionDigits[i]);
  // Assigned last, so the caller's record is unchanged when an error is raised.
  bcd = result;
}

bool TryStoredBCDToCurr(const TStoredBCD& bcd, TCurrency& value) {
  const std::size_t precision = bcd.Precision();
  if (precision == 0) {
    value = 0;
    return true;
  }
  const std::size_t places = bcd.Places();
  // Must come before the digit loop: index 64 would already read past the 34 bytes.
  if (precision > kMaxDigits || places > precision) return false;
  // Amount * 10,000 from the integer digits and the first four decimals;
  // the fifth decimal rounds.
  unsigned __int128 scaled = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1;
  const std::size_t integerDigits = precision - places;
  bool overflow = false;
  for (std::size_t i = 0; i < precision; ++i) {
    const std::uint8_t digit = bcd.Digit(i);
    // Later digits are checked even after an overflow or beyond the fifth decimal, though they no
    // longer change the amount.
    if (digit > 9) return false;
    const std::size_t fractionIndex = i - integerDigits;  // valid when i >= integerDigits
    if (i < integerDigits || fractionIndex < 4) {
      if (!overflow) {
        scaled = scaled * 10 + digit;
        // A loose bound that keeps the 128-bit number from growing without end; the exact limits
        // are tested after the loop.
        if (scaled > limit * 10) overflow = true;
      }
    } else if (fractionIndex == 4 && digit >= 5) {
      ++scaled;
    }
  }
  if (overflow) return false;
  // Fewer than four decimals: scale up.
  for (std::size_t i = places; i < 4; ++i) {
    scaled *= 10;
    if (scaled > limit * 10) return false;
  }
  // A rounding carry of the fifth decimal was added before any scale-up only
  // when places > 4, so it sits at the last kept digit as intended.
  if (bcd.Negative()) {
    // The negative side reaches one further than the positive, so 2^63 itself is allowed here and
    // is set directly, as it cannot be negated from a positive value.
    if (scaled > limit) return false;
    value = scaled == limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(static_cast<std::uint64_t>(scaled));
  } else {
    if (scaled >= limit) return false;
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(scaled));
  }
  return true;
}

TCurrency StoredBCDToCurr(const TStoredBCD& bcd) {
  TCurrency value = 0;
  if (!TryStoredBCDToCurr(bcd, value)) {
    const std::size_t precision = bcd.Precision();
    // The order matters: a precision above 64 ends the search before a digit is read.
    bool malformed = precision > kMaxDigits || bcd.Places() > precision;
    for (std::size_t i = 0; !malformed && i < precision; ++i) malformed = bcd.Digit(i) > 9;
    RaiseConvertError(malformed ? convmsg::InvalidBcd : convmsg::BcdOverflow);
  }
  return value;
}

}  // namespace tarn

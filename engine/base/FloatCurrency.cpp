#include "engine/base/FloatCurrency.h"

#include <charconv>
#include <cmath>

namespace tarn {
namespace {

using TWide = __int128;

// A finite double as the decimal it stands for: Digits x 10^-Scale, Digits
// at most 17 digits (the shortest form that reads back as the same double).
struct TFloatDecimal {
  TWide Digits = 0;
  int Scale = 0;
};

TFloatDecimal DecimalOf(double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  // "-d.ddde-XX": the digits, then the exponent.
  TFloatDecimal decimal;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  int digitCount = 0;
  for (; p < written.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    decimal.Digits = decimal.Digits * 10 + (*p - '0');
    ++digitCount;
  }
  // from_chars reads no '+', and stops at the end of what was written.
  int exponent = 0;
  const char* exponentText = p + 1;
  if (exponentText < written.ptr && *exponentText == '+') ++exponentText;
  std::from_chars(exponentText, written.ptr, exponent);
  decimal.Scale = digitCount - 1 - exponent;
  if (negative) decimal.Digits = -decimal.Digits;
  return decimal;
}

TWide Power10(int n) {
  TWide power = 1;
  while (n-- > 0) power *= 10;
  return power;
}

// Value / 10^Shift rounded to a whole number, halves to even; false outside
// the currency range. |Value| stays below 10^36 (a 64-bit amount times 17
// digits), so every step fits in 128 bits.
bool RoundScaled(TWide value, int shift, TCurrency& result) {
  constexpr TWide kMax = static_cast<TWide>(CurrencyMaxValue);
  constexpr TWide kMin = static_cast<TWide>(CurrencyMinValue);
  if (shift <= 0) {
    // A multiplication. Any whole number but 0 times 10^19 is past the range.
    if (value != 0) {
      if (-shift > 18) return false;
      const TWide factor = Power10(-shift);
      if (value > kMax / factor || value < kMin / factor) return false;
      value *= factor;
    }
  } else if (shift > 36) {
    // Less than a tenth of a unit: nothing.
    value = 0;
  } else {
    const TWide divisor = Power10(shift);
    TWide quotient = value / divisor;
    const TWide remainder = value % divisor;
    const TWide twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
    value = quotient;
  }
  if (value > kMax || value < kMin) return false;
  result = static_cast<TCurrency>(value);
  return true;
}

}  // namespace

bool TryFloatToCurr(double value, TCurrency& result) {
  if (!std::isfinite(value)) return false;
  const TFloatDecimal decimal = DecimalOf(value);
  // Units are 10^4 times the value.
  return RoundScaled(decimal.Digits, decimal.Scale - 4, result);
}

bool TryCurrTimesFloat(TCurrency amount, double factor, int shift, TCurrency& result) {
  if (!std::isfinite(factor)) return false;
  const TFloatDecimal decimal = DecimalOf(factor);
  // |Amount| < 2^63 and Digits < 10^17 keep the product inside 128 bits.
  return RoundScaled(static_cast<TWide>(amount) * decimal.Digits, decimal.Scale + shift, result);
}

}  // namespace tarn

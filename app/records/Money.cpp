#include "app/records/Money.h"

#include <charconv>
#include <cmath>

#include "dataset/CurrencyText.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace belvane {
namespace {

constexpr const char* kAmountOutOfRange = "Amount out of range";

using TWide = __int128;

// A finite double as the decimal it stands for: Digits x 10^-Scale, Digits
// at most 17 digits (the shortest form that reads back as the same double).
struct TDecimal {
  TWide Digits = 0;
  int Scale = 0;
};

TDecimal DecimalOf(double value) {
  if (!std::isfinite(value)) tarn::RaiseConvertError(kAmountOutOfRange);
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  // "-d.ddde+XX": the digits, then the exponent.
  TDecimal decimal;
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

// Value / 10^Shift rounded to a whole number, halves to even, in range of
// the currency. Shift may be negative (a multiplication).
tarn::TCurrency RoundHalfEven(TWide value, int shift) {
  constexpr TWide kMax = static_cast<TWide>(tarn::CurrencyMaxValue);
  constexpr TWide kMin = static_cast<TWide>(tarn::CurrencyMinValue);
  if (shift <= 0) {
    // Digits of 17 and a scale far below zero would overflow even 128 bits.
    if (value != 0 && -shift > 19) tarn::RaiseConvertError(kAmountOutOfRange);
    value *= Power10(-shift);
  } else if (shift > 36) {
    value = 0;
  } else {
    const TWide divisor = Power10(shift);
    TWide quotient = value / divisor;
    const TWide remainder = value % divisor;
    const TWide twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
    value = quotient;
  }
  if (value > kMax || value < kMin) tarn::RaiseConvertError(kAmountOutOfRange);
  return static_cast<tarn::TCurrency>(value);
}

}  // namespace

tarn::TCurrency MoneyFromFloat(double value) {
  const TDecimal decimal = DecimalOf(value);
  // Units are 10^4 times the value.
  return RoundHalfEven(decimal.Digits, decimal.Scale - 4);
}

tarn::TCurrency MoneyFromField(const dataset::TField& field) {
  return field.GetIsNull() ? 0 : MoneyFromFloat(field.GetAsFloat());
}

std::optional<tarn::TCurrency> OptionalMoneyFromField(const dataset::TField& field) {
  if (field.GetIsNull()) return std::nullopt;
  return MoneyFromFloat(field.GetAsFloat());
}

void MoneyToField(dataset::TField& field, tarn::TCurrency value) {
  field.SetAsFloat(static_cast<double>(static_cast<long double>(value) / tarn::CurrencyScale));
}

tarn::TCurrency MoneyTimes(tarn::TCurrency amount, std::int64_t count) {
  tarn::TCurrency product = 0;
  if (__builtin_mul_overflow(amount, count, &product)) tarn::RaiseConvertError(kAmountOutOfRange);
  return product;
}

tarn::TCurrency MoneyRate(tarn::TCurrency amount, double percent) {
  const TDecimal rate = DecimalOf(percent);
  // Amount x Digits / 10^Scale / 100; |Amount| < 2^63 and Digits < 10^17
  // keep the product inside 128 bits.
  return RoundHalfEven(static_cast<TWide>(amount) * rate.Digits, rate.Scale + 2);
}

std::string FormatMoney(tarn::TCurrency value) {
  return dataset::FormatCurrencyText(value, 2, tarn::GetFormatSettings());
}

std::string FormatNumber2(double value) {
  // The currency formatter without a currency string, a minus in front:
  // one grouping and rounding rule for amounts and numbers alike.
  tarn::TFormatSettings number = tarn::GetFormatSettings();
  number.CurrencyString.clear();
  number.CurrencyFormat = 0;  // "SN"
  number.NegCurrFormat = 1;   // "-SN"
  return dataset::FormatCurrencyText(value, 2, number);
}

}  // namespace belvane

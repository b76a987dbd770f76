/*
 * Cuts or rounds values to a number of decimals in two forms. Doubles are widened to long double,
 * scaled so that the wanted digits form the whole part, truncated and scaled back. Currency values
 * remain integers counting 10^-4 and are divided by the step from CurrUnit, so no binary fraction
 * enters their results.
 */
#include "engine/base/Rounding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarn {

static_assert(std::numeric_limits<long double>::digits == 64,
              "rounding relies on the 80-bit extended float of x86-64");

namespace {

constexpr int kMaxFloatDecimals = 20;
constexpr int kMaxCurrDecimals = 4;

int ClampDecimals(int decimals, int maximum) {
  if (decimals < 0) return 0;
  return decimals > maximum ? maximum : decimals;
}

// 10^(4 - N): the currency step of N decimals.
std::int64_t CurrUnit(int decimals) {
  // Two decimals give 100 and four give 1; callers clamp the argument first, which keeps the
  // result between 1 and 10000.
  std::int64_t unit = 1;
  for (int i = decimals; i < kMaxCurrDecimals; ++i) unit *= 10;
  return unit;
}

}  // namespace

long double FloatPower(long double base, int n) {
  long double result = 1.0L;
  for (int i = 0; i < n; ++i) result *= base;
  return result;
}

double TruncateToDecimals(int decimals, double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  const int n = ClampDecimals(decimals, kMaxFloatDecimals);
  if (n == 0) return static_cast<double>(std::trunc(static_cast<long double>(value)));
  const long double scale = FloatPower(10.0L, n);
  // 1.239 at two decimals becomes 123.9, is cut to 123 and returns as 1.23.
  return static_cast<double>(std::trunc(static_cast<long double>(value) * scale) / scale);
}

double RoundToDecimals(int decimals, double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  const int n = ClampDecimals(decimals, kMaxFloatDecimals);
  const long double x = value;
  // The half carries the value's sign because trunc cuts toward zero: -2.5 at no decimals becomes
  // -3.0 and stays -3.
  const long double half = value > 0 ? 0.5L : -0.5L;
  if (n == 0) return static_cast<double>(std::trunc(x + half));
  const long double step = FloatPower(0.1L, n);
  // 0.1 has no exact binary form, so multiplying by 10^n instead could change results close to a
  // half.
  return static_cast<double>(std::trunc(x / step + half) * step);
}

TCurrency CurrPower(int n, TCurrency base) {
  if (n <= 0) return CurrencyScale;
  if (n == 1 || base == 0) return base;
  TCurrency result = base;
  for (int i = 1; i < n; ++i) {
    // (result / 10^4) * (base / 10^4) in units of 10^-4: the product / 10^4.
    const __int128 product = static_cast<__int128>(result) * base;
    __int128 quotient = product / CurrencyScale;
    const __int128 rest = product % CurrencyScale;
    // The remainder has the product's sign, so at most one of these adjustments applies. 1.2345
    // squared is 152399025 / 10000 = 15239, rest 9025, which rounds to 15240.
    if (rest * 2 >= CurrencyScale) ++quotient;
    if (rest * 2 <= -CurrencyScale) --quotient;
    // Checked on every pass, so the next product again has two 64-bit factors and fits in 128
    // bits.
    if (quotient > std::numeric_limits<std::int64_t>::max() || quotient < std::numeric_limits<std::int64_t>::min())
      throw std::overflow_error("Currency value out of range");
    result = static_cast<TCurrency>(quotient);
  }
  return result;
}

TCurrency TruncateCurrToDecimals(int decimals, TCurrency value) {
  const std::int64_t unit = CurrUnit(ClampDecimals(decimals, kMaxCurrDecimals));
  // Integer division drops toward zero: -12399 at two decimals gives -123 * 100 = -12300.
  return value / unit * unit;
}

TCurrency RoundCurrToDecimals(int decimals, TCurrency value) {
  const std::int64_t unit = CurrUnit(ClampDecimals(decimals, kMaxCurrDecimals));
  std::int64_t whole = value / unit;
  const std::int64_t rest = value % unit;
  // |rest| * 2 >= unit, without overflow: rest is below unit.
  if (rest >= unit - rest) ++whole;
  // Mirrors the test above for negative values: -12350 with unit 100 has rest -50, and 50 >= 50
  // moves whole from -123 to -124.
  if (-rest >= unit + rest) --whole;
  std::int64_t result = 0;
  if (__builtin_mul_overflow(whole, unit, &result)) throw std::overflow_error("Currency value out of range");
  return result;
}

}  // namespace tarn

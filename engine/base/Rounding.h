// Rounding and truncation to a number of decimals, of floats in extended
// precision and of currency values in their integer form.
#pragma once

#include "engine/base/Currency.h"

namespace tarn {

// Base multiplied by itself N times in extended precision (1 for N <= 0).
long double FloatPower(long double base, int n);

// Decimals are capped at 20 and below 0 count as 0. Values that hold no
// fraction at that scale (and NaN or infinities) come back unchanged.
double TruncateToDecimals(int decimals, double value);
// Halves away from zero, computed as Value / 0.1^N + 0.5 truncated, times
// 0.1^N, all in extended precision.
double RoundToDecimals(int decimals, double value);

// Base multiplied by itself N times in currency arithmetic, each product
// rounded to four decimals (halves away from zero): N <= 0 gives 1, N = 1 or
// a Base of 0 gives Base. Raises std::overflow_error past the currency range.
TCurrency CurrPower(int n, TCurrency base);

// The same on currency, Decimals capped at 4. Rounding raises
// std::overflow_error when the rounded value leaves the currency range.
TCurrency TruncateCurrToDecimals(int decimals, TCurrency value);
TCurrency RoundCurrToDecimals(int decimals, TCurrency value);

}  // namespace tarn

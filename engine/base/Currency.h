// The currency value: a signed 64-bit count of ten-thousandths, so four
// fixed decimals. Its arithmetic stays in that integer form.
#pragma once

#include <cstdint>
#include <limits>

namespace tarn {

using TCurrency = std::int64_t;

constexpr TCurrency CurrencyScale = 10000;
constexpr TCurrency CurrencyMaxValue = std::numeric_limits<std::int64_t>::max();
constexpr TCurrency CurrencyMinValue = std::numeric_limits<std::int64_t>::min();

}  // namespace tarn

#include "engine/base/FloatCurrency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// The reference: the amount's decimal text read digit by digit into whole
// ten-thousandths, the digits past the fourth decimal deciding the
// rounding (more than half up, less down, exactly half to the even
// neighbour). Nothing when the result leaves 64 bits.
std::optional<TCurrency> FloatCurrencyReference(const std::string& text) {
  std::size_t i = 0;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  __int128 units = 0;
  int decimals = -1;  // -1 before the point
  std::string rest;   // digits past the fourth decimal
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      decimals = 0;
      continue;
    }
    if (decimals >= 4) {
      rest += text[i];
      continue;
    }
    units = units * 10 + (text[i] - '0');
    if (decimals >= 0) ++decimals;
  }
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
  const std::size_t firstNonZero = rest.find_first_not_of('0', 1);
  const bool above = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && firstNonZero != std::string::npos));
  const bool half = !rest.empty() && rest[0] == '5' && firstNonZero == std::string::npos;
  if (above || (half && units % 2 != 0)) ++units;
  if (negative) units = -units;
  if (units > CurrencyMaxValue || units < CurrencyMinValue) return std::nullopt;
  return static_cast<TCurrency>(units);
}

// Each text is the shortest form of its double (at most 15 significant
// digits, or the 17 a sum like 0.1 + 0.2 needs), so it is the decimal the
// double stands for.
TEST(FloatCurrency, HalvesGoToTheEvenNeighbourOfTheDecimalTheFloatShows) {
  const char* const texts[] = {
      // A half of a unit: 0.00005 lies a little above it in binary, 0.00015
      // a little below; both are taken as the decimal half.
      "0.00005", "0.00015", "0.00025", "0.00035", "-0.00005", "-0.00015", "-0.00025", "-0.00035",
      "1.00005", "1.00015", "2.99965", "2.99975", "-2.99975", "3.74625", "3.74635",
      // Near a half but not on it.
      "0.000050001", "0.000149999", "-0.000250001",
      // Large amounts with a half in the fifth decimal.
      "12345.67895", "12345.67885", "123456789.01235", "-123456789.01245", "9223372036.85475",
      "-9223372036.85465",
      // Whole and four-decimal amounts, up to the largest the range holds.
      "0", "2.997", "26.973", "-1", "1234567.8912", "922337203685477", "-922337203685477",
      // Past the range.
      "922337203685478", "-922337203685478", "1000000000000000",
      // Seventeen digits.
      "0.30000000000000004", "-1.0000000000000002",
  };
  for (const char* text : texts) {
    const double value = std::strtod(text, nullptr);
    TCurrency units = 12345;
    const bool converted = TryFloatToCurr(value, units);
    const std::optional<TCurrency> expected = FloatCurrencyReference(text);
    ASSERT_EQ(converted, expected.has_value()) << text;
    if (converted) {
      EXPECT_EQ(units, *expected) << text;
    } else {
      EXPECT_EQ(units, 12345) << "a failed conversion leaves the result alone: " << text;
    }
  }
}

TEST(FloatCurrency, NoNumberAndTinyValues) {
  TCurrency units = 7;
  for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300}) EXPECT_FALSE(TryFloatToCurr(value, units));
  EXPECT_EQ(units, 7);
  for (double value : {1e-300, -1e-300, -0.0, 4.9e-324}) {
    ASSERT_TRUE(TryFloatToCurr(value, units)) << value;
    EXPECT_EQ(units, 0) << value;
  }
}

TEST(FloatCurrency, AmountTimesAFactorRoundsOnceAtTheEnd) {
  struct TCase {
    TCurrency Amount;
    double Factor;
    int Shift;
    std::optional<TCurrency> Expected;
  };
  const TCase cases[] = {
      {190000, 10.0, 2, 19000},   // 19.00 at 10 %
      {15, 10.0, 2, 2},           // 1.5 units
      {25, 10.0, 2, 2},           // 2.5 units
      {-25, 10.0, 2, -2},
      {-35, 10.0, 2, -4},
      {299700, 8.25, 2, 24725},   // 2.472525
      {500, 0.1, 2, 0},           // 0.1 taken as the decimal it shows: 0.5 units
      {1500, 0.1, 2, 2},
      {3, 5.0, 0, 15},
      {7, 0.5, -1, 35},
      {CurrencyMaxValue, 100.0, 2, CurrencyMaxValue},
      {CurrencyMinValue, 100.0, 2, CurrencyMinValue},
      {CurrencyMaxValue, 200.0, 2, std::nullopt},
      {1, 1e19, 0, std::nullopt},
      // A huge factor of seventeen digits times the largest amount: past
      // the range, never a wrapped product.
      {CurrencyMaxValue, 1.2345678901234567e37, 2, std::nullopt},
      {CurrencyMinValue, -1.2345678901234567e37, 2, std::nullopt},
      {0, 1.2345678901234567e37, 2, 0},
      {CurrencyMaxValue, 1e-30, 2, 0},
  };
  for (const TCase& c : cases) {
    TCurrency units = 0;
    const bool converted = TryCurrTimesFloat(c.Amount, c.Factor, c.Shift, units);
    ASSERT_EQ(converted, c.Expected.has_value()) << c.Amount << " x " << c.Factor;
    if (converted) {
      EXPECT_EQ(units, *c.Expected) << c.Amount << " x " << c.Factor;
    }
  }
  TCurrency units = 0;
  EXPECT_FALSE(TryCurrTimesFloat(100, std::nan(""), 2, units));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

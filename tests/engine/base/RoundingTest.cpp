/*
 * Checks decimal rounding and truncation for doubles and for currency, which is a 64-bit integer
 * counting ten-thousandths, so 10050 stands for 1.005. Results are compared exactly, without a
 * tolerance. Besides plain cases it covers decimal counts outside the useful range, values too
 * large to scale, and currency results that no longer fit.
 */
#include "engine/base/Rounding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(Rounding, RoundToDecimalsTakesHalvesAwayFromZero) {
  struct Case {
    int Decimals;
    double Value;
    double Rounded;
  };
  // Binary storage decides some cases: the double nearest 1.005 lies just below it and gives 1,
  // while the one for 2.345 lies just above and gives 2.35. Negative decimals act as 0, so 7.6
  // becomes 8.
  const Case cases[] = {
      {0, 0.5, 1},      {0, -0.5, -1},     {0, 2.5, 3},    {0, 2.4999, 2},
      {2, 2.345, 2.35}, {2, 1.005, 1},     {2, 2.125, 2.12}, {1, 0.25, 0.3},
      {1, -0.25, -0.3}, {2, -2.345, -2.35}, {0, 0, 0},      {-3, 7.6, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToDecimals(c.Decimals, c.Value), c.Rounded) << c.Value << "/" << c.Decimals;
}

TEST(Rounding, DecimalsAboveTwentyBehaveAsTwenty) {
  for (double v : {1.23456789012345678, 0.1, 987654.321}) {
    EXPECT_EQ(RoundToDecimals(25, v), RoundToDecimals(20, v));
    EXPECT_EQ(TruncateToDecimals(25, v), TruncateToDecimals(20, v));
  }
}

TEST(Rounding, TruncateToDecimalsCutsTowardZero) {
  EXPECT_EQ(TruncateToDecimals(2, 1.239), 1.23);
  EXPECT_EQ(TruncateToDecimals(2, -1.239), -1.23);
  EXPECT_EQ(TruncateToDecimals(0, -7.9), -7);
  EXPECT_EQ(TruncateToDecimals(1, 0.0), 0.0);
}

TEST(Rounding, HugeAndSpecialValuesStaySafe) {
  // Far beyond the 64-bit range at that scale: nothing to cut, nothing undefined.
  EXPECT_EQ(TruncateToDecimals(20, 1e300), 1e300);
  EXPECT_EQ(RoundToDecimals(20, -1e300), -1e300);
  // NaN compares unequal even to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(RoundToDecimals(2, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(TruncateToDecimals(2, std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

TEST(Rounding, CurrencyRoundingAndTruncation) {
  EXPECT_EQ(RoundCurrToDecimals(2, 10050), 10100);   // 1.005 -> 1.01
  EXPECT_EQ(RoundCurrToDecimals(6, 12345), 12345);   // behaves as 4 decimals
  EXPECT_EQ(RoundCurrToDecimals(0, -5000), -10000);  // -0.5 -> -1
  EXPECT_EQ(RoundCurrToDecimals(0, 4999), 0);
  EXPECT_EQ(RoundCurrToDecimals(1, -12500), -13000);
  EXPECT_EQ(TruncateCurrToDecimals(1, -19900), -19000);  // -1.99 -> -1.9
  EXPECT_EQ(TruncateCurrToDecimals(0, 19999), 10000);
  EXPECT_EQ(TruncateCurrToDecimals(9, 19999), 19999);
  // Cutting the last four digits, 5808, moves the lowest value toward zero, so truncation cannot
  // overflow here.
  EXPECT_EQ(TruncateCurrToDecimals(0, std::numeric_limits<std::int64_t>::min()), -9223372036854770000);
}

TEST(Rounding, CurrencyRoundingPastTheRangeRaises) {
  // The fraction .5807 rounds up to 9223372036854780000, which is above the 64-bit maximum. With 4
  // decimals there is nothing to round and the value passes through.
  EXPECT_THROW(RoundCurrToDecimals(0, std::numeric_limits<std::int64_t>::max()), std::overflow_error);
  EXPECT_EQ(RoundCurrToDecimals(4, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

TEST(Rounding, CurrPowerRoundsEachProductToFourDecimals) {
  EXPECT_EQ(CurrPower(0, 12345), 10000);
  EXPECT_EQ(CurrPower(1, 12345), 12345);
  EXPECT_EQ(CurrPower(5, 0), 0);
  EXPECT_EQ(CurrPower(2, 1000), 100);   // 0.1^2 = 0.01
  EXPECT_EQ(CurrPower(4, 1000), 1);     // 0.0001
  // The fourth power is already the smallest unit, 1; a tenth of that rounds to 0.
  EXPECT_EQ(CurrPower(5, 1000), 0);     // 0.00001 rounds away
  EXPECT_EQ(CurrPower(2, 15000), 22500);  // 1.5^2
  EXPECT_EQ(CurrPower(3, -15000), -33750);
  EXPECT_EQ(CurrPower(2, 10050), 10100);  // 1.010025 -> 1.0100
  EXPECT_EQ(CurrPower(2, 10150), 10302);  // 1.030225 -> 1.0302
  // Even the square would need 10^20 units, while the type ends near 9.2 * 10^18.
  EXPECT_THROW(CurrPower(3, 1000000000000), std::overflow_error);
}

TEST(Rounding, FloatPowerMultipliesRepeatedly) {
  EXPECT_EQ(FloatPower(10.0L, 3), 1000.0L);
  EXPECT_EQ(FloatPower(0.1L, 0), 1.0L);
  // Compared with the same product and not with 0.01L, because 0.1L is inexact and its square need
  // not equal that literal.
  EXPECT_EQ(FloatPower(0.1L, 2), 0.1L * 0.1L);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

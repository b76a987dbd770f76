/*
 * Checks the conversions between text and integers, floats and currency amounts, in both
 * directions. Currency is a 64-bit integer counting ten-thousandths, so 123.45 is 1234500. The Try
 * functions report bad text through their result, while the others throw EConvertError with a
 * message that quotes the text. The decimal separator is passed in by the caller; the one test
 * that changes the process-wide settings uses the fixture that restores them.
 */
#include "engine/base/NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Puts the process-wide settings back after a test that changes them.
class NumberTextTest : public ::testing::Test {
 protected:
  // GetFormatSettings gives access to the shared object itself, so a copy is kept here. TearDown
  // also runs after a failed assertion, which keeps the change out of later tests.
  void SetUp() override { saved_ = GetFormatSettings(); }
  void TearDown() override { GetFormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST(NumberText, IntegerTextIsDecimalOnly) {
  struct Case {
    const char* Text;
    bool Valid;
    std::int64_t Value;
  };
  // Leading blanks and a sign are accepted, trailing blanks are not. Hexadecimal forms, exponents
  // and fractions are refused, as are values one past the 32-bit limit and digit runs too long for
  // 64 bits.
  const Case cases[] = {{"0", true, 0},       {"  42", true, 42},          {"-17", true, -17},
                        {"+5", true, 5},      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
                        {"2147483648", false, 0}, {"", false, 0},           {"-", false, 0},
                        {"12 ", false, 0},    {"1.5", false, 0},           {"$1F", false, 0},
                        {"0x10", false, 0},   {"1e3", false, 0},           {"99999999999999999999999", false, 0}};
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(TryTextToInt32(c.Text, value), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
    EXPECT_EQ(IsValidIntegerText(c.Text), c.Valid) << c.Text;
  }
  std::int64_t large = 0;
  EXPECT_TRUE(TryTextToInt64("-9223372036854775808", large));
  EXPECT_EQ(large, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(TryTextToInt64("9223372036854775808", large));
  EXPECT_TRUE(IsValidLargeIntText("9223372036854775807"));
  // This is 2^64, which would wrap round to 0 if the overflow went unnoticed.
  EXPECT_FALSE(IsValidLargeIntText("18446744073709551616"));
}

TEST(NumberText, RangeTestsOfSmallIntegers) {
  EXPECT_TRUE(IsValidWordText("65535"));
  EXPECT_FALSE(IsValidWordText("65536"));
  EXPECT_FALSE(IsValidWordText("-1"));
  EXPECT_TRUE(IsValidSmallIntText("-32768"));
  EXPECT_FALSE(IsValidSmallIntText("32768"));
  EXPECT_TRUE(IsValidIntegerText("70000"));
  // 70000 cut to 16 bits would be 4464, which fits both small types, so the range has to be tested
  // on the full value.
  EXPECT_FALSE(IsValidSmallIntText("70000"));
  EXPECT_FALSE(IsValidWordText("70000"));
}

TEST(NumberText, TextToIntegerRaisesTheIntegerMessage) {
  try {
    TextToInt32("12x");
    // Reached only when the call above did not throw.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
}

TEST(NumberText, FloatTextUsesTheGivenSeparator) {
  double value = 0;
  EXPECT_TRUE(TryTextToFloat("1.5", '.', value));
  EXPECT_EQ(value, 1.5);
  EXPECT_TRUE(TryTextToFloat(" -2,25e2 ", ',', value));
  EXPECT_EQ(value, -225.0);
  EXPECT_TRUE(TryTextToFloat(".5", '.', value));
  EXPECT_EQ(value, 0.5);
  // A value too small for a double is accepted as 0, whereas one too large, 1e400 in the list
  // below, is refused.
  EXPECT_TRUE(TryTextToFloat("1e-400", '.', value));
  EXPECT_EQ(value, 0.0);
  for (const char* bad : {"1,5", "", ".", "1e", "1.2.3", "inf", "nan", "1e400", "- 1", "1 2", "0x10", "1.5x"}) {
    EXPECT_FALSE(TryTextToFloat(bad, '.', value)) << bad;
  }
}

TEST(NumberText, CurrencyTextIsReadExactly) {
  TCurrency value = 0;
  EXPECT_TRUE(TryTextToCurr("123.45", '.', value));
  EXPECT_EQ(value, 1234500);
  // This is half of the smallest unit. Halves round away from zero, so it gives 1 and its negative
  // gives -1, while 0.00004999 falls just short and gives 0.
  EXPECT_TRUE(TryTextToCurr("0.00005", '.', value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(TryTextToCurr("-0.00005", '.', value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(TryTextToCurr("0.00004999", '.', value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(TryTextToCurr("1.5E3", '.', value));
  EXPECT_EQ(value, 15000000);
  // The amount has 19 significant digits, more than a double can hold, so it comes out right only
  // if the digits never pass through floating point.
  EXPECT_TRUE(TryTextToCurr("922337203685477.5807", '.', value));
  EXPECT_EQ(value, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(TryTextToCurr("-922337203685477.5808", '.', value));
  EXPECT_EQ(value, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(TryTextToCurr("922337203685477.5808", '.', value));
  // 10^15 times 10000 is 10^19, above the 64-bit maximum of about 9.22 * 10^18.
  EXPECT_FALSE(TryTextToCurr("1e15", '.', value));
  // The exponent itself does not fit 32 bits. It must still count as huge, so the positive one is
  // refused and the negative one below gives 0.
  EXPECT_FALSE(TryTextToCurr("1e99999999999", '.', value));
  EXPECT_TRUE(TryTextToCurr("1e-99999999999", '.', value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(TryTextToCurr("abc", '.', value));
}

TEST(NumberText, GeneralFloatText) {
  struct Case {
    double Value;
    int Precision;
    const char* Text;
  };
  // Precision is a number of significant digits, and 0 asks for the shortest text that reads back
  // the same. Plain notation holds from 0.0001 up to 15 digits before the separator; 0.00001 and
  // 1e15 switch to an exponent. The sign of a negative zero is kept only with precision 0.
  const Case cases[] = {{1.5, 15, "1.5"},
                        {-0.25, 15, "-0.25"},
                        {100, 15, "100"},
                        {0.0001, 15, "0.0001"},
                        {0.00001, 15, "1E-5"},
                        {1.5e-7, 15, "1.5E-7"},
                        {1e20, 15, "1E20"},
                        {123456789012345.0, 15, "123456789012345"},
                        {1e15, 15, "1E15"},
                        {0.1 + 0.2, 15, "0.3"},
                        {0.1 + 0.2, 0, "0.30000000000000004"},
                        {1.0 / 3, 15, "0.333333333333333"},
                        {0, 15, "0"},
                        {-0.0, 15, "0"},
                        {-0.0, 0, "-0"},
                        {std::numeric_limits<double>::infinity(), 15, "INF"},
                        {-std::numeric_limits<double>::infinity(), 15, "-INF"},
                        {std::numeric_limits<double>::quiet_NaN(), 15, "NAN"}};
  for (const Case& c : cases) EXPECT_EQ(FloatToGeneralText(c.Value, '.', c.Precision), c.Text) << c.Value;
  EXPECT_EQ(FloatToGeneralText(2.5, ',', 15), "2,5");
}

TEST(NumberText, ShortestFloatTextReadsBackUnchanged) {
  // The list includes the largest finite double and the smallest positive one, the two ends where
  // a reader or writer is most likely to lose a digit.
  for (double v : {0.1, 1.0 / 3, 2.0 / 3 * 1e-300, 1.7976931348623157e308, 4.9e-324, 123456.789e10, -5e-5}) {
    double back = 0;
    ASSERT_TRUE(TryTextToFloat(FloatToGeneralText(v, '.', 0), '.', back)) << v;
    EXPECT_EQ(back, v);
  }
}

TEST(NumberText, GeneralCurrencyText) {
  EXPECT_EQ(CurrToGeneralText(1234500, '.'), "123.45");
  // -500 units are five hundredths, so zeros have to be filled in between the separator and the 5.
  EXPECT_EQ(CurrToGeneralText(-500, '.'), "-0.05");
  EXPECT_EQ(CurrToGeneralText(10000, ','), "1");
  EXPECT_EQ(CurrToGeneralText(1, '.'), "0.0001");
  // The smallest value cannot be negated in 64 bits, so its digits cannot be had by simply
  // dropping the sign first.
  EXPECT_EQ(CurrToGeneralText(std::numeric_limits<std::int64_t>::min(), '.'), "-922337203685477.5808");
}

TEST_F(NumberTextTest, FormattedNumbersSwapTheSeparator) {
  // The shared separator is set to a comma while the calls pass another one, which shows that the
  // argument decides.
  GetFormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FormattedTextToFloat("1;5", ';'), 1.5);
  EXPECT_EQ(FormattedTextToCurr("2;25", ';'), 22500);
  EXPECT_EQ(FloatToFormattedText(';', 1.5), "1;5");
  EXPECT_EQ(CurrToFormattedText('.', 22500), "2.25");
  // Floats in the fewest digits that read back the same value: a file
  // written with them gives every value back.
  struct TCase {
    double Value;
    const char* Text;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; the literal already becomes the even
  // neighbour ending in 992. The value ending in 995 becomes 996 in the same way. Both have 16
  // digits and are therefore written with an exponent.
  const TCase exact[] = {{0.1 + 0.2, "0;30000000000000004"},
                         {123456789.123456789, "123456789;12345679"},
                         {9007199254740993.0, "9;007199254740992E15"},
                         {9007199254740995.0, "9;007199254740996E15"},
                         {-0.0, "-0"},
                         {4.9406564584124654e-324, "5E-324"}};
  for (const TCase& c : exact) {
    EXPECT_EQ(FloatToFormattedText(';', c.Value), c.Text);
    const double back = FormattedTextToFloat(c.Text, ';');
    // The bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &c.Value, sizeof back), 0) << c.Text;
  }
  try {
    FormattedTextToFloat("x;5", ';');
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x;5' is not a valid floating point value");
  }
  EXPECT_THROW(FormattedTextToCurr("1e20", '.'), EConvertError);
}

TEST(NumberText, LegacyNumbersCarryTheirDecimalsInTheLastDigit) {
  // The last digit, 2, gives the number of decimals and the digits before it the amount: 12345
  // with two decimals is 123.45, or 1234500 units.
  EXPECT_EQ(LegacyNumberToCurr(123452), 1234500);
  EXPECT_EQ(LegacyNumberToCurr(-52), -500);
  EXPECT_EQ(LegacyNumberToCurr(1230), 1230000);
  EXPECT_EQ(LegacyNumberToCurr(0), 0);
  // The digit 5 announces five decimals, but no digits stand before it, so the amount is 0.
  EXPECT_EQ(LegacyNumberToCurr(5), 0);
  EXPECT_EQ(LegacyNumberToCurr(123456789), 123);  // 0.012345678 to four decimals
  // The last digit is 7, so the amount is 922337203685477580 / 10^7. In units that is
  // 922337203685477.58, rounded up to ...478. The smallest value ends in 8 and is rounded in the
  // same way, away from zero.
  EXPECT_EQ(LegacyNumberToCurr(std::numeric_limits<std::int64_t>::max()), 922337203685478);
  EXPECT_EQ(LegacyNumberToCurr(std::numeric_limits<std::int64_t>::min()), -92233720368548);
  // No decimals and an amount beyond the currency range.
  EXPECT_EQ(LegacyNumberToCurr(9223372036854775800), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

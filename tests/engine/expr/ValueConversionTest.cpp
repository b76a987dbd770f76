/*
 * Checks how a field value is turned from one engine data type into another, by plain conversion,
 * by a range-checked one, by a clamping one and by casts between expression tokens. In the plain
 * and range-checked tests a helper lays the source value at the start of a zeroed buffer, the
 * conversion rewrites that same buffer in place, and a reader picks the result up at the target's
 * width. Because the source is overwritten, a buffer has to be loaded again before the next
 * conversion. The clamping conversion instead reads from one buffer and writes to another, and
 * token casts report failure through the target's null flag. Two small guard classes change
 * process-wide state, the decimal separator and the clock, and put it back when the test's scope
 * ends.
 */
#include "engine/expr/ValueConversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LittleEndian.h"
#include "engine/expr/ExpToken.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using Buffer = std::array<std::uint8_t, MaxValueBufferSize>;

// Day number with 0001-01-01 as day 1.
std::int32_t DayNumber(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // Working on calendar days through sys_days leaves leap years to the library; for example
  // 2004-05-06 gives 731707.
  const sys_days date{year{y} / month{m} / day{d}};
  const sys_days first{year{1} / January / 1};
  // The difference counts from zero, so one is added to make the first day 1 rather than 0. Zero
  // and negative numbers are therefore not dates, which the text tests rely on.
  return static_cast<std::int32_t>((date - first).count() + 1);
}

// T has to be trivially copyable and no larger than the buffer, since its bytes are copied as they
// lie in memory. The rest stays zero, so a narrow value can also be read back at a greater width.
template <typename T>
Buffer Holding(T value) {
  Buffer b{};
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// The terminator is not copied but comes from the zeroed buffer, so the text must be shorter than
// MaxValueBufferSize. The copy has no length check of its own.
Buffer HoldingText(const std::string& text) {
  Buffer b{};
  std::memcpy(b.data(), text.data(), text.size());
  return b;
}

// Copying the bytes out avoids reading the byte array through a pointer of another type, which
// would break the aliasing rules.
template <typename T>
T Read(const Buffer& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// Reads up to the first zero byte, so the buffer must hold a terminator. An empty result means
// only that the first byte is zero.
std::string Text(const Buffer& b) { return std::string(reinterpret_cast<const char*>(b.data())); }

// For String the size counts the terminator, so a size of 11 leaves room for 10 characters.
TValueFormat Format(TEngineDataType type, std::uint16_t size = 0, std::uint8_t scale = 0) {
  // Zero stands for the type's own size here, so a format whose size really is 0 has to be built
  // without this helper.
  if (size == 0) size = static_cast<std::uint16_t>(GetMaxValueSize(type, st::None));
  return {.DataType = type, .Size = size, .Scale = scale};
}

// One buffer serves as source and target, so it must be large enough for both. Only the target
// gets a scale; the source's scale stays 0.
bool Convert(Buffer& b, TEngineDataType from, TEngineDataType to, std::uint16_t fromSize = 0, std::uint16_t toSize = 0,
             std::uint8_t toScale = 0) {
  return ConvertFieldValue(Format(from, fromSize), Format(to, toSize, toScale), b);
}

// Narrowing drops the high bits without reporting failure, and widening follows the signedness of
// the source type.
TEST(ValueConversion, IntegerConversionsKeepLowBitsOrExtend) {
  struct Case {
    TEngineDataType from;
    std::int64_t value;
    TEngineDataType to;
    std::int64_t expected;
  };
  // 70000 is 65536 + 4464, so 16 bits keep 4464. The bits of -1 read as 65535 in a Word, and Word
  // 65535 reads as -1 in a SmallInt but stays 65535 in the wider Integer.
  const Case cases[] = {
      {dt::Integer, 70000, dt::SmallInt, 4464},
      {dt::SmallInt, -1, dt::Word, 65535},
      {dt::Word, 65535, dt::SmallInt, -1},
      {dt::Word, 65535, dt::Integer, 65535},
      {dt::SmallInt, -5, dt::Integer, -5},
      {dt::SmallInt, -5, dt::LargeInt, -5},
      {dt::Word, 40000, dt::LargeInt, 40000},
      {dt::Integer, -2147483647 - 1, dt::LargeInt, -2147483648LL},
      {dt::LargeInt, 0x100000005LL, dt::Integer, 5},
      {dt::LargeInt, -2, dt::Word, 65534},
  };
  for (const Case& c : cases) {
    Buffer b = Holding(c.value);  // little-endian: the low bytes come first
    ASSERT_TRUE(Convert(b, c.from, c.to)) << int(c.from) << "->" << int(c.to);
    std::int64_t got = 0;
    // The result is read at the target's own width and signedness. Reading 64 bits throughout
    // would also pick up source bytes that a narrower target leaves behind.
    switch (c.to) {
      case dt::SmallInt: got = Read<std::int16_t>(b); break;
      case dt::Word: got = Read<std::uint16_t>(b); break;
      case dt::Integer: got = Read<std::int32_t>(b); break;
      default: got = Read<std::int64_t>(b); break;
    }
    EXPECT_EQ(got, c.expected) << int(c.from) << "->" << int(c.to) << " of " << c.value;
  }
}

TEST(ValueConversion, FloatTruncatesTowardZeroAndFailsOutsideTheIntegerRange) {
  Buffer b = Holding(3.99);
  ASSERT_TRUE(Convert(b, dt::Float, dt::Integer));
  EXPECT_EQ(Read<std::int32_t>(b), 3);
  b = Holding(-3.99);
  ASSERT_TRUE(Convert(b, dt::Float, dt::Integer));
  EXPECT_EQ(Read<std::int32_t>(b), -3);
  // Within the 64-bit range the low 32 bits are kept without a range check.
  b = Holding(4294967301.5);
  ASSERT_TRUE(Convert(b, dt::Float, dt::Integer));
  // The value is cut to 4294967301, which is 2^32 + 5, and the low 32 bits of that are 5.
  EXPECT_EQ(Read<std::int32_t>(b), 5);
  b = Holding(-9.0e18);
  ASSERT_TRUE(Convert(b, dt::Float, dt::LargeInt));
  EXPECT_EQ(Read<std::int64_t>(b), -9000000000000000000LL);

  // The limit is the 64-bit range even for an Integer target: 9.3e18 lies just above the largest
  // 64-bit value, about 9.22e18. NaN and infinity have no integer value and fail the same way.
  for (double bad : {1e30, -1e30, 9.3e18, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    b = Holding(bad);
    EXPECT_FALSE(Convert(b, dt::Float, dt::Integer)) << bad;
    EXPECT_EQ(Read<std::int32_t>(b), 0);
    // The first conversion zeroed part of the buffer, so the bad value has to be put back before
    // the second.
    b = Holding(bad);
    EXPECT_FALSE(Convert(b, dt::Float, dt::LargeInt)) << bad;
    EXPECT_EQ(Read<std::int64_t>(b), 0);
  }
}

TEST(ValueConversion, IntegersBecomeExactOrNearestDoubles) {
  Buffer b = Holding(std::int16_t{-32768});
  ASSERT_TRUE(Convert(b, dt::SmallInt, dt::Float));
  EXPECT_EQ(Read<double>(b), -32768.0);
  b = Holding(std::uint16_t{65535});
  ASSERT_TRUE(Convert(b, dt::Word, dt::Float));
  EXPECT_EQ(Read<double>(b), 65535.0);
  b = Holding(std::int64_t{9007199254740993});  // 2^53 + 1: no double holds it
  ASSERT_TRUE(Convert(b, dt::LargeInt, dt::Float));
  // The source lies halfway between 2^53 and 2^53 + 2, and the tie goes to the even neighbour,
  // 2^53.
  EXPECT_EQ(Read<double>(b), 9007199254740992.0);
}

// The two directions are not symmetric: a non-zero number becomes 0xFFFF, while a true boolean
// becomes the number 1.
TEST(ValueConversion, NumbersToBooleanSetAllBitsAndBooleansToNumbersGiveOne) {
  struct Case {
    TEngineDataType from;
    Buffer value;
    std::uint16_t expected;
  };
  // 1 << 40 has its low 32 bits clear, so the whole 64-bit value must be looked at. 0.25 must be
  // compared with zero before any truncation, which would make it false. -0.0 has its sign bit set
  // but still equals zero.
  const Case cases[] = {
      {dt::SmallInt, Holding(std::int16_t{-3}), 0xFFFF}, {dt::Integer, Holding(std::int32_t{0}), 0},
      {dt::Word, Holding(std::uint16_t{2}), 0xFFFF},     {dt::LargeInt, Holding(std::int64_t{1} << 40), 0xFFFF},
      {dt::Float, Holding(0.25), 0xFFFF},                {dt::Float, Holding(-0.0), 0},
  };
  for (const Case& c : cases) {
    Buffer b = c.value;
    ASSERT_TRUE(Convert(b, c.from, dt::Boolean));
    EXPECT_EQ(Read<std::uint16_t>(b), c.expected) << int(c.from);
  }
  // Any non-zero boolean reads as true.
  for (TEngineDataType to : {dt::SmallInt, dt::Word}) {
    // Only the top bit is set and the low byte is zero, so a reader that looked at one byte alone
    // would take this for false.
    Buffer b = Holding(std::uint16_t{0x8000});
    ASSERT_TRUE(Convert(b, dt::Boolean, to));
    EXPECT_EQ(Read<std::uint16_t>(b), 1);
  }
  Buffer b = Holding(std::uint16_t{7});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::Integer));
  EXPECT_EQ(Read<std::int32_t>(b), 1);
  b = Holding(std::uint16_t{1});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::LargeInt));
  EXPECT_EQ(Read<std::int64_t>(b), 1);
  b = Holding(std::uint16_t{0});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::Float));
  EXPECT_EQ(Read<double>(b), 0.0);
}

TEST(ValueConversion, IntegersAndBooleansAsText) {
  Buffer b = Holding(std::int32_t{-7});
  ASSERT_TRUE(Convert(b, dt::Integer, dt::String, 4, 20));
  EXPECT_EQ(Text(b), "-7");
  b = Holding(std::uint16_t{65535});
  ASSERT_TRUE(Convert(b, dt::Word, dt::String, 2, 20));
  EXPECT_EQ(Text(b), "65535");
  // The smallest 64-bit value has no positive counterpart in the same type, so a formatter that
  // negates first and prints the digits afterwards would overflow here.
  b = Holding(std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(Convert(b, dt::LargeInt, dt::String, 8, 30));
  EXPECT_EQ(Text(b), "-9223372036854775808");
  b = Holding(std::int16_t{-32768});
  ASSERT_TRUE(Convert(b, dt::SmallInt, dt::String, 2, 10));
  EXPECT_EQ(Text(b), "-32768");
  // The boolean 2 is neither 1 nor 0xFFFF and still prints as True, because the text depends only
  // on whether the value is zero.
  b = Holding(std::uint16_t{2});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::String, 2, 10));
  EXPECT_EQ(Text(b), "True");
  b = Holding(std::uint16_t{0});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::String, 2, 10));
  EXPECT_EQ(Text(b), "False");
}

// Text is read as a 32-bit number for SmallInt, Word and Integer and as a 64-bit number for
// LargeInt. Only then is it cut to the target's width, so overflow of the wider step fails while
// overflow of a 16-bit target does not.
TEST(ValueConversion, IntegerTextReadsDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    TEngineDataType to;
    bool ok;
    std::int64_t expected;
  };
  // 99999 fits in 32 bits and its low 16 bits give 99999 - 131072 = -31073, but -2147483649
  // already fails the 32-bit step although the target is a SmallInt. Hexadecimal digits may fill
  // all 32 bits, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and fails. A leading blank
  // is accepted, a trailing or inner one is not.
  const Case cases[] = {
      {" 42", dt::Integer, true, 42},
      {"$1F", dt::Integer, true, 31},
      {"0x1f", dt::Integer, true, 31},
      {"x10", dt::Integer, true, 16},
      {"-$10", dt::Integer, true, -16},
      {"+17", dt::Integer, true, 17},
      {"-2147483648", dt::Integer, true, -2147483648LL},
      {"$FFFFFFFF", dt::Integer, true, -1},
      {"99999", dt::SmallInt, true, -31073},
      {"70000", dt::Word, true, 4464},
      {"9223372036854775807", dt::LargeInt, true, 9223372036854775807LL},
      {"-9223372036854775808", dt::LargeInt, true, std::numeric_limits<std::int64_t>::min()},
      {"abc", dt::Integer, false, 0},
      {"", dt::Integer, false, 0},
      {"-", dt::Integer, false, 0},
      {"$", dt::Integer, false, 0},
      {"42 ", dt::Integer, false, 0},
      {"4 2", dt::Integer, false, 0},
      {"1.5", dt::Integer, false, 0},
      {"2147483648", dt::Integer, false, 0},
      {"-2147483649", dt::SmallInt, false, 0},
      {"$100000000", dt::Integer, false, 0},
      {"9223372036854775808", dt::LargeInt, false, 0},
      {"$1G", dt::LargeInt, false, 0},
  };
  for (const Case& c : cases) {
    Buffer b = HoldingText(c.text);
    b[40] = 0x5A;  // beyond the target: a failure zeroes only the target's bytes
    // The source size of 30 exceeds the longest text, so the terminator ends each text here and
    // not the size.
    const bool ok = Convert(b, dt::String, c.to, 30);
    EXPECT_EQ(ok, c.ok) << c.text;
    std::int64_t got = 0;
    // A failed case is read the same way, because the zeroed target must give 0 at its own width.
    switch (c.to) {
      case dt::SmallInt: got = Read<std::int16_t>(b); break;
      case dt::Word: got = Read<std::uint16_t>(b); break;
      case dt::Integer: got = Read<std::int32_t>(b); break;
      default: got = Read<std::int64_t>(b); break;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(ValueConversion, StringSourceIsCutToItsSize) {
  // Only the source size counts: the digits beyond it are not part of the text.
  Buffer b = HoldingText("12345");
  ASSERT_TRUE(Convert(b, dt::String, dt::Integer, 3));
  EXPECT_EQ(Read<std::int32_t>(b), 123);

  const std::string forty(40, 'q');
  b = HoldingText(forty);
  // The source size of 41 takes in all 40 characters and the terminator. The target size of 11
  // keeps 10 characters and spends its last byte on a terminator.
  ASSERT_TRUE(Convert(b, dt::String, dt::String, 41, 11));
  EXPECT_EQ(Text(b), std::string(10, 'q'));
}

TEST(ValueConversion, RawCopiesAndByteSources) {
  // A text copied raw is padded with zeros to its size.
  Buffer b{};
  // The two letters behind the inner zero must turn into zeros, which shows that the text ends at
  // its terminator and not at the source size of 5.
  std::memcpy(b.data(), "ab\0zz", 5);
  ASSERT_TRUE(Convert(b, dt::String, dt::Bytes, 5, 5));
  EXPECT_EQ(std::memcmp(b.data(), "ab\0\0\0", 5), 0);

  // Bytes keep their bytes when read as another type; a smaller target is cut.
  b = Holding(std::int32_t{0x01020304});
  ASSERT_TRUE(Convert(b, dt::Bytes, dt::Integer, 4, 4));
  EXPECT_EQ(Read<std::int32_t>(b), 0x01020304);
  b = HoldingText("abcdef");
  // Of the target's 4 bytes one goes to the terminator, so three of the six characters remain.
  ASSERT_TRUE(Convert(b, dt::VarBytes, dt::String, 6, 4));
  EXPECT_EQ(Text(b), "abc");

  // Bytes to BLOB is refused with the target zeroed.
  b = HoldingText("abcdefgh");
  EXPECT_FALSE(Convert(b, dt::Bytes, dt::Blob, 8, 8));
  EXPECT_EQ(Read<std::int64_t>(b), 0);

  // A BLOB source and a type no field uses are left alone.
  b = HoldingText("abcdefgh");
  // True is returned although nothing was converted, so for these sources the result does not mean
  // that the buffer holds a value of the target type.
  EXPECT_TRUE(Convert(b, dt::Blob, dt::Integer, 8, 4));
  EXPECT_EQ(Text(b), "abcdefgh");
  EXPECT_TRUE(Convert(b, 13, dt::String, 8, 4));
  EXPECT_EQ(Text(b), "abcdefgh");

  // Integer to VarBytes copies the bytes.
  b = Holding(std::int16_t{-2});
  ASSERT_TRUE(Convert(b, dt::SmallInt, dt::VarBytes, 2, 2));
  // The value is found at offset 0, so the VarBytes written here carry no length in front of the
  // data.
  EXPECT_EQ(Read<std::int16_t>(b), -2);
}

TEST(ValueConversion, UnsupportedPairsZeroTheTargetAndFail) {
  struct Case {
    TEngineDataType from;
    TEngineDataType to;
  };
  const Case cases[] = {
      {dt::Time, dt::Date},     {dt::Date, dt::Integer},  {dt::Date, dt::Boolean}, {dt::Boolean, dt::Date},
      {dt::Integer, dt::Time},  {dt::Float, dt::Timestamp}, {dt::Timestamp, dt::Float}, {dt::Integer, dt::Blob},
      {dt::Integer, dt::Unknown},
  };
  for (const Case& c : cases) {
    Buffer b;
    // With a non-zero fill, a zero byte afterwards can only have been written by the conversion.
    b.fill(0xA5);
    // Where a type reports no size of its own, 8 bytes are named as the target size, and the same
    // 8 are then expected to be zeroed.
    const std::uint16_t toSize = static_cast<std::uint16_t>(GetMaxValueSize(c.to, st::None));
    EXPECT_FALSE(Convert(b, c.from, c.to, 0, toSize ? toSize : 8)) << int(c.from) << "->" << int(c.to);
    const std::size_t zeroed = toSize ? toSize : 8;
    for (std::size_t i = 0; i < zeroed; ++i) ASSERT_EQ(b[i], 0) << int(c.from) << "->" << int(c.to) << " byte " << i;
  }
}

// Every pair of the matrix outside the String row: "+" where the pair
// converts, "-" where it is not supported (the target's bytes are zeroed and
// the result is false). The String row's failures lie in its readers and have
// tests of their own.
TEST(ValueConversion, WholeMatrixOfSupportedAndUnsupportedPairs) {
  // The order is tied to the strings in the rows below: position i of a string speaks for entry i
  // here. Adding or moving a target means changing each row.
  static constexpr TEngineDataType kTargets[] = {dt::String, dt::Date,     dt::Boolean, dt::SmallInt, dt::Integer,
                                                 dt::Word,   dt::Float,    dt::BCD,     dt::Bytes,    dt::VarBytes,
                                                 dt::Time,   dt::Timestamp, dt::LargeInt};
  TDateTime sixthOfMay = 0;
  ASSERT_TRUE(TryEncodeDate(2004, 5, 6, sixthOfMay));
  // The whole part of a TDateTime counts days from 1899-12-30. Adding DateDelta moves it to the
  // count that a Date value holds, where 0001-01-01 is day 1.
  const std::int32_t day = static_cast<std::int32_t>(sixthOfMay) + DateDelta;
  TStoredBCD bcd;
  CurrToStoredBCD(4, bcd, 75000);  // 7.5
  Buffer bcdValue{};
  bcd.StoreTo(bcdValue.data());
  struct Row {
    TEngineDataType from;
    Buffer value;
    // One character per target above, in that order.
    const char* supported;
  };
  // In the Date row, for example, the plus signs stand for String, Date, Bytes, VarBytes and
  // Timestamp. The sign at a type's own position is not looked at, since that pair is skipped.
  const Row rows[] = {
      {dt::Date, Holding(day), "++------++-+-"},
      {dt::Boolean, Holding(std::uint16_t{1}), "+-++++++++--+"},
      {dt::SmallInt, Holding(std::int16_t{7}), "+-++++++++--+"},
      {dt::Integer, Holding(std::int32_t{7}), "+-++++++++--+"},
      {dt::Word, Holding(std::uint16_t{7}), "+-++++++++--+"},
      {dt::LargeInt, Holding(std::int64_t{7}), "+-++++++++--+"},
      {dt::Float, Holding(7.5), "+-++++++++--+"},
      {dt::BCD, bcdValue, "+-++++++++--+"},
      {dt::Time, Holding(std::int32_t{10 * 3600000}), "+-------++++-"},
      {dt::Timestamp, Holding(day * 86400000.0 + 10 * 3600000), "++------++++-"},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < std::size(kTargets); ++i) {
      const TEngineDataType to = kTargets[i];
      if (to == row.from) continue;
      // Each pair starts from a fresh copy, because the conversion writes over the value it reads.
      Buffer b = row.value;
      const std::uint16_t fromSize = static_cast<std::uint16_t>(GetMaxValueSize(row.from, st::None));
      const std::uint16_t toSize = to == dt::String ? 40 : static_cast<std::uint16_t>(GetMaxValueSize(to, st::None));
      // Bytes beyond the source value must not leak into a failed target.
      std::memset(b.data() + fromSize, 0xA5, b.size() - fromSize);
      const bool expected = row.supported[i] == '+';
      EXPECT_EQ(Convert(b, row.from, to, fromSize, toSize), expected) << int(row.from) << "->" << int(to);
      if (!expected) {
        for (std::size_t k = 0; k < toSize; ++k) ASSERT_EQ(b[k], 0) << int(row.from) << "->" << int(to) << " byte " << k;
      }
    }
  }
  // The supported numeric cells all carry the value.
  for (const Row& row : rows) {
    // Dates and times have no path to a number, and a boolean gives 1, so neither can be expected
    // to carry the 7 the other rows hold.
    if (row.from == dt::Date || row.from == dt::Time || row.from == dt::Timestamp || row.from == dt::Boolean) continue;
    Buffer b = row.value;
    ASSERT_TRUE(Convert(b, row.from, dt::Integer));
    // The Float and BCD rows hold 7.5 and lose their fraction on the way to Integer, so one
    // expected value serves all these rows.
    EXPECT_EQ(Read<std::int32_t>(b), 7) << int(row.from);
    b = row.value;
    ASSERT_TRUE(Convert(b, row.from, dt::BCD, 0, 34, 2));
    TStoredBCD result;
    result.LoadFrom(b.data());
    // Amounts are counted in ten-thousandths, so 7.5 is 75000 and 7 is 70000. Both are exact at
    // the target's scale of 2.
    EXPECT_EQ(StoredBCDToCurr(result), row.from == dt::Float || row.from == dt::BCD ? 75000 : 70000) << int(row.from);
  }
}

TEST(ValueConversion, DatesAndTimestampsConvertByDayAndMilliseconds) {
  const std::int32_t day = DayNumber(2004, 5, 6);
  Buffer b = Holding(day);
  ASSERT_TRUE(Convert(b, dt::Date, dt::Timestamp));
  // A Timestamp is a double that counts milliseconds, with the day number multiplied by 86400000.
  // Midnight of a date is thus an exact multiple of it.
  EXPECT_EQ(Read<double>(b), static_cast<double>(day) * 86400000.0);

  // 7 hours are 25200000 ms, 8 minutes 480000, 9 seconds 9000 and then 10 more, which together
  // make 25689010.
  const double stamp = static_cast<double>(day) * 86400000.0 + 25689010.0;  // 07:08:09.010
  b = Holding(stamp);
  ASSERT_TRUE(Convert(b, dt::Timestamp, dt::Time));
  EXPECT_EQ(Read<std::int32_t>(b), 25689010);
  b = Holding(stamp);
  ASSERT_TRUE(Convert(b, dt::Timestamp, dt::Date));
  EXPECT_EQ(Read<std::int32_t>(b), day);
  // Half a millisecond before midnight rounds into the next day.
  b = Holding(static_cast<double>(day) * 86400000.0 + 86399999.6);
  ASSERT_TRUE(Convert(b, dt::Timestamp, dt::Date));
  EXPECT_EQ(Read<std::int32_t>(b), day + 1);
}

// Returns the amount in ten-thousandths, so 1.5 comes back as 15000. The buffer must start with a
// complete BCD record.
TCurrency CurrencyOf(const Buffer& b) {
  TStoredBCD bcd;
  bcd.LoadFrom(b.data());
  return StoredBCDToCurr(bcd);
}

// The value is given in ten-thousandths. The default scale of 4 keeps all of its decimals; a
// smaller one would keep fewer.
Buffer HoldingBcd(TCurrency value, int scale = 4) {
  TStoredBCD bcd;
  CurrToStoredBCD(scale, bcd, value);
  Buffer b{};
  bcd.StoreTo(b.data());
  return b;
}

// Puts a comma as the system decimal separator for the test's duration.
class CommaDecimalSeparator {
 public:
  // The member initialiser runs before the body, so the old separator is saved before the comma
  // replaces it.
  CommaDecimalSeparator() : Saved(GetFormatSettings().DecimalSeparator) { GetFormatSettings().DecimalSeparator = ','; }
  // Restoring in the destructor also covers a failed ASSERT, which returns from the test early and
  // would otherwise leave the comma set for later tests.
  ~CommaDecimalSeparator() { GetFormatSettings().DecimalSeparator = Saved; }

 private:
  char Saved;
};

// Sets the clock that "now" reads for the test's duration.
class FixedClock {
 public:
  explicit FixedClock(TDateTime now) {
    // The time is captured by value, since the function outlives the constructor and its
    // parameter.
    SetDateTimeClock([now] { return now; });
  }
  // The lambda is replaced by an empty value, so the fixed time does not carry over into later
  // tests.
  ~FixedClock() { SetDateTimeClock({}); }
};

TEST(ValueConversion, TextToDateTimeAndBoolean) {
  Buffer b = HoldingText("2004-02-29");
  ASSERT_TRUE(Convert(b, dt::String, dt::Date, 11));
  EXPECT_EQ(Read<std::int32_t>(b), DayNumber(2004, 2, 29));
  // An impossible date fails and leaves the day of 1899-12-30.
  b = HoldingText("2004-02-30");
  EXPECT_FALSE(Convert(b, dt::String, dt::Date, 11));
  // The target is not zeroed as it is for integers: 693594 is the day number of TDateTime zero.
  // Only the return value tells this apart from a real 1899-12-30.
  EXPECT_EQ(Read<std::int32_t>(b), 693594);

  b = HoldingText("13:00:07.45");
  ASSERT_TRUE(Convert(b, dt::String, dt::Time, 12));
  // The digits after the point are a count of milliseconds and not a decimal fraction: .45 means
  // 45 ms, where a fraction would mean 450.
  EXPECT_EQ(Read<std::int32_t>(b), 13 * 3600000 + 7000 + 45);
  b = HoldingText("7 pm");
  EXPECT_FALSE(Convert(b, dt::String, dt::Time, 12));
  EXPECT_EQ(Read<std::int32_t>(b), 0);

  b = HoldingText("2026-01-05 10:30");
  ASSERT_TRUE(Convert(b, dt::String, dt::Timestamp, 17));
  EXPECT_EQ(Read<double>(b), DayNumber(2026, 1, 5) * 86400000.0 + 10.5 * 3600000);
  b = HoldingText("2026-01-05 25:30");
  // The date part is valid, yet hour 25 fails the whole text, and the result falls back to
  // midnight of 1899-12-30 instead of keeping the date.
  EXPECT_FALSE(Convert(b, dt::String, dt::Timestamp, 17));
  EXPECT_EQ(Read<double>(b), 693594 * 86400000.0);

  b = HoldingText("true");
  ASSERT_TRUE(Convert(b, dt::String, dt::Boolean, 5));
  // Text gives 1 for true, unlike a number, which gives 0xFFFF.
  EXPECT_EQ(Read<std::uint16_t>(b), 1);
  b = HoldingText("FaLsE");
  ASSERT_TRUE(Convert(b, dt::String, dt::Boolean, 6));
  EXPECT_EQ(Read<std::uint16_t>(b), 0);
  b = HoldingText("yes");
  EXPECT_FALSE(Convert(b, dt::String, dt::Boolean, 4));
  EXPECT_EQ(Read<std::uint16_t>(b), 0);
}

TEST(ValueConversion, DatesTimesAndTimestampsAsText) {
  // The year is 99 itself and not 1999, so the text needs leading zeros to reach four digits.
  Buffer b = Holding(DayNumber(99, 1, 2));
  ASSERT_TRUE(Convert(b, dt::Date, dt::String, 4, 20));
  EXPECT_EQ(Text(b), "0099-01-02");
  // Days outside 0001-01-01 .. 9999-12-31 have no date text.
  for (std::int32_t day : {0, -5, DayNumber(9999, 12, 31) + 1}) {
    b = Holding(day);
    EXPECT_FALSE(Convert(b, dt::Date, dt::String, 4, 20));
    EXPECT_EQ(Text(b), "");
  }

  b = Holding(std::int32_t{9 * 3600000 + 5 * 60000});
  ASSERT_TRUE(Convert(b, dt::Time, dt::String, 4, 20));
  // Seconds and milliseconds are left out when both are zero.
  EXPECT_EQ(Text(b), "09:05");
  // This is 86399999 ms, the last value that still counts as a time of day.
  b = Holding(std::int32_t{23 * 3600000 + 59 * 60000 + 59000 + 999});
  ASSERT_TRUE(Convert(b, dt::Time, dt::String, 4, 20));
  EXPECT_EQ(Text(b), "23:59:59.999");

  b = Holding(DayNumber(2004, 5, 6) * 86400000.0 + 25689010.0);
  ASSERT_TRUE(Convert(b, dt::Timestamp, dt::String, 8, 30));
  // Ten milliseconds are written as .10 without a leading zero. That matches the text reader,
  // which takes these digits as a plain count of milliseconds.
  EXPECT_EQ(Text(b), "2004-05-06 07:08:09.10");
  b = Holding(DayNumber(2026, 1, 5) * 86400000.0);
  ASSERT_TRUE(Convert(b, dt::Timestamp, dt::String, 8, 30));
  // Midnight is still written out as 00:00, so a timestamp's text does not shrink to a bare date.
  EXPECT_EQ(Text(b), "2026-01-05 00:00");
  // 12345 ms falls on day 0, before the first date; the second stamp is midnight after 9999-12-31;
  // 1e300 is far beyond what a day number can hold.
  for (double stamp : {12345.0, (DayNumber(9999, 12, 31) + 1) * 86400000.0, 1e300}) {
    b = Holding(stamp);
    EXPECT_FALSE(Convert(b, dt::Timestamp, dt::String, 8, 30)) << stamp;
    EXPECT_EQ(Text(b), "");
  }
  // Only a time of day has a time text.
  for (std::int32_t ms : {-1, 86400000}) {
    b = Holding(ms);
    EXPECT_FALSE(Convert(b, dt::Time, dt::String, 4, 20)) << ms;
    EXPECT_EQ(Text(b), "");
  }
}

TEST(ValueConversion, TimeToTimestampTakesTodaysDate) {
  TDateTime today = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 12, today));
  // The clock stands at 18:00 while the converted time is 13:30, so a result that mixed in the
  // clock's time of day would show.
  FixedClock clock(today + 0.75);
  Buffer b = Holding(std::int32_t{13 * 3600000 + 30 * 60000});
  ASSERT_TRUE(Convert(b, dt::Time, dt::Timestamp));
  EXPECT_EQ(Read<double>(b), DayNumber(2026, 12, 12) * 86400000.0 + 13.5 * 3600000);
}

TEST(ValueConversion, FloatTextUsesThePointWhateverTheSystemSeparator) {
  CommaDecimalSeparator comma;
  Buffer b = Holding(1.5);
  ASSERT_TRUE(Convert(b, dt::Float, dt::String, 8, 30));
  EXPECT_EQ(Text(b), "1.5");
  b = HoldingText("-2.25");
  ASSERT_TRUE(Convert(b, dt::String, dt::Float, 10));
  EXPECT_EQ(Read<double>(b), -2.25);
  // The comma is refused although it is the system separator at this moment, because stored text
  // has one format on all systems.
  b = HoldingText("1,5");
  EXPECT_FALSE(Convert(b, dt::String, dt::Float, 10));
  EXPECT_EQ(Read<double>(b), 0.0);
}

TEST(ValueConversion, BcdTextUsesThePointWhateverTheSystemSeparator) {
  CommaDecimalSeparator comma;
  Buffer b = HoldingBcd(-12345000);  // -1234.5
  ASSERT_TRUE(Convert(b, dt::BCD, dt::String, 34, 40));
  EXPECT_EQ(Text(b), "-1234.5");
  b = HoldingText("7.125");
  // The sizes and scale in this call are the 10 bytes allowed for the text, the 34 bytes of a BCD
  // record and the 4 decimals to keep.
  ASSERT_TRUE(Convert(b, dt::String, dt::BCD, 10, 34, 4));
  EXPECT_EQ(CurrencyOf(b), 71250);
  b = HoldingText("7,125");
  EXPECT_FALSE(Convert(b, dt::String, dt::BCD, 10, 34, 4));
  EXPECT_EQ(CurrencyOf(b), 0);
  // The target scale rounds the decimals.
  b = HoldingText("7.125");
  ASSERT_TRUE(Convert(b, dt::String, dt::BCD, 10, 34, 2));
  // 7.125 lies exactly between 7.12 and 7.13. The tie goes to 7.13, which is 71300
  // ten-thousandths; rounding to even would have given 7.12.
  EXPECT_EQ(CurrencyOf(b), 71300);
}

// An amount has four decimals and a range of about 922337203685477 either way, and a number has to
// fit this before it becomes a BCD record. That holds even where the record's digits could take
// more.
TEST(ValueConversion, NumbersToBcdGoThroughCurrency) {
  Buffer b = Holding(1.23456);
  ASSERT_TRUE(Convert(b, dt::Float, dt::BCD, 8, 34, 4));
  // 1.23456 has five decimals, and the nearest amount is 1.2346, so a Float is rounded here and
  // not cut as it is for an integer target.
  EXPECT_EQ(CurrencyOf(b), 12346);
  b = Holding(std::int64_t{1000000000000000});  // 10^15 is beyond the currency range
  EXPECT_FALSE(Convert(b, dt::LargeInt, dt::BCD, 8, 34, 4));
  for (std::size_t i = 0; i < 34; ++i) ASSERT_EQ(b[i], 0);
  // This is the lowest whole number the currency range holds. Multiplied by 10000 it still fits in
  // 64 bits.
  b = Holding(std::int64_t{-922337203685477});
  ASSERT_TRUE(Convert(b, dt::LargeInt, dt::BCD, 8, 34, 0));
  EXPECT_EQ(CurrencyOf(b), -9223372036854770000LL);
  b = Holding(1e15);
  EXPECT_FALSE(Convert(b, dt::Float, dt::BCD, 8, 34, 4));
  b = Holding(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(Convert(b, dt::Float, dt::BCD, 8, 34, 4));
  b = Holding(std::int16_t{-7});
  ASSERT_TRUE(Convert(b, dt::SmallInt, dt::BCD, 2, 34, 2));
  EXPECT_EQ(CurrencyOf(b), -70000);
  b = Holding(std::uint16_t{1});
  ASSERT_TRUE(Convert(b, dt::Boolean, dt::BCD, 2, 34, 4));
  EXPECT_EQ(CurrencyOf(b), 10000);
}

TEST(ValueConversion, BcdToNumbersUsesTheAmount) {
  Buffer b = HoldingBcd(-39999);  // -3.9999
  ASSERT_TRUE(Convert(b, dt::BCD, dt::Integer, 34, 4));
  // The fraction is dropped toward zero; rounding would have given -4.
  EXPECT_EQ(Read<std::int32_t>(b), -3);
  b = HoldingBcd(700000000);  // 70000
  ASSERT_TRUE(Convert(b, dt::BCD, dt::SmallInt, 34, 2));
  // The amount 70000 is cut to its low 16 bits, 70000 - 65536 = 4464, just as an Integer source
  // would be.
  EXPECT_EQ(Read<std::int16_t>(b), 4464);
  b = HoldingBcd(CurrencyMaxValue);
  ASSERT_TRUE(Convert(b, dt::BCD, dt::LargeInt, 34, 8));
  // The largest amount is 922337203685477.5807, and its fraction is dropped.
  EXPECT_EQ(Read<std::int64_t>(b), 922337203685477);
  b = HoldingBcd(15000);
  ASSERT_TRUE(Convert(b, dt::BCD, dt::Float, 34, 8));
  EXPECT_EQ(Read<double>(b), 1.5);
  b = HoldingBcd(1);
  ASSERT_TRUE(Convert(b, dt::BCD, dt::Boolean, 34, 2));
  // One ten-thousandth is true, so the amount is compared with zero before its decimals are cut
  // off.
  EXPECT_EQ(Read<std::uint16_t>(b), 0xFFFF);
  EXPECT_EQ(GetFloatValue(dt::BCD, HoldingBcd(-25000).data()), -2.5L);
  // A malformed record is no number.
  b.fill(0xFF);
  EXPECT_FALSE(Convert(b, dt::BCD, dt::Integer, 34, 4));
}

// The conversion for values stored in columns fails where the plain one
// would keep the low bits of an integer, and agrees with it everywhere else.
TEST(ValueConversion, InRangeConversionRefusesValuesANarrowIntegerCannotHold) {
  struct Case {
    const char* what;
    Buffer value;
    TEngineDataType from;
    TEngineDataType to;
    bool fits;
    std::int64_t expected;
  };
  // The range is checked after truncation, so Float -32768.9 becomes -32768 and fits, and -0.5
  // becomes 0 and fits a Word. SmallInt -1 to Word is refused here, where the plain conversion
  // gives 65535. The text $FFFFFFFF still passes as -1, because its 32 bits fill an Integer
  // exactly.
  const Case cases[] = {
      {"Integer 70000 to SmallInt", Holding(std::int32_t{70000}), dt::Integer, dt::SmallInt, false, 0},
      {"Integer 32767 to SmallInt", Holding(std::int32_t{32767}), dt::Integer, dt::SmallInt, true, 32767},
      {"Integer -32768 to SmallInt", Holding(std::int32_t{-32768}), dt::Integer, dt::SmallInt, true, -32768},
      {"Integer -32769 to SmallInt", Holding(std::int32_t{-32769}), dt::Integer, dt::SmallInt, false, 0},
      {"SmallInt -1 to Word", Holding(std::int16_t{-1}), dt::SmallInt, dt::Word, false, 0},
      {"Word 40000 to SmallInt", Holding(std::uint16_t{40000}), dt::Word, dt::SmallInt, false, 0},
      {"Integer 65535 to Word", Holding(std::int32_t{65535}), dt::Integer, dt::Word, true, 65535},
      {"Integer 65536 to Word", Holding(std::int32_t{65536}), dt::Integer, dt::Word, false, 0},
      {"LargeInt 5e9 to Integer", Holding(std::int64_t{5000000000LL}), dt::LargeInt, dt::Integer, false, 0},
      {"LargeInt min to Integer", Holding(std::int64_t{-2147483648LL}), dt::LargeInt, dt::Integer, true,
       -2147483648LL},
      {"LargeInt 5e9 stays LargeInt", Holding(std::int64_t{5000000000LL}), dt::LargeInt, dt::LargeInt, true,
       5000000000LL},
      {"Float 1e10 to Integer", Holding(1e10), dt::Float, dt::Integer, false, 0},
      {"Float 1e6 to SmallInt", Holding(1e6), dt::Float, dt::SmallInt, false, 0},
      {"Float -32768.9 to SmallInt", Holding(-32768.9), dt::Float, dt::SmallInt, true, -32768},
      {"Float -0.5 to Word", Holding(-0.5), dt::Float, dt::Word, true, 0},
      {"BCD 70000 to SmallInt", HoldingBcd(700000000), dt::BCD, dt::SmallInt, false, 0},
      {"BCD 2147483647.9999 to Integer", HoldingBcd(21474836479999LL), dt::BCD, dt::Integer, true, 2147483647},
      {"BCD 1e12 to Integer", HoldingBcd(10000000000000000LL), dt::BCD, dt::Integer, false, 0},
      {"text 70000 to SmallInt", HoldingText("70000"), dt::String, dt::SmallInt, false, 0},
      {"text -1 to Word", HoldingText("-1"), dt::String, dt::Word, false, 0},
      {"text $FFFFFFFF to Integer", HoldingText("$FFFFFFFF"), dt::String, dt::Integer, true, -1},
      {"Boolean to SmallInt", Holding(std::uint16_t{0xFFFF}), dt::Boolean, dt::SmallInt, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Text needs an explicit size that covers its digits, and a BCD source is given the scale of 4
    // with which its records were built.
    const TValueFormat from = c.from == dt::String ? Format(dt::String, 20)
                                                   : Format(c.from, 0, c.from == dt::BCD ? 4 : 0);
    Buffer b = c.value;
    EXPECT_EQ(ConvertFieldValueInRange(from, Format(c.to), b), c.fits);
    std::int64_t got = 0;
    switch (c.to) {
      case dt::SmallInt: got = Read<std::int16_t>(b); break;
      case dt::Word: got = Read<std::uint16_t>(b); break;
      case dt::Integer: got = Read<std::int32_t>(b); break;
      default: got = Read<std::int64_t>(b); break;
    }
    // A refused value leaves the zero placeholder, not the low bits.
    EXPECT_EQ(got, c.expected);
    if (c.fits) {
      Buffer plain = c.value;
      ASSERT_TRUE(ConvertFieldValue(from, Format(c.to), plain));
      // Only the target's own bytes are compared. What lies behind them may be left over from the
      // source and is not part of the result.
      EXPECT_EQ(std::memcmp(plain.data(), b.data(), GetMaxValueSize(c.to, st::None)), 0);
    }
  }
  // Pairs other than integer targets convert exactly as the plain conversion.
  Buffer b = Holding(std::int32_t{70000});
  ASSERT_TRUE(ConvertFieldValueInRange(Format(dt::Integer), Format(dt::String, 20), b));
  EXPECT_EQ(Text(b), "70000");
  b = Holding(std::int64_t{5000000000LL});
  ASSERT_TRUE(ConvertFieldValueInRange(Format(dt::LargeInt), Format(dt::Float), b));
  EXPECT_EQ(Read<double>(b), 5e9);
}

TEST(ValueConversion, ClampedConversionWithBcd) {
  Buffer target{};
  // The flag is carried from call to call without a reset, so each check also shows that the
  // conversion sets it anew. The second call has to clear what the first one set.
  bool clamped = true;
  // The source pointer leads into a temporary, which lives until the end of the whole call
  // expression. Taking that pointer into a variable first would leave it dangling.
  ConvertValueClamped(dt::BCD, HoldingBcd(-15000).data(), Format(dt::Word), target.data(), clamped);
  EXPECT_EQ(Read<std::uint16_t>(target), 0);
  EXPECT_TRUE(clamped);
  ConvertValueClamped(dt::BCD, HoldingBcd(29999).data(), Format(dt::Integer), target.data(), clamped);
  EXPECT_EQ(Read<std::int32_t>(target), 2);
  // Cutting 2.9999 to 2 loses decimals but does not count as clamping; only a value outside the
  // target's range sets the flag.
  EXPECT_FALSE(clamped);
  ConvertValueClamped(dt::BCD, HoldingBcd(12345).data(), Format(dt::Float), target.data(), clamped);
  EXPECT_EQ(Read<double>(target), 1.2345);
  ConvertValueClamped(dt::Float, Holding(2.71828).data(), Format(dt::BCD, 34, 2), target.data(), clamped);
  // 2.71828 is rounded to two decimals, 2.72, and this too leaves the flag clear.
  EXPECT_EQ(CurrencyOf(target), 27200);
  EXPECT_FALSE(clamped);
  ConvertValueClamped(dt::Integer, Holding(std::int32_t{-3}).data(), Format(dt::BCD, 34, 4), target.data(), clamped);
  EXPECT_EQ(CurrencyOf(target), -30000);
  // Beyond the currency range the end of the range is written.
  ConvertValueClamped(dt::LargeInt, Holding(std::int64_t{1} << 62).data(), Format(dt::BCD, 34, 4), target.data(),
                      clamped);
  EXPECT_EQ(CurrencyOf(target), CurrencyMaxValue);
  EXPECT_TRUE(clamped);
  ConvertValueClamped(dt::Float, Holding(-1e300).data(), Format(dt::BCD, 34, 4), target.data(), clamped);
  EXPECT_EQ(CurrencyOf(target), CurrencyMinValue);
  EXPECT_TRUE(clamped);
}

// A token of the type and size with its value bytes set to Fill.
std::unique_ptr<TExpToken> Token(TEngineDataType type, std::int32_t size, std::uint8_t fill = 0xAB) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->DataType = type;
  token->SetDataSize(size);
  std::memset(token->Value(), fill, static_cast<std::size_t>(size));
  return token;
}

std::string StringValueOf(const TExpToken& token) { return token.GetStringValue(); }

std::int32_t ReadI32(const TExpToken& token) { return ReadI32LE(token.Value()); }

TEST(CastTokenValue, NullSourceMakesTheTargetNullAndZeroed) {
  auto target = Token(dt::Integer, 4);
  auto source = Token(dt::String, 6);
  // The source bytes keep their fill, so a cast that ignored the null flag would have something to
  // convert. The flag alone must decide.
  source->IsNull = true;
  CastTokenValue(*target, *source);
  EXPECT_TRUE(target->IsNull);
  EXPECT_EQ(ReadI32(*target), 0);
}

TEST(CastTokenValue, FailedConversionGivesNull) {
  auto target = Token(dt::Boolean, 2);
  auto source = Token(dt::String, 4);
  source->SetStringValue("yes");
  CastTokenValue(*target, *source);
  EXPECT_TRUE(target->IsNull);
  EXPECT_EQ(target->Value()[0], 0);
  EXPECT_EQ(target->Value()[1], 0);

  // A new target is made because the first one is already null and would pass the check below
  // without a cast.
  target = Token(dt::Integer, 4);
  source->SetStringValue("12x");
  CastTokenValue(*target, *source);
  EXPECT_TRUE(target->IsNull);
  EXPECT_EQ(ReadI32(*target), 0);
}

TEST(CastTokenValue, ConvertsIntoTheTargetTypeAndSize) {
  auto target = Token(dt::Integer, 4);
  auto source = Token(dt::String, 4);
  source->SetStringValue(" 42");
  CastTokenValue(*target, *source);
  EXPECT_FALSE(target->IsNull);
  EXPECT_EQ(ReadI32(*target), 42);
  EXPECT_EQ(target->Size(), 4);

  // A text result is cut to the target's size.
  target = Token(dt::String, 3);
  source = Token(dt::Integer, 4);
  source->SetInt32Value(-12345);
  CastTokenValue(*target, *source);
  EXPECT_FALSE(target->IsNull);
  // Three bytes hold two characters and the terminator, so -12345 becomes -1. The shortened number
  // is not reported as a failure and the target is not null.
  EXPECT_EQ(StringValueOf(*target), "-1");

  // A text longer than any value buffer is cut to 512 characters first.
  target = Token(dt::String, 11);
  source = Token(dt::String, 1);
  // The token was made with one byte and grows with its text, as the 512 characters that come
  // through below show.
  source->SetStringValue(std::string(700, 'k'));
  CastTokenValue(*target, *source);
  EXPECT_EQ(StringValueOf(*target), std::string(10, 'k'));
  // A size of 513 is 512 characters and the terminator, so here the limit on the source is what
  // cuts the text, not the target's size.
  target = Token(dt::String, 513);
  CastTokenValue(*target, *source);
  EXPECT_EQ(StringValueOf(*target), std::string(512, 'k'));
}

TEST(CastTokenValue, BooleanTargetsLeaveAsZeroOrOne) {
  auto target = Token(dt::Boolean, 2);
  auto source = Token(dt::Integer, 4);
  source->SetInt32Value(-9);
  CastTokenValue(*target, *source);
  EXPECT_FALSE(target->IsNull);
  // The plain conversion turns -9 into 0xFFFF, and the cast then reduces it to 1, so a token holds
  // a different true value than a converted field does.
  EXPECT_EQ(ReadU16LE(target->Value()), 1);

  target = Token(dt::Boolean, 2);
  source = Token(dt::String, 5);
  source->SetStringValue("TRUE");
  CastTokenValue(*target, *source);
  EXPECT_EQ(ReadU16LE(target->Value()), 1);

  // From a BLOB the bytes pass unchanged and are then normalised.
  target = Token(dt::Boolean, 2);
  source = Token(dt::Blob, 2, 0x77);
  CastTokenValue(*target, *source);
  EXPECT_EQ(ReadU16LE(target->Value()), 1);
}

TEST(CastTokenValue, BlobSourcesAndTargetsCopyBytes) {
  auto target = Token(dt::String, 4);
  auto source = Token(dt::Blob, 8, 'z');
  CastTokenValue(*target, *source);
  // The blob has no terminator, so the last of the target's 4 bytes is given up for one.
  EXPECT_EQ(StringValueOf(*target), "zzz");

  target = Token(dt::Blob, 2);
  source = Token(dt::String, 6);
  source->SetStringValue("hello");
  CastTokenValue(*target, *source);
  // A Blob target gives up its own size of 2 and takes the source's: five letters and the
  // terminator.
  EXPECT_EQ(target->Size(), 6);
  EXPECT_EQ(StringValueOf(*target), "hello");

  target = Token(dt::Integer, 4);
  source = Token(dt::Blob, 12, 1);
  CastTokenValue(*target, *source);
  // An Integer target also takes the size of a Blob source, so after such a cast its size can
  // differ from the 4 bytes its type suggests.
  EXPECT_EQ(target->Size(), 12);
  EXPECT_EQ(target->Value()[11], 1);
}

TEST(CastTokenValue, TargetLargerThanTheValueBufferIsFilledWithoutOverrun) {
  // Bytes of 2000 take the source's bytes and zeros after them.
  auto target = Token(dt::Bytes, 2000);
  auto source = Token(dt::String, 6);
  source->SetStringValue("hello");
  CastTokenValue(*target, *source);
  EXPECT_FALSE(target->IsNull);
  // Six bytes are compared, so the terminator is checked as part of the copied text.
  EXPECT_EQ(std::memcmp(target->Value(), "hello", 6), 0);
  // The target was filled with 0xAB, so zeros up to its last byte show that the whole tail was
  // written.
  for (int i = 6; i < 2000; ++i) ASSERT_EQ(target->Value()[i], 0) << i;
}

TEST(ValueConversion, BufferSmallerThanEitherValueFails) {
  std::array<std::uint8_t, 4> small{};
  // The first call has room for the source but not for the result, the second the reverse. Both
  // are refused, since one buffer has to hold the two values in turn.
  EXPECT_FALSE(ConvertFieldValue(Format(dt::Integer), Format(dt::LargeInt), small));
  EXPECT_FALSE(ConvertFieldValue(Format(dt::LargeInt), Format(dt::Integer), small));
  // A text result longer than the buffer fails instead of running past it.
  std::array<std::uint8_t, 8> eight{};
  const std::int64_t big = -1234567890123LL;
  std::memcpy(eight.data(), &big, 8);
  // The number needs 14 characters, far more than the 8 bytes given, although the source value
  // fits exactly.
  EXPECT_FALSE(ConvertFieldValue(Format(dt::LargeInt), Format(dt::String, 8), eight));
  // Sizes given smaller than the type's own value do not let a fixed-size
  // value be read or written past the buffer.
  std::array<std::uint8_t, 2> two{'1', 0};
  EXPECT_FALSE(ConvertFieldValue(Format(dt::Integer, 2), Format(dt::SmallInt, 2), two));
  EXPECT_FALSE(ConvertFieldValue(Format(dt::String, 2), Format(dt::Date, 2), two));
  EXPECT_FALSE(ConvertFieldValue(Format(dt::String, 2), Format(dt::Float, 2), two));
  EXPECT_EQ(two[0], '1') << "nothing is written";
  std::array<std::uint8_t, 8> number{5};
  // The format names 8 bytes for a BCD record that takes 34. The type's own size counts, and the
  // untouched first byte shows that the refusal comes before anything is written.
  EXPECT_FALSE(ConvertFieldValue(Format(dt::LargeInt, 8), Format(dt::BCD, 8), number));
  EXPECT_EQ(number[0], 5) << "nothing is written";
}

// Whatever types and sizes a caller names, the conversion stays inside the
// buffer it is given (the sanitizer build watches the exact-size buffers).
TEST(ValueConversion, AnyTypesAndSizesStayInsideTheBuffer) {
  // The fixed seed gives the same sequence of random numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(1212);
  const std::uint16_t sizes[] = {0, 1, 2, 3, 4, 7, 8, 9, 33, 34, 35, 255, 513};
  for (int round = 0; round < 20000; ++round) {
    // The range of 20 also takes in numbers that no named type uses, such as 13, which a caller
    // could still pass.
    const auto from = static_cast<TEngineDataType>(random() % 20);
    const auto to = static_cast<TEngineDataType>(random() % 20);
    const std::uint16_t fromSize = sizes[random() % std::size(sizes)];
    const std::uint16_t toSize = sizes[random() % std::size(sizes)];
    // The buffer is at most two bytes larger than the greater of the two sizes, so an access just
    // past the end leaves the allocation. The 1 keeps it from being empty when both sizes are 0.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>({fromSize, toSize, 1}) + random() % 3);
    // About a quarter of the bytes are forced to be digits, so that random text sometimes reads as
    // a number instead of failing at its first character.
    for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? '0' + random() % 10 : random());
    // The formats are written out instead of using the helper, which would replace a size of 0 by
    // the type's own.
    const bool converted = ConvertFieldValue({.DataType = from, .Size = fromSize, .Scale = static_cast<std::uint8_t>(random() % 6)},
                                             {.DataType = to, .Size = toSize, .Scale = static_cast<std::uint8_t>(random() % 6)},
                                             buffer);
    // A number, date or time written as text keeps its terminator.
    const bool fixedSource = from != dt::String && from != dt::Blob && from != dt::Bytes && from != dt::VarBytes &&
                             GetMaxValueSize(from, st::None) != 0;
    // Text, blob and byte sources are left out because their bytes are copied as they are and may
    // fill the target without a zero.
    if (to == dt::String && converted && fixedSource) {
      EXPECT_NE(std::find(buffer.begin(), buffer.end(), 0), buffer.end()) << int(from);
    }
  }
}

TEST(ValueConversion, ClampedConversionReplacesOutOfRangeNumbersByTheRangeEnd) {
  struct Case {
    TEngineDataType from;
    Buffer value;
    TEngineDataType to;
    std::int64_t expected;
    bool clamped;
  };
  // Float -1.5 to Word is clamped to 0, but SmallInt -1 to Word keeps its bits and gives 65535
  // with the flag clear. An Integer to Boolean gives 1 here and not the 0xFFFF of the plain
  // conversion. NaN has no nearer end of the range, so it becomes 0 and counts as clamped.
  const Case cases[] = {
      {dt::Integer, Holding(std::int32_t{70000}), dt::SmallInt, 32767, true},
      {dt::Integer, Holding(std::int32_t{-70000}), dt::SmallInt, -32768, true},
      {dt::Float, Holding(-1.5), dt::Word, 0, true},
      {dt::Float, Holding(2.9), dt::Integer, 2, false},
      {dt::Float, Holding(-2.9), dt::Integer, -2, false},
      {dt::Float, Holding(3e9), dt::Integer, 2147483647, true},
      {dt::LargeInt, Holding(std::int64_t{-3000000000}), dt::Integer, -2147483648LL, true},
      {dt::LargeInt, Holding(std::int64_t{70000}), dt::Word, 65535, true},
      {dt::Word, Holding(std::uint16_t{40000}), dt::SmallInt, 32767, true},
      {dt::SmallInt, Holding(std::int16_t{-1}), dt::Word, 65535, false},
      {dt::Word, Holding(std::uint16_t{40000}), dt::Integer, 40000, false},
      {dt::SmallInt, Holding(std::int16_t{-4}), dt::LargeInt, -4, false},
      {dt::Boolean, Holding(std::uint16_t{0xFFFF}), dt::Integer, 1, false},
      {dt::Boolean, Holding(std::uint16_t{0}), dt::SmallInt, 0, false},
      {dt::Integer, Holding(std::int32_t{-9}), dt::Boolean, 1, false},
      {dt::LargeInt, Holding(std::int64_t{0}), dt::Boolean, 0, false},
      {dt::Float, Holding(1e300), dt::LargeInt, std::numeric_limits<std::int64_t>::max(), true},
      {dt::Float, Holding(std::numeric_limits<double>::quiet_NaN()), dt::Integer, 0, true},
  };
  for (const Case& c : cases) {
    Buffer target;
    target.fill(0xEE);
    // The flag starts as the opposite of what is expected, so a conversion that failed to set it
    // would be caught in either direction.
    bool clamped = !c.clamped;
    ConvertValueClamped(c.from, c.value.data(), Format(c.to), target.data(), clamped);
    std::int64_t got = 0;
    switch (c.to) {
      case dt::SmallInt: got = Read<std::int16_t>(target); break;
      case dt::Word:
      case dt::Boolean: got = Read<std::uint16_t>(target); break;
      case dt::Integer: got = Read<std::int32_t>(target); break;
      default: got = Read<std::int64_t>(target); break;
    }
    EXPECT_EQ(got, c.expected) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(clamped, c.clamped) << int(c.from) << "->" << int(c.to);
  }
}

TEST(ValueConversion, ClampedConversionOfDatesAndNumbersToFloat) {
  const std::int32_t day = DayNumber(2026, 1, 5);
  Buffer target{};
  bool clamped = true;
  ConvertValueClamped(dt::Timestamp, Holding(day * 86400000.0 + 86399999.7).data(), Format(dt::Date), target.data(),
                      clamped);
  // 86399999.7 ms rounds to a full day, so the date moves on by one, as in the plain conversion,
  // and this does not count as clamping.
  EXPECT_EQ(Read<std::int32_t>(target), day + 1);
  EXPECT_FALSE(clamped);
  ConvertValueClamped(dt::Date, Holding(day).data(), Format(dt::Timestamp), target.data(), clamped);
  EXPECT_EQ(Read<double>(target), day * 86400000.0);
  ConvertValueClamped(dt::LargeInt, Holding(std::int64_t{-12}).data(), Format(dt::Float), target.data(), clamped);
  EXPECT_EQ(Read<double>(target), -12.0);
  EXPECT_FALSE(clamped);
}

// For these pairs only the flag is written, and it is cleared. Nothing in the result tells the
// caller that no value was produced, so the pair has to be checked beforehand.
TEST(ValueConversion, ClampedConversionLeavesOtherPairsUntouched) {
  struct Case {
    TEngineDataType from;
    TEngineDataType to;
  };
  // Equal types are among them, so the clamping conversion does not act as a copy. Boolean to
  // Float is left alone too, although the plain conversion supports it.
  const Case cases[] = {{dt::Integer, dt::Integer}, {dt::String, dt::Integer}, {dt::Date, dt::Integer},
                        {dt::Boolean, dt::Float},   {dt::Time, dt::Timestamp}, {dt::Integer, dt::String}};
  for (const Case& c : cases) {
    Buffer target;
    target.fill(0xEE);
    bool clamped = true;
    Buffer source = Holding(std::int64_t{5});
    ConvertValueClamped(c.from, source.data(), Format(c.to), target.data(), clamped);
    EXPECT_FALSE(clamped);
    for (std::uint8_t byte : target) ASSERT_EQ(byte, 0xEE) << int(c.from) << "->" << int(c.to);
  }
}

TEST(ValueConversion, NumericReadersAndNormalisers) {
  EXPECT_EQ(GetIntegerValue(dt::SmallInt, Holding(std::int16_t{-2}).data()), -2);
  EXPECT_EQ(GetIntegerValue(dt::Word, Holding(std::uint16_t{65535}).data()), 65535);
  // Only the low 32 bits of a LargeInt are returned: 0x1FFFFFFFF has all of them set, which reads
  // as -1.
  EXPECT_EQ(GetIntegerValue(dt::LargeInt, Holding(std::int64_t{0x1FFFFFFFFLL}).data()), -1);
  // A Float is not an integer type for this reader, so 3.0 gives 0 and not 3. The float reader
  // treats a Date the same way below.
  EXPECT_EQ(GetIntegerValue(dt::Float, Holding(3.0).data()), 0);
  EXPECT_EQ(GetFloatValue(dt::Word, Holding(std::uint16_t{65535}).data()), 65535.0L);
  EXPECT_EQ(GetFloatValue(dt::LargeInt, Holding(std::int64_t{-3}).data()), -3.0L);
  EXPECT_EQ(GetFloatValue(dt::Float, Holding(0.5).data()), 0.5L);
  EXPECT_EQ(GetFloatValue(dt::Date, Holding(std::int32_t{9}).data()), 0.0L);

  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  // Only the sign of a comparison is kept, so results of different sizes can be compared with -1,
  // 0 and 1.
  EXPECT_EQ(NormalizeCompareResult(-17), -1);
  EXPECT_EQ(NormalizeCompareResult(0), 0);
  EXPECT_EQ(NormalizeCompareResult(42), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks the conversions that replace a value in a caller's buffer by its other form: text by a
 * stored date, time, timestamp or number, and back. A numeric type code picks the stored form: 2
 * is a 32-bit day count, 10 is 32-bit milliseconds of the day, 11 is a double of milliseconds, 7
 * is a double and 8 is a BCD record. Failure is reported by a false result together with a defined
 * value left in the buffer, so the tests check both. The fixture runs them all under US English
 * format settings.
 */
#include "engine/base/ValueConversions.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/FormatSettings.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Stands in for a record's field buffer. Values go in and out by memcpy, so T must be trivially
// copyable, and the text given to the constructor must fit 256 bytes with its NUL.
struct Buffer {
  alignas(8) char Bytes[256] = {};
  explicit Buffer(const char* text) { std::strcpy(Bytes, text); }
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, Bytes, sizeof value);
    return value;
  }
  template <typename T>
  void Put(T value) {
    std::memcpy(Bytes, &value, sizeof value);
  }
};

class ValueConversions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are copied before they are replaced, because TearDown puts this copy back for
    // the tests that follow.
    saved_ = GetFormatSettings();
    GetFormatSettings() = TFormatSettings::UsEnglish();
  }
  void TearDown() override { GetFormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(ValueConversions, SQLTextToStoredDateTimes) {
  Buffer date("2026-01-05");
  EXPECT_TRUE(SQLTextToDateTimeValue(date.Bytes, 2));
  // 693594 is the stored zero date and 46027 the days from it to 2026-01-05, so 739621 is
  // expected.
  EXPECT_EQ(date.As<std::int32_t>(), 693594 + 46027);
  Buffer time("10:30:07.45");
  EXPECT_TRUE(SQLTextToDateTimeValue(time.Bytes, 10));
  // 10 h is 36000000 ms, 30 min 1800000 and 7 s 7000. The digits after the point count as plain
  // milliseconds: ".45" adds 45, not 450.
  EXPECT_EQ(time.As<std::int32_t>(), 37807045);
  Buffer stamp("2026-01-05 00:00:01");
  EXPECT_TRUE(SQLTextToDateTimeValue(stamp.Bytes, 11));
  // A timestamp is the same day count turned into milliseconds, plus the time of day, here 1000
  // for one second.
  EXPECT_EQ(stamp.As<double>(), (693594.0 + 46027) * 86400000 + 1000);
  Buffer other("anything");
  // Type 1 is none of the date and time types: the call reports success and leaves the text as it
  // was.
  EXPECT_TRUE(SQLTextToDateTimeValue(other.Bytes, 1));
  EXPECT_STREQ(other.Bytes, "anything");
}

TEST_F(ValueConversions, BadTextStoresTheZeroDate) {
  Buffer date("2026-02-30");
  EXPECT_FALSE(SQLTextToDateTimeValue(date.Bytes, 2));
  // The text must not stay behind in the buffer after a failure, since it would then be read as a
  // day count.
  EXPECT_EQ(date.As<std::int32_t>(), 693594);
  Buffer time("7 pm");
  EXPECT_FALSE(SQLTextToDateTimeValue(time.Bytes, 10));
  EXPECT_EQ(time.As<std::int32_t>(), 0);
  Buffer stamp("nonsense");
  EXPECT_FALSE(FormattedTextToDateTimeValue(stamp.Bytes, 11, "M/d/yyyy", "h:mm"));
  EXPECT_EQ(stamp.As<double>(), 693594.0 * 86400000);
}

TEST_F(ValueConversions, UnterminatedTextIsReadUpTo255Characters) {
  Buffer date("");
  // Fills all 256 bytes, so there is no NUL to stop at and the reader has to keep to its own
  // limit.
  std::memset(date.Bytes, '9', sizeof date.Bytes);
  EXPECT_FALSE(SQLTextToDateTimeValue(date.Bytes, 2));
  EXPECT_EQ(date.As<std::int32_t>(), 693594);
}

TEST_F(ValueConversions, MaskTextToStoredDateTimes) {
  Buffer date("1/5/2026");
  EXPECT_TRUE(FormattedTextToDateTimeValue(date.Bytes, 2, "M/d/yyyy", "h:mm AMPM"));
  EXPECT_EQ(date.As<std::int32_t>(), 693594 + 46027);
  Buffer time("1:02 PM");
  // Both masks are passed every time and the type decides which applies: the date mask for type 2
  // above, the time mask for type 10 here.
  EXPECT_TRUE(FormattedTextToDateTimeValue(time.Bytes, 10, "M/d/yyyy", "h:mm AMPM"));
  EXPECT_EQ(time.As<std::int32_t>(), (13 * 60 + 2) * 60000);
}

TEST_F(ValueConversions, StoredDateTimesToMaskText) {
  Buffer date("");
  date.Put<std::int32_t>(693594 + 46027);
  EXPECT_TRUE(DateTimeValueToFormattedText(date.Bytes, 2, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(date.Bytes, "2026-01-05");
  Buffer time("");
  time.Put<std::int32_t>((13 * 60 + 2) * 60000);
  EXPECT_TRUE(DateTimeValueToFormattedText(time.Bytes, 10, "yyyy-mm-dd", "h:mm AMPM"));
  EXPECT_STREQ(time.Bytes, "1:02 PM");
  Buffer stamp("");
  // One hour and 0.4 ms into the day; the part of a millisecond does not show in the text, which
  // ends in .000.
  stamp.Put<double>((693594.0 + 46027) * 86400000 + 3600000.4);
  EXPECT_TRUE(DateTimeValueToFormattedText(stamp.Bytes, 11, "M/d/yyyy", "hh:mm:ss.zzz"));
  // A timestamp is written as the date mask's text, a space and the time mask's text.
  EXPECT_STREQ(stamp.Bytes, "1/5/2026 01:00:00.000");
}

TEST_F(ValueConversions, StoredValuesOutsideTheCalendarGiveEmptyText) {
  Buffer date("");
  // Day 0 lies 693594 days before the zero date, outside what can be shown as a date.
  date.Put<std::int32_t>(0);
  EXPECT_FALSE(DateTimeValueToFormattedText(date.Bytes, 2, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(date.Bytes, "");
  Buffer time("");
  time.Put<std::int32_t>(-5);
  EXPECT_FALSE(DateTimeValueToFormattedText(time.Bytes, 10, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(time.Bytes, "");
  Buffer stamp("");
  stamp.Put<double>(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(DateTimeValueToFormattedText(stamp.Bytes, 11, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(stamp.Bytes, "");
}

TEST_F(ValueConversions, NumbersBothWays) {
  Buffer number("2;5");
  EXPECT_TRUE(FormattedTextToNumberValue(number.Bytes, 7, 0, ';'));
  EXPECT_EQ(number.As<double>(), 2.5);
  // Works on the double that the call before stored in the same buffer, so the text makes a full
  // round trip.
  EXPECT_TRUE(NumberValueToFormattedText(number.Bytes, 7, ';'));
  EXPECT_STREQ(number.Bytes, "2;5");

  Buffer money("123,456");
  // With 2 places 123.456 is rounded to 123.46, not cut to 123.45. As currency, which counts
  // ten-thousandths, that is 1234600.
  EXPECT_TRUE(FormattedTextToNumberValue(money.Bytes, 8, 2, ','));
  TStoredBCD bcd;
  bcd.LoadFrom(money.Bytes);
  EXPECT_EQ(bcd.Precision(), 32);
  EXPECT_EQ(bcd.Places(), 2);
  EXPECT_EQ(StoredBCDToCurr(bcd), 1234600);
  EXPECT_TRUE(NumberValueToFormattedText(money.Bytes, 8, ','));
  EXPECT_STREQ(money.Bytes, "123,46");
}

TEST_F(ValueConversions, BadNumbersStoreZero) {
  Buffer number("1.5x");
  EXPECT_FALSE(FormattedTextToNumberValue(number.Bytes, 7, 0, '.'));
  EXPECT_EQ(number.As<double>(), 0.0);
  // Well-formed as a number, yet refused; the buffer then holds a BCD record that reads as zero.
  Buffer money("1e30");
  EXPECT_FALSE(FormattedTextToNumberValue(money.Bytes, 8, 2, '.'));
  TStoredBCD bcd;
  bcd.LoadFrom(money.Bytes);
  EXPECT_EQ(StoredBCDToCurr(bcd), 0);
  Buffer badScale("1.5");
  EXPECT_FALSE(FormattedTextToNumberValue(badScale.Bytes, 8, 200, '.'));
  bcd.LoadFrom(badScale.Bytes);
  // A scale of 200 is refused although the text is good, and the record left behind has precision
  // 0.
  EXPECT_EQ(bcd.Precision(), 0);
  Buffer garbage("");
  // Bytes that form no valid BCD record must give false and empty text, not an exception.
  std::memset(garbage.Bytes, 0xFF, 34);
  EXPECT_FALSE(NumberValueToFormattedText(garbage.Bytes, 8, '.'));
  EXPECT_STREQ(garbage.Bytes, "");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

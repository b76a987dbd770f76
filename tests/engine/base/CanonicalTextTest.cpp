/*
 * Checks the fixed SQL text forms of times, dates, timestamps, booleans and numbers in both
 * directions. Expected values are built with the Time and Date helpers, whose results add up to a
 * timestamp because a date counts whole days and a time is a fraction of one. Refused texts go
 * through ConvertMessage, which turns the reader's exception into a string, so the exact wording
 * of each message is part of what is kept.
 */
#include "engine/base/CanonicalText.h"

#include <limits>

#include <gtest/gtest.h>

#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// A failed encoding is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value.
TDateTime Time(int h, int n, int s, int ms) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, value));
  return value;
}

TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, value));
  return value;
}

// Takes a plain function pointer, so callers pass lambdas without captures that drop the reader's
// result. A reader that accepts a bad text yields "no error", which then fails the comparison.
std::string ConvertMessage(void (*reader)(const std::string&), const std::string& text) {
  try {
    reader(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST(CanonicalText, TimeText) {
  struct Case {
    TDateTime Value;
    const char* TwentyFour;
    const char* Twelve;
  };
  // Seconds are left out only when they and the milliseconds are zero. The digits after the point
  // count milliseconds and are not padded: 45 ms is written .45, not .045. On the twelve-hour
  // clock hours 0 and 12 both show as 12.
  const Case cases[] = {
      {Time(9, 5, 0, 0), "09:05", "09:05 AM"},
      {Time(13, 0, 7, 45), "13:00:07.45", "01:00:07.45 PM"},
      {Time(0, 30, 0, 0), "00:30", "12:30 AM"},
      {Time(12, 0, 0, 0), "12:00", "12:00 PM"},
      {Time(23, 59, 59, 999), "23:59:59.999", "11:59:59.999 PM"},
      // Milliseconds bring the seconds with them, so the value reads back.
      {Time(10, 30, 0, 500), "10:30:00.500", "10:30:00.500 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToSQLText(true, c.Value), c.TwentyFour);
    EXPECT_EQ(TimeToSQLText(false, c.Value), c.Twelve);
  }
}

TEST(CanonicalText, EveryTimeOfDayReadsBackUnchanged) {
  // The step shares no factor with 1000, so the samples pass through every millisecond value from
  // 0 to 999.
  for (int ms = 0; ms < MSecsPerDay; ms += 7777) {
    const TDateTime value = static_cast<double>(ms) / MSecsPerDay;
    for (bool twentyFour : {true, false}) {
      TTimeStamp stamp;
      ASSERT_TRUE(TryDateTimeToTimeStamp(SQLTextToTime(TimeToSQLText(twentyFour, value)), stamp));
      EXPECT_EQ(stamp.Time, ms) << TimeToSQLText(twentyFour, value);
    }
  }
}

TEST(CanonicalText, DateAndTimestampText) {
  EXPECT_EQ(DateToSQLText(Date(2026, 1, 5)), "2026-01-05");
  EXPECT_EQ(DateToSQLText(Date(99, 12, 31)), "0099-12-31");
  EXPECT_EQ(DateTimeToSQLText(true, Date(2026, 1, 5)), "2026-01-05 00:00");
  EXPECT_EQ(DateTimeToSQLText(false, Date(2026, 1, 5) + Time(13, 0, 7, 45)), "2026-01-05 01:00:07.45 PM");
  EXPECT_EQ(DateToSQLText(std::numeric_limits<double>::quiet_NaN()), "0000-00-00");
}

TEST(CanonicalText, ReadingDates) {
  EXPECT_EQ(SQLTextToDate("2026-1-5"), Date(2026, 1, 5));
  EXPECT_EQ(SQLTextToDate("0099-1-2"), Date(99, 1, 2));
  // The year of eleven digits does not fit a 32-bit integer and must give the same message instead
  // of wrapping. Unlike a time, a date may not have spaces around it.
  for (const char* bad : {"2026-02-30", "2026/01/05", "2026-01", "", "-1-1", "2026-x-1", "2026-01-05 ", "0-1-1",
                          "99999999999-1-1"}) {
    EXPECT_EQ(ConvertMessage([](const std::string& t) { SQLTextToDate(t); }, bad),
              std::string("'") + bad + "' is not a valid date");
  }
}

TEST(CanonicalText, ReadingTimes) {
  EXPECT_EQ(SQLTextToTime("10:30:07.45"), Time(10, 30, 7, 45));
  EXPECT_EQ(SQLTextToTime("12:15 am"), Time(0, 15, 0, 0));
  EXPECT_EQ(SQLTextToTime("12:15 PM"), Time(12, 15, 0, 0));
  EXPECT_EQ(SQLTextToTime("1:02 pm"), Time(13, 2, 0, 0));
  EXPECT_EQ(SQLTextToTime("  7:05  "), Time(7, 5, 0, 0));
  for (const char* bad : {"7 pm", "", "24:00", "1:60", "13:00 PM", "10:30:07.", "10:30:07.1000", "a:b", "10::"}) {
    EXPECT_EQ(ConvertMessage([](const std::string& t) { SQLTextToTime(t); }, bad),
              std::string("'") + bad + "' is not a valid time");
  }
}

TEST(CanonicalText, ReadingTimestamps) {
  EXPECT_EQ(SQLTextToDateTime("2026-01-05 10:30"), Date(2026, 1, 5) + Time(10, 30, 0, 0));
  // Either half may stand alone: a time falls on day zero, a date at midnight.
  EXPECT_EQ(SQLTextToDateTime("10:30"), Time(10, 30, 0, 0));
  EXPECT_EQ(SQLTextToDateTime("2026-01-05"), Date(2026, 1, 5));
  // A day before 1899-12-30 keeps its time of day.
  const TDateTime early = SQLTextToDateTime("1800-01-01 18:00");
  int y, m, d, h, n, s, ms;
  DecodeDate(early, y, m, d);
  DecodeTime(early, h, n, s, ms);
  // Days before day zero are negative and the time is the size of the fraction, so this is
  // -36522.75. Adding the time instead would give -36521.25, which is 06:00 on January 2.
  EXPECT_EQ(y, 1800);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(DateTimeToSQLText(true, early), "1800-01-01 18:00");
  for (const char* bad : {"2026-01-05 25:00", "2026-13-05 10:00", "x", "10:xx", ""}) {
    EXPECT_EQ(ConvertMessage([](const std::string& t) { SQLTextToDateTime(t); }, bad),
              std::string("'") + bad + "' is not a valid date and time");
  }
}

TEST(CanonicalText, Booleans) {
  EXPECT_EQ(BooleanToSQLText(true), "True");
  EXPECT_EQ(BooleanToSQLText(false), "False");
  EXPECT_TRUE(SQLTextToBoolean("TrUe"));
  EXPECT_FALSE(SQLTextToBoolean("false"));
  EXPECT_EQ(ConvertMessage([](const std::string& t) { SQLTextToBoolean(t); }, " TRUE"),
            "' TRUE' is not a valid boolean");
  EXPECT_FALSE(IsValidSQLBooleanText("TRUE "));
  EXPECT_FALSE(IsValidSQLBooleanText("1"));
}

TEST(CanonicalText, NumbersUseAPointWhateverTheSystemSeparator) {
  const TFormatSettings saved = GetFormatSettings();
  // These settings are shared, so the saved copy must go back before the test ends, or later tests
  // would run with a comma.
  GetFormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToSQLText(1.5), "1.5");
  EXPECT_EQ(SQLTextToFloat("1.5"), 1.5);
  EXPECT_EQ(ConvertMessage([](const std::string& t) { SQLTextToFloat(t); }, "1,5"),
            "'1,5' is not a valid floating point value");
  EXPECT_EQ(CurrToSQLText(-1234500), "-123.45");
  EXPECT_EQ(SQLTextToCurr("123.45"), 1234500);
  EXPECT_FALSE(IsValidSQLCurrText("1,5"));
  GetFormatSettings() = saved;
  // The sum is not exactly 0.3, and it reads back equal only if the text carries 17 significant
  // digits.
  EXPECT_EQ(SQLTextToFloat(FloatToSQLText(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(CanonicalText, ValidityTests) {
  EXPECT_TRUE(IsValidSQLDateText("2026-01-05"));
  EXPECT_FALSE(IsValidSQLDateText("2026-02-30"));
  EXPECT_TRUE(IsValidSQLTimeText("12:15 am"));
  EXPECT_FALSE(IsValidSQLTimeText("7 pm"));
  EXPECT_TRUE(IsValidSQLDateTimeText("2026-01-05 10:30"));
  EXPECT_FALSE(IsValidSQLDateTimeText("2026-01-05 10"));
  EXPECT_TRUE(IsValidSQLFloatText("-1.5e3"));
  EXPECT_FALSE(IsValidSQLFloatText("1.5.3"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

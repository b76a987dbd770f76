/*
 * Checks date-time values, which are doubles whose whole part counts days from 1899-12-30 and
 * whose fraction is the time of day. They are converted to calendar parts, to a day number with
 * milliseconds and to one millisecond count, then compared with fixed numbers or taken back again.
 * Bad input shows in the return value of the Try functions, while DecodeDate gives zeros. The last
 * test replaces the shared clock and must restore it.
 */
#include "engine/base/DateTime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, value)) << y << "-" << m << "-" << d;
  return value;
}

TEST(DateTime, DayNumbersCountFromYearOne) {
  TTimeStamp stamp;
  // 1899-12-30 is the value 0, so its day number, 693594, is the offset between the two ways of
  // counting.
  ASSERT_TRUE(TryDateTimeToTimeStamp(Date(1899, 12, 30), stamp));
  EXPECT_EQ(stamp.Date, 693594);
  ASSERT_TRUE(TryDateTimeToTimeStamp(Date(1, 1, 1), stamp));
  EXPECT_EQ(stamp.Date, 1);
  ASSERT_TRUE(TryDateTimeToTimeStamp(Date(9999, 12, 31), stamp));
  EXPECT_EQ(stamp.Date, MaxDayNumber);
  EXPECT_EQ(Date(2026, 1, 5), 46027.0);
}

TEST(DateTime, EncodeRefusesImpossibleParts) {
  // 7 is a marker that shows whether a refused call writes to its output. The leap-day call below
  // succeeds and overwrites it, so it is set again.
  TDateTime value = 7;
  EXPECT_FALSE(TryEncodeDate(2026, 2, 29, value));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, value));
  value = 7;
  // 1900 divides by 100 but not by 400, so it has no February 29.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(2026, 13, 1, value));
  EXPECT_FALSE(TryEncodeDate(2026, 4, 31, value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, value));
}

TEST(DateTime, RoundTripsDatesAcrossTheWholeRange) {
  // Takes in both ends of the range, leap years such as 4, 2000 and 2024, and the century years
  // 100 and 1900, which are not leap years.
  for (int year : {1, 4, 99, 100, 1582, 1899, 1900, 2000, 2024, 2026, 9999}) {
    for (int month : {1, 2, 3, 12}) {
      const int last = DaysInMonth(year, month);
      for (int day : {1, last}) {
        int y, m, d;
        DecodeDate(Date(year, month, day), y, m, d);
        EXPECT_EQ(y, year);
        EXPECT_EQ(m, month);
        EXPECT_EQ(d, day);
      }
    }
  }
}

TEST(DateTime, NegativeValuesKeepTheTimeInTheFraction) {
  TDateTime time = 0;
  ASSERT_TRUE(TryEncodeTime(6, 0, 0, 0, time));
  const TDateTime value = ComposeDateTime(Date(1899, 12, 29), time);
  // December 29 is -1 and six hours are 0.25. Below zero the time is added away from zero, giving
  // -1.25 and not -0.75.
  EXPECT_EQ(value, -1.25);
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
}

TEST(DateTime, MillisecondsRoundingCarriesIntoTheNextDay) {
  TTimeStamp stamp;
  // About 86 nanoseconds before midnight, which rounds to a full 86400000 ms. That must become
  // time 0 of the next day, not an out-of-range time.
  ASSERT_TRUE(TryDateTimeToTimeStamp(1.0 - 1e-12, stamp));
  EXPECT_EQ(stamp.Date, DateDelta + 1);
  EXPECT_EQ(stamp.Time, 0);
  // Before 1899-12-30 the day sits in the integer part and the time in the
  // fraction's absolute value: the carry still goes to the following day.
  ASSERT_TRUE(TryDateTimeToTimeStamp(-1.9999999999, stamp));  // 1899-12-29 23:59:59.99999
  EXPECT_EQ(stamp.Date, DateDelta);
  EXPECT_EQ(stamp.Time, 0);
  ASSERT_TRUE(TryDateTimeToTimeStamp(-0.9999999999, stamp));  // 1899-12-30 23:59:59.99999
  EXPECT_EQ(stamp.Date, DateDelta + 1);
  EXPECT_EQ(stamp.Time, 0);
}

TEST(DateTime, OutOfRangeValuesDecodeToZeroWithoutFailing) {
  // Starting from 1 shows that the first bad value really writes the zeros. -693594 would be day
  // number 0, just before the first valid day, and 3e6 lies past the end of year 9999.
  int y = 1, m = 1, d = 1;
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                     -1e300, -693594.0, 3e6}) {
    DecodeDate(bad, y, m, d);
    EXPECT_EQ(y, 0) << bad;
    EXPECT_EQ(m, 0);
    EXPECT_EQ(d, 0);
  }
  TTimeStamp stamp;
  EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, stamp));
  double ms = 0;
  EXPECT_FALSE(TryDateTimeToTimeStampMs(std::numeric_limits<double>::quiet_NaN(), ms));
  TDateTime value = 0;
  EXPECT_FALSE(TryTimeStampMsToDateTime(1e300, value));
}

TEST(DateTime, StoredTimestampIsDayNumberTimesMsPerDayPlusMs) {
  TDateTime time = 0;
  ASSERT_TRUE(TryEncodeTime(10, 30, 7, 45, time));
  const TDateTime value = ComposeDateTime(Date(2026, 1, 5), time);
  double ms = 0;
  ASSERT_TRUE(TryDateTimeToTimeStampMs(value, ms));
  // 10:30:07.045 is 36000000 + 1800000 + 7000 + 45 = 37807045 ms. The total stays well below 2^53,
  // so a double holds it exactly and can be compared for equality.
  EXPECT_EQ(ms, (693594.0 + 46027.0) * 86400000.0 + 37807045.0);
  TDateTime back = 0;
  ASSERT_TRUE(TryTimeStampMsToDateTime(ms, back));
  TTimeStamp stamp;
  // Compares day and milliseconds instead of the doubles, as the fraction of a day may differ in
  // its last bits.
  ASSERT_TRUE(TryDateTimeToTimeStamp(back, stamp));
  EXPECT_EQ(stamp.Date, 693594 + 46027);
  EXPECT_EQ(stamp.Time, 37807045);
}

TEST(DateTime, ClockIsInjectable) {
  // 46027.5 is noon on 2026-01-05.
  SetDateTimeClock([] { return 46027.5; });
  EXPECT_EQ(GetCurrentDateTime(), 46027.5);
  EXPECT_EQ(GetCurrentYear(), 2026);
  // Null brings back the real clock, which the next check and later tests rely on.
  SetDateTimeClock(nullptr);
  EXPECT_GE(GetCurrentYear(), 2024);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks calendar arithmetic on date values, the splitting of millisecond counts into parts, and
 * the SQL words for plans and data types. The date tests build their inputs through one encoding
 * helper, then compare weekdays, days of the year and ISO weeks with known calendar facts. The
 * other tests run mostly from fixed values or tables, including out-of-range codes. The tests
 * share no state and can run in any order.
 */
#include "engine/expr/DateParts.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/expr/SQLNames.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// A date that cannot be encoded is reported but does not stop the test, so follow-on failures may
// come from here.
TDateTime Date(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value)) << year << "-" << month << "-" << day;
  return value;
}

TEST(DateParts, DayOfWeekAndOfYear) {
  EXPECT_EQ(ISODayOfWeek(Date(2026, 12, 13)), 7) << "a Sunday";
  EXPECT_EQ(ISODayOfWeek(Date(2026, 12, 14)), 1) << "a Monday";
  EXPECT_EQ(ISODayOfWeek(Date(2026, 12, 14) + 0.75), 1) << "the time of day does not count";
  // Before day zero, 1899-12-30, the fraction still counts forward from midnight: -1.25 is day -1
  // at 06:00. Rounding down would give day -2, a Thursday.
  EXPECT_EQ(ISODayOfWeek(Date(1899, 12, 29) - 0.25), 5) << "1899-12-29 at 06:00 was a Friday";
  EXPECT_EQ(ISODayOfWeek(Date(1, 1, 1)), 1);
  EXPECT_EQ(DayOfTheYear(Date(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(Date(2023, 12, 31)), 365);
  EXPECT_EQ(DayOfTheYear(Date(2024, 1, 1)), 1);
  // 1800 was no leap year, so March 1 is day 31 + 28 + 1 = 60.
  EXPECT_EQ(DayOfTheYear(Date(1800, 3, 1)), 60);
  // Values that are no date give 0, which is no valid weekday or week number.
  EXPECT_EQ(ISODayOfWeek(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(ISOWeekNumber(1e300), 0);
}

TEST(DateParts, IsoWeeks) {
  // Week one is the week, Monday first, that holds January 4, so it may start in the previous
  // December.
  EXPECT_EQ(ISOWeekOneStart(2009), Date(2008, 12, 29));
  EXPECT_EQ(ISOWeekOneStart(2026), Date(2025, 12, 29));
  EXPECT_EQ(ISOWeekOneStart(2021), Date(2021, 1, 4));
  EXPECT_EQ(ISOWeekNumber(Date(2008, 12, 29)), 1);
  // January 1, 2010 was a Friday and still belongs to the last week of 2009.
  EXPECT_EQ(ISOWeekNumber(Date(2010, 1, 1)), 53);
  EXPECT_EQ(ISOWeekNumber(Date(2026, 12, 12)), 50);
  for (int year = 1990; year <= 2040; ++year) {
    EXPECT_EQ(ISOWeekNumber(Date(year, 1, 4)), 1) << year;
    const int last = ISOWeekNumber(Date(year, 12, 28));
    EXPECT_TRUE(last == 52 || last == 53) << year;
    // Adding 7 less the weekday reaches the Sunday of the same week, which must keep its number
    // even when it falls in January.
    EXPECT_EQ(ISOWeekNumber(Date(year, 12, 28) + 7 - ISODayOfWeek(Date(year, 12, 28))), last) << year;
  }
  EXPECT_EQ(ISOWeekNumber(Date(1, 1, 1)), 1);
  EXPECT_EQ(ISOWeekNumber(Date(9999, 12, 31)), 52);
}

TEST(DateParts, MillisecondParts) {
  // Each part is what remains after the larger ones, with a year fixed at 365 days: 90061001 is
  // one day, hour, minute, second and millisecond. Negative counts give parts that are negative or
  // zero.
  struct Case {
    std::int64_t ms;
    std::int32_t years, days, hours, minutes, seconds, msecs;
  };
  const Case cases[] = {
      {31535999999LL, 0, 364, 23, 59, 59, 999},
      {31536000000LL, 1, 0, 0, 0, 0, 0},
      {90061001LL, 0, 1, 1, 1, 1, 1},
      {-1, 0, 0, 0, 0, 0, -1},
      {-90061001LL, 0, -1, -1, -1, -1, -1},
      {std::numeric_limits<std::int64_t>::max(), 292471208, 247, 7, 12, 55, 807},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YearsFromMSecs(c.ms), c.years) << c.ms;
    EXPECT_EQ(DaysFromMSecs(c.ms), c.days) << c.ms;
    EXPECT_EQ(HoursFromMSecs(c.ms), c.hours) << c.ms;
    EXPECT_EQ(MinsFromMSecs(c.ms), c.minutes) << c.ms;
    EXPECT_EQ(SecsFromMSecs(c.ms), c.seconds) << c.ms;
    EXPECT_EQ(MSecsFromMSecs(c.ms), c.msecs) << c.ms;
  }
}

TEST(SQLNames, PlanWords) {
  EXPECT_EQ(OptimizeLevelToStr(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(2), "OPTIMIZED");
  EXPECT_EQ(OptimizeLevelToStr(3), "");
  EXPECT_EQ(JoinTypeToStr(0), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeToStr(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeToStr(3), "");
  EXPECT_EQ(SetOperationToStr(0), "");
  EXPECT_EQ(SetOperationToStr(2), "UNION ALL");
  EXPECT_EQ(SetOperationToStr(6), "EXCEPT ALL");
}

TEST(SQLNames, DataTypeNames) {
  // The size of a String is one more than the length in its name: 31 gives VARCHAR(30). Byte types
  // print their size unchanged. For 65537 the length 65536 no longer fits 16 bits and prints as 0.
  struct Case {
    TEngineDataType type;
    TEngineSubType subType;
    std::int32_t size;
    std::uint8_t scale;
    const char* name;
  };
  const Case cases[] = {
      {dt::String, st::FixedChar, 31, 0, "CHAR(30)"},   {dt::String, st::None, 31, 0, "VARCHAR(30)"},
      {dt::String, st::WideString, 21, 0, "WIDECHAR(20)"}, {dt::String, st::Guid, 39, 0, "GUID"},
      {dt::BCD, st::None, 34, 2, "DECIMAL(0,2)"},       {dt::Blob, st::Memo, 8, 0, "MEMO"},
      {dt::Blob, st::Graphic, 8, 0, "GRAPHIC"},         {dt::Blob, st::None, 8, 0, "BLOB"},
      {dt::Integer, st::AutoInc, 4, 0, "AUTOINC"},      {dt::Integer, st::None, 4, 0, "INTEGER"},
      {dt::Float, st::Money, 8, 0, "MONEY"},            {dt::Float, st::None, 8, 0, "FLOAT"},
      {dt::Bytes, st::None, 16, 0, "BYTES(16)"},        {dt::VarBytes, st::None, 512, 0, "VARBYTES(512)"},
      {dt::Date, st::None, 4, 0, "DATE"},               {dt::Time, st::None, 4, 0, "TIME"},
      {dt::Timestamp, st::None, 8, 0, "TIMESTAMP"},     {dt::Boolean, st::None, 2, 0, "BOOLEAN"},
      {dt::SmallInt, st::None, 2, 0, "SMALLINT"},       {dt::Word, st::None, 2, 0, "WORD"},
      {dt::LargeInt, st::None, 8, 0, "LARGEINT"},       {13, st::None, 4, 0, ""},
      {dt::String, st::None, 65537, 0, "VARCHAR(0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataTypeToSQLName(c.type, c.subType, c.size, c.scale), c.name) << c.name;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

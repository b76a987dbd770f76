/*
 * Checks the conversion between Unix time and packed DOS date stamps in both directions. One
 * helper builds the Unix time from local calendar fields and the other packs the same fields by
 * hand, so expected values hold in whatever time zone the test runs.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "engine/base/DosDateTime.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// With tm_isdst at -1, mktime works out daylight saving itself; a fixed 0 could shift summer dates
// by an hour.
std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The date fills the high 16 bits and the time the low 16. 2021-03-04 05:06:08 gives 41, 3, 4
// (0x5264) and 5, 6, 4 (0x28C4).
std::uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16) |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(DosDateTimeTest, PacksLocalTimeInTwoSecondSteps) {
  EXPECT_EQ(UnixToDosDateTime(Local(2021, 3, 4, 5, 6, 8)), Stamp(2021, 3, 4, 5, 6, 8));
  EXPECT_EQ(UnixToDosDateTime(Local(2021, 3, 4, 5, 6, 9)), Stamp(2021, 3, 4, 5, 6, 8));
  EXPECT_EQ(UnixToDosDateTime(Local(2099, 12, 31, 23, 59, 59)), Stamp(2099, 12, 31, 23, 59, 58));
  // Outside the years a stamp can hold.
  EXPECT_EQ(UnixToDosDateTime(Local(1975, 6, 1, 0, 0, 0)), Stamp(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTimeTest, UnpacksValidStampsOnly) {
  EXPECT_EQ(DosDateTimeToUnix(Stamp(2021, 3, 4, 5, 6, 8)), Local(2021, 3, 4, 5, 6, 8));
  // From 2044 on the year sets the top bit of the stamp, so it must be handled as unsigned.
  EXPECT_EQ(DosDateTimeToUnix(Stamp(2050, 7, 1, 0, 0, 0)), Local(2050, 7, 1, 0, 0, 0));
  EXPECT_FALSE(DosDateTimeToUnix(0).has_value());                          // day 0, month 0
  EXPECT_FALSE(DosDateTimeToUnix(Stamp(2021, 13, 1, 0, 0, 0)).has_value());
  // Hour 24 fits the five-bit field but is no valid hour.
  EXPECT_FALSE(DosDateTimeToUnix(Stamp(2021, 1, 1, 24, 0, 0)).has_value());
  EXPECT_FALSE(DosDateTimeToUnix(0xFFFFFFFFu).has_value());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

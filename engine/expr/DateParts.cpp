/*
 * Turns date-time values into calendar numbers and splits millisecond counts into years down to
 * milliseconds. The functions that take a date answer 0 when it is no date, then work on its
 * whole-day count. Finding the year of a day and the start of ISO week 1 both rest on the formula
 * for 1 January. No state is kept between calls.
 */
#include "engine/expr/DateParts.h"

#include <cmath>

namespace tarn {

namespace {

constexpr std::int64_t kMSecsPerYear = 31536000000LL;
constexpr std::int64_t kMSecsPerDay = 86400000LL;
constexpr std::int64_t kMSecsPerHour = 3600000LL;
constexpr std::int64_t kMSecsPerMinute = 60000LL;
constexpr std::int64_t kMSecsPerSecond = 1000LL;
// Dates far beyond the calendar's 0001-9999 are not dates at all.
constexpr double kDayLimit = 5000000.0;

// Also keeps NaN, infinities and huge values away from the cast to a 64-bit integer.
bool IsDate(TDateTime date) { return std::isfinite(date) && std::fabs(date) < kDayLimit; }

// The whole-day part as a day count since 1899-12-30.
std::int64_t WholeDay(TDateTime date) { return static_cast<std::int64_t>(std::trunc(date)); }

// For positive b the result is 0 to b - 1 even for negative a: FloorMod(-1, 7) is 6, where % alone
// gives -1.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return ((a % b) + b) % b; }

// Days from 1899-12-30 to 1 January of a proleptic Gregorian year; any year.
std::int64_t JanuaryFirst(std::int64_t year) {
  const std::int64_t y = year - 1;  // 1 January counts from the March-based year before
  // Rounds down for negative y too, so yearOfEra stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = 306;  // 1 January is day 306 of a year starting in March
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970, era is 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  const std::int64_t daysSince1970 = era * 146097 + dayOfEra - 719468;
  return daysSince1970 + 25569;  // 1970-01-01 is day 25,569 after 1899-12-30
}

int IsoDay(std::int64_t day) {
  // 1899-12-30 was a Saturday (6).
  return static_cast<int>(FloorMod(day + 5, 7)) + 1;
}

// Day 1 is first estimated as 1900, whose 1 January is day 2, so the first loop steps back to
// 1899.
std::int64_t YearOf(std::int64_t day) {
  // Start from an estimate and correct it by the first days of the years.
  std::int64_t year = 1900 + static_cast<std::int64_t>(std::floor(static_cast<double>(day) / 365.2425));
  while (JanuaryFirst(year) > day) --year;
  while (JanuaryFirst(year + 1) <= day) ++year;
  return year;
}

std::int64_t WeekOneStart(std::int64_t year) {
  std::int64_t day = JanuaryFirst(year);
  while (IsoDay(day) != 1) ++day;
  // Week 1 is the one holding 4 January. If 1 January is a Wednesday, the first Monday is the 6th,
  // so week 1 began on 30 December.
  if (day > JanuaryFirst(year) + 3) day -= 7;
  return day;
}

}  // namespace

int ISODayOfWeek(TDateTime date) { return IsDate(date) ? IsoDay(WholeDay(date)) : 0; }

int DayOfTheYear(TDateTime date) {
  if (!IsDate(date)) return 0;
  const std::int64_t day = WholeDay(date);
  return static_cast<int>(day - JanuaryFirst(YearOf(day)) + 1);
}

TDateTime ISOWeekOneStart(int year) { return static_cast<TDateTime>(WeekOneStart(year)); }

int ISOWeekNumber(TDateTime date) {
  if (!IsDate(date)) return 0;
  const std::int64_t day = WholeDay(date);
  const std::int64_t year = YearOf(day);
  // Early January can belong to the previous year's last week, and late December to the next
  // year's week 1.
  std::int64_t start = WeekOneStart(year - 1);
  if (day >= WeekOneStart(year + 1)) {
    start = WeekOneStart(year + 1);
  } else if (day >= WeekOneStart(year)) {
    start = WeekOneStart(year);
  }
  // Counts from 1, so days 1 to 7 give week 1 and day 8 gives week 2.
  const auto e = static_cast<std::uint16_t>(day - start + 1);
  return e % 7 == 0 ? e / 7 : e / 7 + 1;
}

std::int32_t YearsFromMSecs(std::int64_t ms) { return static_cast<std::int32_t>(ms / kMSecsPerYear); }

std::int32_t DaysFromMSecs(std::int64_t ms) {
  return static_cast<std::int32_t>((ms - YearsFromMSecs(ms) * kMSecsPerYear) / kMSecsPerDay);
}

std::int32_t HoursFromMSecs(std::int64_t ms) {
  const std::int64_t rest = ms - YearsFromMSecs(ms) * kMSecsPerYear - DaysFromMSecs(ms) * kMSecsPerDay;
  return static_cast<std::int32_t>(rest / kMSecsPerHour);
}

std::int32_t MinsFromMSecs(std::int64_t ms) {
  const std::int64_t rest = ms - YearsFromMSecs(ms) * kMSecsPerYear - DaysFromMSecs(ms) * kMSecsPerDay -
                            HoursFromMSecs(ms) * kMSecsPerHour;
  return static_cast<std::int32_t>(rest / kMSecsPerMinute);
}

std::int32_t SecsFromMSecs(std::int64_t ms) {
  const std::int64_t rest = ms - YearsFromMSecs(ms) * kMSecsPerYear - DaysFromMSecs(ms) * kMSecsPerDay -
                            HoursFromMSecs(ms) * kMSecsPerHour - MinsFromMSecs(ms) * kMSecsPerMinute;
  return static_cast<std::int32_t>(rest / kMSecsPerSecond);
}

// A nonzero part has the sign of ms: -1500 gives -1 second and -500 milliseconds.
std::int32_t MSecsFromMSecs(std::int64_t ms) {
  const std::int64_t rest = ms - YearsFromMSecs(ms) * kMSecsPerYear - DaysFromMSecs(ms) * kMSecsPerDay -
                            HoursFromMSecs(ms) * kMSecsPerHour - MinsFromMSecs(ms) * kMSecsPerMinute -
                            SecsFromMSecs(ms) * kMSecsPerSecond;
  return static_cast<std::int32_t>(rest);
}

}  // namespace tarn

/*
 * Converts between calendar parts, TDateTime values and TTimeStamp pairs. Splitting a value goes
 * through TryDateTimeToTimeStamp, which rounds to a whole millisecond and carries into the day, so
 * the date and the time decoded from one value agree even next to midnight. Joining a stamp goes
 * through ComposeDateTime, which keeps the sign rule. The calendar arithmetic counts from
 * 1970-01-01 and kDayNumberOffset shifts it to day numbers. The replaceable clock is shared state,
 * guarded by gClockLock.
 */
#include "engine/base/DateTime.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

namespace tarn {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February count to the year before and the leap day
  // falls at the very end of a year.
  y -= m <= 2;
  // Integer division truncates towards zero, so a negative year is first lowered by 399 to get the
  // floor: year -1 belongs to era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 145999
  // and gives year 399, where the plain quotient would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Day number 1 is 0001-01-01.
constexpr std::int64_t kDayNumberOffset = 719163;

std::mutex gClockLock;
TDateTimeClock gClock;

TDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  TDateTime date = 0;
  TDateTime time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second can read as 60, which TryEncodeTime refuses; without the clamp the time would
  // stay 0, that is midnight.
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000), time);
  return ComposeDateTime(date, time);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  const std::int64_t dayNumber =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDayNumberOffset;
  // 1970-01-01 gives 719163 - 693594 = 25569.
  value = static_cast<TDateTime>(dayNumber - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  const std::int32_t ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  value = static_cast<TDateTime>(ms) / MSecsPerDay;
  return true;
}

bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& stamp) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  // Well beyond 9999-12-31 either way, but inside 32-bit day numbers.
  if (whole < -2.0e9 || whole > 2.0e9) return false;
  // -1.25 has the whole part -1, so day 693593, and its fraction 0.25 gives 21,600,000 ms, which
  // is 06:00.
  std::int64_t day = static_cast<std::int64_t>(whole) + DateDelta;
  std::int64_t ms = std::llround(std::fabs(value - whole) * MSecsPerDay);
  if (ms >= MSecsPerDay) {
    // The fraction rounded up to midnight of the following calendar day,
    // whatever the sign of the value (-1.9999999999 is 1899-12-29 just
    // before midnight, so it rounds to 1899-12-30).
    ms -= MSecsPerDay;
    day += 1;
  }
  if (day < INT32_MIN || day > INT32_MAX) return false;
  stamp.Date = static_cast<std::int32_t>(day);
  stamp.Time = static_cast<std::int32_t>(ms);
  return true;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const TDateTime date = static_cast<TDateTime>(static_cast<std::int64_t>(stamp.Date) - DateDelta);
  const TDateTime time = static_cast<TDateTime>(stamp.Time) / MSecsPerDay;
  return ComposeDateTime(date, time);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, stamp) || stamp.Date < MinDayNumber || stamp.Date > MaxDayNumber) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<std::int64_t>(stamp.Date) - kDayNumberOffset, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, stamp)) {
    hour = minute = second = msec = 0;
    return;
  }
  std::int32_t ms = stamp.Time;
  msec = ms % 1000;
  ms /= 1000;
  second = ms % 60;
  ms /= 60;
  minute = ms % 60;
  hour = ms / 60;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const TDateTime fraction = std::fabs(time - std::trunc(time));
  return date < 0 ? date - fraction : date + fraction;
}

bool TryDateTimeToTimeStampMs(TDateTime value, double& ms) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, stamp)) return false;
  ms = static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
  return true;
}

bool TryTimeStampMsToDateTime(double ms, TDateTime& value) {
  if (!std::isfinite(ms)) return false;
  // Floor, not truncation, keeps the time of day positive: -1 ms is day -1 with 86,399,999 ms.
  // Rounding the rest can still reach a full day, which is carried below.
  const double days = std::floor(ms / MSecsPerDay);
  if (days < -2.0e9 || days > 2.0e9) return false;
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(days);
  double rest = std::round(ms - days * MSecsPerDay);
  if (rest < 0) rest = 0;
  if (rest >= MSecsPerDay) {
    rest -= MSecsPerDay;
    ++stamp.Date;
  }
  stamp.Time = static_cast<std::int32_t>(rest);
  value = TimeStampToDateTime(stamp);
  return true;
}

void SetDateTimeClock(TDateTimeClock clock) {
  std::lock_guard<std::mutex> guard(gClockLock);
  gClock = std::move(clock);
}

TDateTime GetCurrentDateTime() {
  // The clock is copied under the lock but called after its release, so a clock that itself calls
  // into these functions does not deadlock on the non-recursive mutex.
  TDateTimeClock clock;
  {
    std::lock_guard<std::mutex> guard(gClockLock);
    clock = gClock;
  }
  return clock ? clock() : SystemNow();
}

int GetCurrentYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(GetCurrentDateTime(), year, month, day);
  return year;
}

}  // namespace tarn

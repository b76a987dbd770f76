/*
 * Converts between Unix times and packed DOS stamps through the C library's local time, so a stamp
 * decoded under another time zone names another instant. Both encoders split the time with
 * localtime_r and hand the parts to Pack; they differ only in what they return for a time a stamp
 * cannot hold. The decoder unpacks and range-checks the fields before mktime rebuilds the time.
 */
#include "engine/base/DosDateTime.h"

#include <algorithm>

namespace tarn {

namespace {

// Checks nothing, so callers must first bring the year into 1980-2107. For 2024-03-15 10:30:45 the
// date word is 44<<9 | 3<<5 | 15 = 0x586F and the time word 10<<11 | 30<<5 | 22 = 0x53D6; the odd
// second is lost.
std::uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date =
      (static_cast<std::uint32_t>(year - 1980) << 9) | (static_cast<std::uint32_t>(month) << 5) |
      static_cast<std::uint32_t>(day);
  const std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) |
                             (static_cast<std::uint32_t>(minute) << 5) |
                             static_cast<std::uint32_t>(second / 2);
  return (date << 16) | time;
}

}  // namespace

std::optional<std::uint32_t> TryUnixToDosDateTime(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  // A leap second (60) would not fit the 5-bit half-seconds field.
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
}

std::uint32_t UnixToDosDateTime(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return Pack(1980, 1, 1, 0, 0, 0);
  const int year = local.tm_year + 1900;
  if (year < 1980) return Pack(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return Pack(2107, 12, 31, 23, 59, 58);
  // A leap second (60) would not fit the 5-bit half-seconds field.
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              std::min(local.tm_sec, 59));
}

std::optional<std::time_t> DosDateTimeToUnix(std::uint32_t stamp) {
  const std::uint32_t date = stamp >> 16;
  const std::uint32_t time = stamp & 0xFFFFu;
  const int day = static_cast<int>(date & 0x1F);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int year = static_cast<int>(date >> 9) + 1980;
  const int second = static_cast<int>(time & 0x1F) * 2;
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  const int hour = static_cast<int>(time >> 11);
  // The bit fields can hold more than a calendar or clock allows: month 0 or 15, hour 31, minute
  // 63, or 30 half-seconds, which decode to 60.
  if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving applied, since the stamp does
  // not record it.
  local.tm_isdst = -1;
  const std::time_t result = std::mktime(&local);
  // No real result can be -1 here, because the years start at 1980.
  if (result == static_cast<std::time_t>(-1)) return std::nullopt;
  return result;
}

}  // namespace tarn

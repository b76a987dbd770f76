// The date-time value and its parts.
//
// TDateTime counts days since 1899-12-30 with the time of day as the
// fraction; a negative value holds its day in the integer part and the time
// of that day in the absolute value of the fraction (-1.25 is 1899-12-29 at
// 06:00). The engine stores dates as day numbers counting 0001-01-01 as day
// 1, times as milliseconds since midnight and timestamps as
// day number * 86,400,000 + milliseconds.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn {

using TDateTime = double;

// Day number of 1899-12-30, the zero of TDateTime.
constexpr std::int32_t DateDelta = 693594;
constexpr std::int32_t MSecsPerDay = 86400000;
constexpr std::int32_t MinDayNumber = 1;        // 0001-01-01
constexpr std::int32_t MaxDayNumber = 3652059;  // 9999-12-31

struct TTimeStamp {
  std::int32_t Date = 0;  // day number
  std::int32_t Time = 0;  // milliseconds since midnight
};

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Years 1 to 9999; false (and Value untouched) for an impossible date.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// Hours 0-23, minutes and seconds 0-59, milliseconds 0-999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);

// Parts of a value. A value whose day lies outside 0001-01-01..9999-12-31
// (or is not a number) decodes to year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// A date plus a time of day, honouring the sign rule of negative values.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Day number and milliseconds of a value (milliseconds rounded); false for a
// value outside the representable days (not a number, infinite, huge).
bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& stamp);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// The stored timestamp form: day number * 86,400,000 + milliseconds.
bool TryDateTimeToTimeStampMs(TDateTime value, double& ms);
bool TryTimeStampMsToDateTime(double ms, TDateTime& value);

// The current local date and time. Tests install their own clock; an empty
// function puts the system clock back.
using TDateTimeClock = std::function<TDateTime()>;
void SetDateTimeClock(TDateTimeClock clock);
TDateTime GetCurrentDateTime();
int GetCurrentYear();

}  // namespace tarn

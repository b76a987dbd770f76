// Calendar and millisecond parts used by EXTRACT and the ...FROMMSECS
// functions. A date argument is a date-time value in days (TDateTime); its
// calendar date is its whole-day part.
#pragma once

#include <cstdint>

#include "engine/base/DateTime.h"

namespace tarn {

// 1 Monday ... 7 Sunday; 0 for a value that is no date (not finite or far
// outside the calendar).
int ISODayOfWeek(TDateTime date);
// 1 for 1 January ... 366.
int DayOfTheYear(TDateTime date);
// The Monday of ISO week 1 of the year.
TDateTime ISOWeekOneStart(int year);
// 1 to 53.
int ISOWeekNumber(TDateTime date);

// Parts of a signed millisecond count, a year being 365 days; each part is
// what remains after the larger units, by division toward zero.
std::int32_t YearsFromMSecs(std::int64_t ms);
std::int32_t DaysFromMSecs(std::int64_t ms);
std::int32_t HoursFromMSecs(std::int64_t ms);
std::int32_t MinsFromMSecs(std::int64_t ms);
std::int32_t SecsFromMSecs(std::int64_t ms);
std::int32_t MSecsFromMSecs(std::int64_t ms);

}  // namespace tarn

// Writing a date-time value with a format mask:
//
//   d dd ddd dddd     day, two-digit day, short and long day name
//   ddddd dddddd      the short and the long date format
//   m mm mmm mmmm     month, two-digit month, short and long month name
//                     (right after an hour, m and mm are the minutes)
//   yy yyyy           two- and four-digit year
//   h hh n nn s ss    hour, minute, second (one or two digits)
//   z zzz             milliseconds (plain, three digits)
//   t tt              the short and the long time format
//   c                 short date format, and the long time format when the
//                     time of day is not zero
//   am/pm a/p         the half of the marker that applies, as written
//   ampm              the settings' AM or PM string
//   /  :              the settings' date and time separators
//   '...' "..."       literal text
//
// An hour is written on the twelve-hour clock when the mask holds an AM/PM
// marker. Any other character is copied.
#pragma once

#include <string>

#include "engine/base/DateTime.h"
#include "engine/base/FormatSettings.h"

namespace tarn {

std::string FormatDateTimeText(const std::string& format, TDateTime value, const TFormatSettings& settings);

}  // namespace tarn

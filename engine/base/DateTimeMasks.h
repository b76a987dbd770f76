// Reading dates and times written with a format mask (the locale's short
// date format "M/d/yyyy", a time format "h:mm AMPM" ...).
//
// A date mask gives the order of day, month and year and the separator (its
// first character that is neither a blank nor a part letter); a time mask
// gives the order of hours, minutes ("mm" or "nn"), seconds and
// milliseconds, its separator, and twelve-hour reading when it holds "AM" or
// "PM". Parts the text lacks are 0; text the mask leaves unread (seconds
// read with "hh:nn", a separator after the last part) makes the text
// invalid, never dropped. Two-digit years fall in the window of 50 years
// either side of the current year.
#pragma once

#include <optional>
#include <string>

#include "engine/base/DateTime.h"

namespace tarn {

// The parts a date of a mask is typed in: 'D', 'M' and 'Y' in the mask's
// order (at most three), and the separator between them (none when the
// mask has none).
struct TDateMaskParts {
  std::string Slots;
  std::optional<char> Separator;
};
TDateMaskParts DateMaskParts(const std::string& dateFormat);

// Raise EConvertError "'%s' is not a valid date" ("time", "date and time")
// with the whole text.
TDateTime FormattedTextToDate(const std::string& text, const std::string& dateFormat);

// A fixed century for two-digit years: From to From + 99 (1950 reads "49"
// as 2049 and "50" as 1950), for readers whose years must not move with the
// current year.
struct TTwoDigitYears {
  int From;
};
TDateTime FormattedTextToDate(const std::string& text, const std::string& dateFormat, TTwoDigitYears window);
TDateTime FormattedTextToTime(const std::string& text, const std::string& timeFormat);
// The text before the first blank is the date, the rest the time; the date
// and time readers' own errors pass unchanged.
TDateTime FormattedTextToDateTime(const std::string& text, const std::string& dateFormat,
                                  const std::string& timeFormat);

// The same readers with the process-wide short date format and long time
// format; they never raise.
bool IsValidDateText(const std::string& text);
bool IsValidTimeText(const std::string& text);
bool IsValidDateTimeText(const std::string& text);

}  // namespace tarn

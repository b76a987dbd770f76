// The canonical SQL text of values: one fixed, locale-independent form for
// dates, times, timestamps, booleans and numbers, written into SQL and
// expression text, field defaults and constraints, and read back from them.
//
//   date       yyyy-mm-dd (zero-padded; reading needs no padding)
//   time       hh:mm, then :ss when the seconds or milliseconds are not zero,
//              then . and the milliseconds as a plain number when they are
//              not zero (45 ms is ".45"); twelve-hour form adds " AM"/" PM"
//   timestamp  date, one blank, time
//   boolean    "True"/"False", read in any case
//   numbers    '.' as the decimal separator whatever the system's is
#pragma once

#include <string>

#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"

namespace tarn {

std::string DateToSQLText(TDateTime value);
std::string TimeToSQLText(bool twentyFourHour, TDateTime value);
std::string DateTimeToSQLText(bool twentyFourHour, TDateTime value);

// Raise EConvertError "'%s' is not a valid date" (time, date and time).
TDateTime SQLTextToDate(const std::string& text);
TDateTime SQLTextToTime(const std::string& text);
TDateTime SQLTextToDateTime(const std::string& text);

std::string BooleanToSQLText(bool value);
// Raises EConvertError "'%s' is not a valid boolean".
bool SQLTextToBoolean(const std::string& text);

// Floats are written with the fewest digits that read back to the same value.
std::string FloatToSQLText(double value);
// Raise EConvertError "'%s' is not a valid floating point value".
double SQLTextToFloat(const std::string& text);
std::string CurrToSQLText(TCurrency value);
TCurrency SQLTextToCurr(const std::string& text);

// Validity tests of the readers above; they never raise.
bool IsValidSQLBooleanText(const std::string& text);
bool IsValidSQLFloatText(const std::string& text);
bool IsValidSQLCurrText(const std::string& text);
bool IsValidSQLDateText(const std::string& text);
bool IsValidSQLTimeText(const std::string& text);
bool IsValidSQLDateTimeText(const std::string& text);

}  // namespace tarn

/*
 * Writes dates, times, booleans and numbers as fixed SQL text and reads them back, independent of
 * the system's format settings. Each date, time and boolean form has one internal reader that
 * reports failure as false. The raising functions turn that into a conversion error quoting the
 * text, and the validity tests return it as it is, so both accept the same input. A timestamp is
 * put together from the date and time halves in both directions, split at the first blank. Numbers
 * go to the general number routines with '.' as the separator.
 */
#include "engine/base/CanonicalText.h"

#include <cstdint>

#include "engine/base/ConvertError.h"
#include "engine/base/NumberText.h"

namespace tarn {

namespace {

// A negative number becomes 0, and one wider than the width is kept whole: 7 at width 2 gives
// "07", 12345 at width 4 stays "12345".
std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value < 0 ? 0 : value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Strips control characters as well as blanks. The unsigned comparison keeps codes from 128 up,
// which would be negative as signed characters, from being trimmed.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// Changes ASCII letters only and keeps the length, so a position found in the result also holds in
// the original text.
std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Splits at the first two dashes and takes everything after the second as the day. "2024-3-5"
// gives 2024, 3 and 5; TryEncodeDate then decides whether they form a date.
bool TryReadSQLDate(const std::string& text, TDateTime& value) {
  const std::size_t first = text.find('-');
  if (first == std::string::npos) return false;
  const std::string rest = text.substr(first + 1);
  const std::size_t second = rest.find('-');
  if (second == std::string::npos) return false;
  std::int32_t year = 0, month = 0, day = 0;
  if (!TryTextToInt32(std::string_view(text).substr(0, first), year)) return false;
  if (!TryTextToInt32(std::string_view(rest).substr(0, second), month)) return false;
  if (!TryTextToInt32(std::string_view(rest).substr(second + 1), day)) return false;
  return TryEncodeDate(year, month, day, value);
}

bool TryReadSQLTime(const std::string& given, TDateTime& value) {
  std::string text = given;
  bool twelveHour = false;
  bool addTwelve = false;
  const std::string upper = AsciiUpper(text);
  // The marker is cut out wherever it stands, in any letter case, and the blank it leaves at an
  // end is trimmed before the numbers are read.
  if (const std::size_t am = upper.find("AM"); am != std::string::npos) {
    text.erase(am, 2);
    twelveHour = true;
  } else if (const std::size_t pm = upper.find("PM"); pm != std::string::npos) {
    text.erase(pm, 2);
    twelveHour = true;
    addTwelve = true;
  }
  text = TrimBlanks(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  if (!TryTextToInt32(std::string_view(text).substr(0, colon), hour)) return false;
  const std::string_view rest = std::string_view(text).substr(colon + 1);
  const std::size_t secondColon = rest.find(':');
  if (secondColon == std::string_view::npos) {
    if (!TryTextToInt32(rest, minute)) return false;
  } else {
    if (!TryTextToInt32(rest.substr(0, secondColon), minute)) return false;
    const std::string_view seconds = rest.substr(secondColon + 1);
    const std::size_t dot = seconds.find('.');
    if (dot == std::string_view::npos) {
      if (!TryTextToInt32(seconds, second)) return false;
    } else {
      if (!TryTextToInt32(seconds.substr(0, dot), second)) return false;
      // The part after the dot is a count of milliseconds, not a decimal fraction: ".5" means 5
      // ms, not 500.
      if (!TryTextToInt32(seconds.substr(dot + 1), msec)) return false;
    }
  }
  if (twelveHour) {
    // Twelve is the exception of the twelve-hour clock: 12 AM is hour 0 and 12 PM stays 12, while
    // 2 PM becomes 14.
    if (hour == 12) {
      if (!addTwelve) hour = 0;
    } else if (addTwelve) {
      hour += 12;
    }
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

bool TryReadSQLDateTime(const std::string& text, TDateTime& value) {
  // Splitting at the first blank leaves a later one, as in "2024-03-05 02:05 PM", inside the time
  // half.
  const std::size_t blank = text.find(' ');
  if (blank != std::string::npos) {
    TDateTime date = 0, time = 0;
    if (!TryReadSQLDate(text.substr(0, blank), date)) return false;
    if (!TryReadSQLTime(text.substr(blank + 1), time)) return false;
    value = ComposeDateTime(date, time);
    return true;
  }
  // With no blank, a colon marks the text as a time; otherwise it must be a date.
  if (text.find(':') != std::string::npos) return TryReadSQLTime(text, value);
  return TryReadSQLDate(text, value);
}

// Matches the whole word without trimming, and numbers are not accepted, unlike in the variant's
// text conversion.
bool TryReadSQLBoolean(const std::string& text, bool& value) {
  const std::string upper = AsciiUpper(text);
  if (upper == "TRUE") {
    value = true;
    return true;
  }
  if (upper == "FALSE") {
    value = false;
    return true;
  }
  return false;
}

}  // namespace

std::string DateToSQLText(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToSQLText(bool twentyFourHour, TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  bool pm = false;
  if (!twentyFourHour) {
    // The half of the day is taken before the hour is reduced: 13 becomes 1 PM, and hour 0 is
    // written as 12 AM.
    pm = hour >= 12;
    if (pm) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = Padded(hour, 2) + ":" + Padded(minute, 2);
  // Seconds go out whenever milliseconds do, so every time reads back unchanged.
  if (second != 0 || msec != 0) text += ":" + Padded(second, 2);
  // Written without padding because the reader takes these digits as a plain count; a padded form
  // would read back the same, but the text would differ.
  if (msec != 0) text += "." + std::to_string(msec);
  if (!twentyFourHour) text += pm ? " PM" : " AM";
  return text;
}

std::string DateTimeToSQLText(bool twentyFourHour, TDateTime value) {
  // The single blank is the point where TryReadSQLDateTime divides the text.
  return DateToSQLText(value) + " " + TimeToSQLText(twentyFourHour, value);
}

TDateTime SQLTextToDate(const std::string& text) {
  TDateTime value = 0;
  // The reader leaves the value alone on failure, so the error carries the text exactly as it was
  // given.
  if (!TryReadSQLDate(text, value)) RaiseConvertError(convmsg::InvalidDate, {text});
  return value;
}

TDateTime SQLTextToTime(const std::string& text) {
  TDateTime value = 0;
  if (!TryReadSQLTime(text, value)) RaiseConvertError(convmsg::InvalidTime, {text});
  return value;
}

TDateTime SQLTextToDateTime(const std::string& text) {
  TDateTime value = 0;
  if (!TryReadSQLDateTime(text, value)) RaiseConvertError(convmsg::InvalidDateTime, {text});
  return value;
}

std::string BooleanToSQLText(bool value) { return value ? "True" : "False"; }

bool SQLTextToBoolean(const std::string& text) {
  bool value = false;
  if (!TryReadSQLBoolean(text, value)) RaiseConvertError(convmsg::InvalidBoolean, {text});
  return value;
}

// The digit count 0 selects the shortest text that reads back exactly, unlike the 15 digits used
// for a variant's display text.
std::string FloatToSQLText(double value) { return FloatToGeneralText(value, '.', 0); }

double SQLTextToFloat(const std::string& text) { return TextToFloat(text, '.'); }

std::string CurrToSQLText(TCurrency value) { return CurrToGeneralText(value, '.'); }

TCurrency SQLTextToCurr(const std::string& text) { return TextToCurr(text, '.'); }

// Runs the same reader as SQLTextToBoolean and drops the value, so text that passes here will not
// raise there.
bool IsValidSQLBooleanText(const std::string& text) {
  bool value;
  return TryReadSQLBoolean(text, value);
}

bool IsValidSQLFloatText(const std::string& text) {
  double value;
  return TryTextToFloat(text, '.', value);
}

bool IsValidSQLCurrText(const std::string& text) {
  TCurrency value;
  return TryTextToCurr(text, '.', value);
}

bool IsValidSQLDateText(const std::string& text) {
  TDateTime value;
  return TryReadSQLDate(text, value);
}

bool IsValidSQLTimeText(const std::string& text) {
  TDateTime value;
  return TryReadSQLTime(text, value);
}

bool IsValidSQLDateTimeText(const std::string& text) {
  TDateTime value;
  return TryReadSQLDateTime(text, value);
}

}  // namespace tarn

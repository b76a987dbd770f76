/*
 * Writes a date-time value by walking the mask from left to right and appending the text of each
 * token to one output string. The value is decoded once per mask, and tokens that stand for a
 * whole format from the settings call Append again with that format, one level deeper. Each pass
 * of the loop must move the position forward, or it would not end.
 */
#include "engine/base/DateTimeFormat.h"

#include <cmath>

namespace tarn {

namespace {

// Nested formats (ddddd, t, c) may name each other; this bounds the nesting.
constexpr int kMaxNesting = 3;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The word must be given in upper case, since only the text is folded.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* word) {
  for (std::size_t k = 0; word[k] != 0; ++k) {
    if (at + k >= text.size() || UpperAscii(text[at + k]) != word[k]) return false;
  }
  return true;
}

std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value < 0 ? 0 : value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

bool HasHalfDayMarker(const std::string& format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") ||
        StartsWithNoCase(format, i, "AMPM"))
      return true;
  }
  return false;
}

// 0 = Sunday.
int DayOfWeek(TDateTime value) {
  TTimeStamp stamp;
  // A value that cannot be split, or lies before day 1, counts as Sunday, so the result stays a
  // valid index into the seven day names.
  if (!TryDateTimeToTimeStamp(value, stamp) || stamp.Date < MinDayNumber) return 0;
  // Day number 1 (0001-01-01) was a Monday.
  return static_cast<int>(stamp.Date % 7);
}

void Append(std::string& out, const std::string& format, TDateTime value, const TFormatSettings& settings,
            int depth) {
  // Depths 0 to 3 are written and anything deeper adds nothing, so a short date format that itself
  // holds "ddddd" ends instead of recursing without limit.
  if (depth > kMaxNesting) return;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  // Judged for this mask alone: a nested time format follows its own marker, not that of the mask
  // around it.
  const bool twelveHour = HasHalfDayMarker(format);
  char lastToken = ' ';
  std::size_t i = 0;
  const std::size_t n = format.size();
  auto runLength = [&](char letter) {
    std::size_t count = 0;
    while (i + count < n && UpperAscii(format[i + count]) == letter) ++count;
    return count;
  };
  while (i < n) {
    const char c = format[i];
    char token = UpperAscii(c);
    if (token >= 'A' && token <= 'Z') {
      // Separators and quoted text leave lastToken alone, so the "mm" of "hh:mm" is the minutes.
      // The token is then remembered as N, so a further "mm" is the month again.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case 'Y': {
        const std::size_t count = runLength('Y');
        out += count <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        i += count;
        break;
      }
      case 'M': {
        const std::size_t count = runLength('M');
        // The month is 0 when the date could not be decoded: the digits then show 0, and the names
        // are skipped because the index would be -1.
        if (count <= 2)
          out += Padded(month, count);
        else if (month >= 1 && month <= 12)
          out += count == 3 ? settings.ShortMonthNames[month - 1] : settings.LongMonthNames[month - 1];
        i += count;
        break;
      }
      case 'D': {
        const std::size_t count = runLength('D');
        if (count <= 2)
          out += Padded(day, count);
        else if (count == 3)
          out += settings.ShortDayNames[DayOfWeek(value)];
        else if (count == 4)
          out += settings.LongDayNames[DayOfWeek(value)];
        else if (count == 5)
          Append(out, settings.ShortDateFormat, value, settings, depth + 1);
        else
          Append(out, settings.LongDateFormat, value, settings, depth + 1);
        i += count;
        break;
      }
      case 'H': {
        const std::size_t count = runLength('H');
        int shown = hour;
        if (twelveHour) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          shown = hour % 12;
          if (shown == 0) shown = 12;
        }
        out += Padded(shown, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'N': {
        // The run is counted by the letter in the mask, not by the token: for "mm" read as
        // minutes, counting N would give 0 and the loop would stand still.
        const std::size_t count = runLength(UpperAscii(c));  // "m" or "n"
        out += Padded(minute, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'S': {
        const std::size_t count = runLength('S');
        out += Padded(second, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'Z': {
        const std::size_t count = runLength('Z');
        // 7 ms is "7" for "z" and "007" for "zz" or longer.
        out += Padded(msec, count >= 2 ? 3 : 1);
        i += count;
        break;
      }
      case 'T': {
        const std::size_t count = runLength('T');
        Append(out, count == 1 ? settings.ShortTimeFormat : settings.LongTimeFormat, value, settings, depth + 1);
        i += count;
        break;
      }
      case 'C': {
        Append(out, settings.ShortDateFormat, value, settings, depth + 1);
        if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
          out += ' ';
          Append(out, settings.LongTimeFormat, value, settings, depth + 1);
        }
        ++i;
        break;
      }
      case 'A': {
        const bool pm = hour >= 12;
        if (StartsWithNoCase(format, i, "AM/PM")) {
          // Copied out of the mask to keep its letter case: at 15:00 "am/pm" gives "pm" and
          // "AM/PM" gives "PM".
          out += pm ? format.substr(i + 3, 2) : format.substr(i, 2);
          i += 5;
        } else if (StartsWithNoCase(format, i, "A/P")) {
          out += pm ? format[i + 2] : format[i];
          i += 3;
        } else if (StartsWithNoCase(format, i, "AMPM")) {
          out += pm ? settings.TimePMString : settings.TimeAMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        break;
      }
      case '/':
        out += settings.DateSeparator;
        ++i;
        break;
      case ':':
        out += settings.TimeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        std::size_t close = format.find(c, i + 1);
        // A quote left open takes the rest of the mask as literal text.
        if (close == std::string::npos) close = n;
        out += format.substr(i + 1, close - i - 1);
        i = close < n ? close + 1 : n;
        break;
      }
      default:
        out += c;
        ++i;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTimeText(const std::string& format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  Append(out, format, value, settings, 0);
  return out;
}

}  // namespace tarn

#include "engine/base/DateTimeMasks.h"

#include <cstdint>
#include <optional>

#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/NumberText.h"

namespace tarn {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// Removes the first occurrence of Marker (ignoring ASCII case); false when absent.
bool RemoveMarker(std::string& part, const char* marker) {
  for (std::size_t i = 0; i + 1 < part.size(); ++i) {
    if (UpperAscii(part[i]) == marker[0] && UpperAscii(part[i + 1]) == marker[1]) {
      part.erase(i, 2);
      part = TrimBlanks(part);
      return true;
    }
  }
  return false;
}

// The slot letters of a mask and its separator.
struct TMaskLayout {
  char Letters[4] = {};
  int Count = 0;
  std::optional<char> Separator;
  bool TwelveHour = false;
};

void AddSlotLetter(TMaskLayout& layout, char letter, int maxSlots) {
  if (layout.Count > 0 && layout.Letters[layout.Count - 1] == letter) return;
  if (layout.Count < maxSlots) layout.Letters[layout.Count++] = letter;
}

// Cuts the next part off Rest: up to the separator; for times, when no
// separator is left, up to a "." (milliseconds follow seconds after it).
// Cut tells whether a separator or "." ended the part.
std::string NextPart(std::string& rest, const std::optional<char>& separator, bool stopAtDot, bool& cut) {
  std::size_t pos = std::string::npos;
  if (separator) pos = rest.find(*separator);
  if (pos == std::string::npos && stopAtDot) pos = rest.find('.');
  std::string part;
  cut = pos != std::string::npos;
  if (!cut) {
    part = rest;
    rest.clear();
  } else {
    part = rest.substr(0, pos);
    rest.erase(0, pos + 1);
  }
  return part;
}

// The first year a two-digit year may mean: by default 50 years before the
// current one.
bool TryReadDate(const std::string& text, const std::string& dateFormat, TDateTime& value,
                 std::optional<int> windowStart = std::nullopt) {
  const TDateMaskParts layout = DateMaskParts(dateFormat);
  std::int32_t day = 0, month = 0, year = 0;
  std::size_t yearLength = 0;
  std::string rest = text;
  bool cut = false;
  for (const char letter : layout.Slots) {
    const std::string part = NextPart(rest, layout.Separator, false, cut);
    std::int32_t number = 0;
    if (!TryTextToInt32(part, number)) return false;
    switch (letter) {
      case 'D': day = number; break;
      case 'M': month = number; break;
      default:
        year = number;
        yearLength = part.size();
        break;
    }
  }
  // Text the mask leaves unread (a separator after the last part too) is
  // not a date of that mask: it is refused, never dropped.
  if (cut || !rest.empty()) return false;
  if (yearLength > 0 && yearLength <= 2) {
    const int window = windowStart.value_or(GetCurrentYear() - 50);
    year += window / 100 * 100;
    if (year < window) year += 100;
  }
  return TryEncodeDate(year, month, day, value);
}

bool TryReadTime(const std::string& text, const std::string& timeFormat, TDateTime& value) {
  TMaskLayout layout;
  for (std::size_t i = 0; i < timeFormat.size(); ++i) {
    const char c = timeFormat[i];
    if (c == ' ') continue;
    const char upper = UpperAscii(c);
    if ((upper == 'A' || upper == 'P') && i + 1 < timeFormat.size() && UpperAscii(timeFormat[i + 1]) == 'M') {
      layout.TwelveHour = true;
      ++i;  // that M is not the minutes
    } else if (upper == 'H' || upper == 'M' || upper == 'S' || upper == 'Z') {
      AddSlotLetter(layout, upper, 4);
    } else if (upper == 'N') {
      // "nn" is the minutes, as the time formatter writes them.
      AddSlotLetter(layout, 'M', 4);
    } else if (!layout.Separator) {
      layout.Separator = c;
    }
  }
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  bool pm = false;
  const auto takeMarker = [&](std::string& part) {
    if (layout.TwelveHour && !RemoveMarker(part, "AM") && RemoveMarker(part, "PM")) pm = true;
  };
  std::string rest = text;
  bool cut = false;
  for (int slot = 0; slot < layout.Count; ++slot) {
    std::string part = NextPart(rest, layout.Separator, true, cut);
    takeMarker(part);
    std::int32_t number = 0;
    if (!part.empty() && !TryTextToInt32(part, number)) return false;
    switch (layout.Letters[slot]) {
      case 'H': hour = number; break;
      case 'M': minute = number; break;
      case 'S': second = number; break;
      default: msec = number; break;
    }
  }
  // The marker may follow the last part; any other text the mask leaves
  // unread (seconds after "hh:nn", a separator after the last part) is
  // refused, never dropped.
  takeMarker(rest);
  if (cut || !rest.empty()) return false;
  if (layout.TwelveHour) {
    if (hour == 12) {
      if (!pm) hour = 0;
    } else if (pm) {
      hour += 12;
    }
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

}  // namespace

TDateMaskParts DateMaskParts(const std::string& dateFormat) {
  TMaskLayout layout;
  for (char c : dateFormat) {
    if (c == ' ') continue;
    const char upper = UpperAscii(c);
    if (upper == 'D' || upper == 'M' || upper == 'Y')
      AddSlotLetter(layout, upper, 3);
    else if (!layout.Separator)
      layout.Separator = c;
  }
  return TDateMaskParts{std::string(layout.Letters, static_cast<std::size_t>(layout.Count)), layout.Separator};
}

TDateTime FormattedTextToDate(const std::string& text, const std::string& dateFormat) {
  TDateTime value = 0;
  if (!TryReadDate(text, dateFormat, value)) RaiseConvertError(convmsg::InvalidDate, {text});
  return value;
}

TDateTime FormattedTextToDate(const std::string& text, const std::string& dateFormat, TTwoDigitYears window) {
  TDateTime value = 0;
  if (!TryReadDate(text, dateFormat, value, window.From)) RaiseConvertError(convmsg::InvalidDate, {text});
  return value;
}

TDateTime FormattedTextToTime(const std::string& text, const std::string& timeFormat) {
  TDateTime value = 0;
  if (!TryReadTime(text, timeFormat, value)) RaiseConvertError(convmsg::InvalidTime, {text});
  return value;
}

TDateTime FormattedTextToDateTime(const std::string& text, const std::string& dateFormat,
                                  const std::string& timeFormat) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 == text.size() || dateFormat.empty() ||
      timeFormat.empty())
    RaiseConvertError(convmsg::InvalidDateTime, {text});
  const TDateTime date = FormattedTextToDate(text.substr(0, blank), dateFormat);
  const TDateTime time = FormattedTextToTime(text.substr(blank + 1), timeFormat);
  return ComposeDateTime(date, time);
}

bool IsValidDateText(const std::string& text) {
  TDateTime value;
  return TryReadDate(text, GetFormatSettings().ShortDateFormat, value);
}

bool IsValidTimeText(const std::string& text) {
  TDateTime value;
  return TryReadTime(text, GetFormatSettings().LongTimeFormat, value);
}

bool IsValidDateTimeText(const std::string& text) {
  const TFormatSettings& settings = GetFormatSettings();
  try {
    FormattedTextToDateTime(text, settings.ShortDateFormat, settings.LongTimeFormat);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace tarn

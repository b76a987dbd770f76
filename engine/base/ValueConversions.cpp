/*
 * Converts a field value to text or back within one buffer. Each conversion first copies its input
 * out of the buffer, works on that copy, and then writes the result over the same bytes. Reading
 * text may throw inside the parsers; the exception is caught here and turned into a stored
 * fallback and a false result. Going from value to text, a value that fails its check leaves empty
 * text. A type code that a function does not handle returns true before the buffer is touched.
 */
#include "engine/base/ValueConversions.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/DateTime.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/NumberText.h"

namespace tarn {

namespace {

constexpr std::uint8_t kDate = 2;
constexpr std::uint8_t kFloat = 7;
constexpr std::uint8_t kBcd = 8;
constexpr std::uint8_t kTime = 10;
constexpr std::uint8_t kTimestamp = 11;
constexpr std::size_t kShortStringLength = 255;

// The scan stops after 255 characters even when no terminator has been met.
std::string ReadText(const void* buffer) {
  const char* text = static_cast<const char*>(buffer);
  return std::string(text, strnlen(text, kShortStringLength));
}

// Text is cut to 255 characters, so with its terminator it takes at most 256 bytes.
void WriteText(void* buffer, std::string text) {
  if (text.size() > kShortStringLength) text.resize(kShortStringLength);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// Copying bytes avoids any demand on the alignment of the field buffer.
template <typename T>
T Load(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <typename T>
void Store(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

// Stores a date-time value in the stored form of Type; false when it lies
// outside the calendar.
bool StoreDateTime(void* buffer, std::uint8_t type, TDateTime value) {
  TTimeStamp stamp;
  // The check comes before any write, so on false the buffer still holds its old content and the
  // caller has to store the fallback.
  if (!TryDateTimeToTimeStamp(value, stamp)) return false;
  switch (type) {
    case kDate: Store<std::int32_t>(buffer, stamp.Date); break;
    case kTime: Store<std::int32_t>(buffer, stamp.Time); break;
    // The cast makes this a floating-point product, which a 32-bit integer could not hold: day
    // 693,594 at 0 ms becomes 59,926,521,600,000.
    default: Store<double>(buffer, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time); break;
  }
  return true;
}

void StoreFallbackDateTime(void* buffer, std::uint8_t type) { StoreDateTime(buffer, type, 0.0); }

bool IsDateTimeType(std::uint8_t type) { return type == kDate || type == kTime || type == kTimestamp; }

}  // namespace

bool SQLTextToDateTimeValue(void* buffer, std::uint8_t type) {
  if (!IsDateTimeType(type)) return true;
  const std::string text = ReadText(buffer);
  try {
    const TDateTime value = type == kDate   ? SQLTextToDate(text)
                            : type == kTime ? SQLTextToTime(text)
                                            : SQLTextToDateTime(text);
    // A value outside the calendar falls through to the same fallback as an exception from the
    // parser.
    if (StoreDateTime(buffer, type, value)) return true;
  } catch (const std::exception&) {
  }
  StoreFallbackDateTime(buffer, type);
  return false;
}

bool FormattedTextToDateTimeValue(void* buffer, std::uint8_t type, const std::string& dateFormat,
                                  const std::string& timeFormat) {
  if (!IsDateTimeType(type)) return true;
  const std::string text = ReadText(buffer);
  try {
    // A date uses only dateFormat and a time only timeFormat; a timestamp needs both.
    const TDateTime value = type == kDate   ? FormattedTextToDate(text, dateFormat)
                            : type == kTime ? FormattedTextToTime(text, timeFormat)
                                            : FormattedTextToDateTime(text, dateFormat, timeFormat);
    if (StoreDateTime(buffer, type, value)) return true;
  } catch (const std::exception&) {
  }
  StoreFallbackDateTime(buffer, type);
  return false;
}

bool DateTimeValueToFormattedText(void* buffer, std::uint8_t type, const std::string& dateFormat,
                                  const std::string& timeFormat) {
  if (!IsDateTimeType(type)) return true;
  const TFormatSettings& settings = GetFormatSettings();
  std::string text;
  bool ok = false;
  if (type == kDate) {
    const std::int32_t day = Load<std::int32_t>(buffer);
    if (day >= MinDayNumber && day <= MaxDayNumber) {
      text = FormatDateTimeText(dateFormat, TimeStampToDateTime({day, 0}), settings);
      ok = true;
    }
  } else if (type == kTime) {
    const std::int32_t ms = Load<std::int32_t>(buffer);
    // The valid range is 0 to 86,399,999; a full day of milliseconds is already refused.
    if (ms >= 0 && ms < MSecsPerDay) {
      // A stored time has no day of its own, so DateDelta supplies one for the conversion.
      text = FormatDateTimeText(timeFormat, TimeStampToDateTime({DateDelta, ms}), settings);
      ok = true;
    }
  } else {
    const double stored = Load<double>(buffer);
    TDateTime value = 0;
    TTimeStamp stamp;
    // The order matters: NaN and infinity are dropped before rounding, and the value is turned
    // back into a stamp only after its conversion succeeded, so that its day can be checked
    // against the calendar limits.
    if (std::isfinite(stored) && TryTimeStampMsToDateTime(std::round(stored), value) &&
        TryDateTimeToTimeStamp(value, stamp) && stamp.Date >= MinDayNumber && stamp.Date <= MaxDayNumber) {
      text = FormatDateTimeText(dateFormat, value, settings) + " " + FormatDateTimeText(timeFormat, value, settings);
      ok = true;
    }
  }
  WriteText(buffer, ok ? text : std::string());
  return ok;
}

bool FormattedTextToNumberValue(void* buffer, std::uint8_t type, int decimals, char separatorChar) {
  if (type != kFloat && type != kBcd) return true;
  const std::string text = ReadText(buffer);
  try {
    if (type == kFloat) {
      Store<double>(buffer, FormattedTextToFloat(text, separatorChar));
    } else {
      TStoredBCD bcd;
      // decimals matters only for BCD. The record is filled locally and reaches the buffer only
      // once the conversion has succeeded.
      CurrToStoredBCD(decimals, bcd, FormattedTextToCurr(text, separatorChar));
      bcd.StoreTo(buffer);
    }
    return true;
  } catch (const std::exception&) {
  }
  if (type == kFloat) {
    Store<double>(buffer, 0.0);
  } else {
    TStoredBCD zero;
    // decimals may itself be what made the first attempt fail, in which case building the zero
    // throws again. The inner catch then stores a default record, so the exception does not reach
    // the caller.
    try {
      CurrToStoredBCD(decimals, zero, 0);
    } catch (const std::exception&) {
      zero = TStoredBCD();
    }
    zero.StoreTo(buffer);
  }
  return false;
}

bool NumberValueToFormattedText(void* buffer, std::uint8_t type, char separatorChar) {
  if (type != kFloat && type != kBcd) return true;
  std::string text;
  bool ok = true;
  if (type == kFloat) {
    text = FloatToFormattedText(separatorChar, Load<double>(buffer));
  } else {
    TStoredBCD bcd;
    bcd.LoadFrom(buffer);
    TCurrency value = 0;
    // A record that does not convert to currency gives false and empty text; the float branch has
    // no such check.
    ok = TryStoredBCDToCurr(bcd, value);
    if (ok) text = CurrToFormattedText(separatorChar, value);
  }
  WriteText(buffer, ok ? text : std::string());
  return ok;
}

}  // namespace tarn

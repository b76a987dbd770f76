// In-place conversions in a field buffer between the stored value of a
// date, time, timestamp, float or BCD field and its text.
//
// The buffer holds either the zero-terminated text (at most 255 characters
// are read) or the stored value of Type (engine data type codes: 2 date as a
// 32-bit day number, 10 time as 32-bit milliseconds, 11 timestamp as a
// double of day number * 86,400,000 + milliseconds, 7 float as a double, 8
// the 34-byte BCD record); the result is written over it. The buffer must
// hold at least 256 bytes. None of these raises; each answers false on
// failure and leaves the fallback value stated.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Canonical SQL text to the stored value. On a reading error the value of
// 1899-12-30 at midnight is stored (day 693,594, 0 ms). Other types: true,
// buffer untouched.
bool SQLTextToDateTimeValue(void* buffer, std::uint8_t type);
// The same with the mask readers and the two formats.
bool FormattedTextToDateTimeValue(void* buffer, std::uint8_t type, const std::string& dateFormat,
                                  const std::string& timeFormat);
// The stored value to text: a date with DateFormat, a time with TimeFormat, a
// timestamp (rounded to whole milliseconds) with both, a blank between. On
// failure (a stored value outside the calendar) the text is empty.
bool DateTimeValueToFormattedText(void* buffer, std::uint8_t type, const std::string& dateFormat,
                                  const std::string& timeFormat);
// Formatted number text to a float (7) or to a BCD record with Decimals
// places (8); 0 is stored on failure. Other types: true.
bool FormattedTextToNumberValue(void* buffer, std::uint8_t type, int decimals, char separatorChar);
// A float or BCD value to formatted number text; empty text on failure.
bool NumberValueToFormattedText(void* buffer, std::uint8_t type, char separatorChar);

}  // namespace tarn

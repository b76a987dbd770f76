// Numbers as text: integers, floats and currency read and written with an
// explicit decimal separator (never the C library locale), the formatted
// number readers and writers, and the number kept by older table formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/Currency.h"

namespace tarn {

// Integer text: leading blanks, an optional sign, then decimal digits and
// nothing else. False when the text is anything else or out of range.
bool TryTextToInt32(std::string_view text, std::int32_t& value);
bool TryTextToInt64(std::string_view text, std::int64_t& value);
// Raises EConvertError "'%s' is not a valid integer value".
std::int32_t TextToInt32(const std::string& text);
std::int64_t TextToInt64(const std::string& text);
std::string IntToText(std::int64_t value);

// Validity tests; they never raise.
bool IsValidIntegerText(const std::string& text);
bool IsValidWordText(const std::string& text);
bool IsValidSmallIntText(const std::string& text);
bool IsValidLargeIntText(const std::string& text);

// Float text: optional blanks, an optional sign, digits with at most one
// decimal separator (at least one digit), an optional exponent ("E", an
// optional sign, digits), optional blanks. A value too large for a float is
// refused; one too small becomes 0.
bool TryTextToFloat(std::string_view text, char decimalSeparator, double& value);
// The same text read exactly as a currency amount, rounded to four decimals
// (halves away from zero); false beyond the currency range.
bool TryTextToCurr(std::string_view text, char decimalSeparator, TCurrency& value);
// Raise EConvertError "'%s' is not a valid floating point value".
double TextToFloat(const std::string& text, char decimalSeparator);
TCurrency TextToCurr(const std::string& text, char decimalSeparator);

// General float text: at most Precision significant digits (0: the fewest
// digits that read back to the same value), no trailing zeros, plain
// notation for decimal exponents -4 to 14 and otherwise the exponent form
// "1.5E-7"; "NAN", "INF" and "-INF" for the special values. With the fewest
// digits a negative zero is "-0".
std::string FloatToGeneralText(double value, char decimalSeparator, int precision = 15);
// General currency text: up to four decimals, no trailing zeros.
std::string CurrToGeneralText(TCurrency value, char decimalSeparator);

// Every SeparatorChar of Text becomes the system decimal separator, then the
// text is read; failures raise the conversion error.
double FormattedTextToFloat(const std::string& text, char separatorChar);
TCurrency FormattedTextToCurr(const std::string& text, char separatorChar);
// The general text with every system decimal separator replaced by
// SeparatorChar; cut to 255 characters. A float is written with the fewest
// digits that read back to the same value (at most 17), so that a file
// written with it gives every value back.
std::string FloatToFormattedText(char separatorChar, double value);
std::string CurrToFormattedText(char separatorChar, TCurrency value);

// Older table formats keep a number as a 64-bit integer whose last decimal
// digit counts the decimals of the rest: 123452 is 123.45, -52 is -0.05.
// 0 when the amount does not fit a currency value.
TCurrency LegacyNumberToCurr(std::int64_t number);

}  // namespace tarn

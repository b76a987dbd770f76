/*
 * Converts between text and integers, floats and currency values, the last held as 64-bit counts
 * of ten-thousandths. Integer parsing runs through one range-checked scanner; float and currency
 * parsing share ScanDecimal, which turns text into exact digits and a power of ten before either
 * type rounds. The Try functions return false on bad text and leave the output value alone, while
 * the TextTo functions hand such text to RaiseConvertError. The Formatted functions swap the
 * caller's separator with the one in the format settings on the way in and out.
 */
#include "engine/base/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace tarn {

namespace {

constexpr std::size_t kShortStringLength = 255;

bool IsBlank(char c) { return c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number split into its significant digits (no leading zeros, "0"
// for zero) and the power of ten of the last one: value = Digits * 10^Exponent.
struct TDecimalNumber {
  bool Negative = false;
  std::string Digits;
  std::int64_t Exponent = 0;
};

// Accepts blanks at both ends, one sign, one separator and an optional exponent. One digit on
// either side of the separator is enough, so ".5" and "5." pass and "." does not. Number may be
// partly filled when the result is false.
bool ScanDecimal(std::string_view text, char decimalSeparator, TDecimalNumber& number) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    number.Negative = text[i] == '-';
    ++i;
  }
  std::size_t digitCount = 0;
  std::int64_t fractionDigits = 0;
  bool inFraction = false;
  number.Digits.clear();
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digitCount;
      if (inFraction) ++fractionDigits;
      // Leading zeros are dropped here but still count as fraction digits: "0.05" gives Digits "5"
      // with two fraction digits, hence Exponent -2.
      if (!(number.Digits.empty() && c == '0')) number.Digits += c;
    } else if (c == decimalSeparator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (digitCount == 0) return false;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    std::size_t exponentDigits = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
      ++exponentDigits;
      // Saturates far beyond any float; the value is then simply too large or too small.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    // An E needs at least one digit after it, so "1e" and "1e+" are refused.
    if (exponentDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n) return false;
  // Text with only zero digits gets Exponent 0 whatever exponent was written, so "0e99" is plain
  // zero for both callers.
  if (number.Digits.empty()) {
    number.Digits = "0";
    number.Exponent = 0;
  } else {
    number.Exponent = exponent - fractionDigits;
  }
  return true;
}

// Reads leading blanks, an optional sign and then digits up to the end; unlike ScanDecimal it
// refuses trailing blanks. Low and High are inclusive, and Value is written only on success.
bool TryTextToInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, because an unsigned product would wrap silently and could pass
    // the later range checks.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negative range reaches one further than the positive one, so 2^63 is valid only with a
  // minus sign. It is mapped straight to the minimum, as its positive form does not fit a signed
  // 64-bit value.
  constexpr std::uint64_t kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::int64_t result;
  if (negative) {
    if (magnitude > kMinMagnitude) return false;
    result = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    result = static_cast<std::int64_t>(magnitude);
  }
  if (result < low || result > high) return false;
  value = result;
  return true;
}

std::string ReplaceChar(std::string text, char from, char to) {
  if (from == to) return text;
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

std::string CutShort(std::string text) {
  if (text.size() > kShortStringLength) text.resize(kShortStringLength);
  return text;
}

}  // namespace

bool TryTextToInt32(std::string_view text, std::int32_t& value) {
  std::int64_t v = 0;
  if (!TryTextToInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v))
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TryTextToInt64(std::string_view text, std::int64_t& value) {
  return TryTextToInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                          value);
}

std::int32_t TextToInt32(const std::string& text) {
  std::int32_t value = 0;
  if (!TryTextToInt32(text, value)) RaiseConvertError(convmsg::InvalidInteger, {text});
  return value;
}

std::int64_t TextToInt64(const std::string& text) {
  std::int64_t value = 0;
  if (!TryTextToInt64(text, value)) RaiseConvertError(convmsg::InvalidInteger, {text});
  return value;
}

std::string IntToText(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool IsValidIntegerText(const std::string& text) {
  std::int32_t v;
  return TryTextToInt32(text, v);
}

bool IsValidWordText(const std::string& text) {
  std::int64_t v;
  return TryTextToInteger(text, 0, 65535, v);
}

bool IsValidSmallIntText(const std::string& text) {
  std::int64_t v;
  return TryTextToInteger(text, -32768, 32767, v);
}

bool IsValidLargeIntText(const std::string& text) {
  std::int64_t v;
  return TryTextToInt64(text, v);
}

bool TryTextToFloat(std::string_view text, char decimalSeparator, double& value) {
  TDecimalNumber number;
  if (!ScanDecimal(text, decimalSeparator, number)) return false;
  // from_chars knows only the dot as separator, so the number is rebuilt without a fraction:
  // "-12,5" read with a comma becomes "125e-1", and the sign is applied at the end.
  std::string plain = number.Digits + "e" + IntToText(number.Exponent);
  double result = 0;
  const auto parsed = std::from_chars(plain.data(), plain.data() + plain.size(), result);
  if (parsed.ec == std::errc::result_out_of_range) {
    // The power of ten of the leading digit tells overflow from underflow.
    const std::int64_t lead = number.Exponent + static_cast<std::int64_t>(number.Digits.size()) - 1;
    // "1e400" has lead 400 and is refused; "1e-400" has lead -400 and becomes 0.
    if (lead >= 0) return false;
    result = 0;
  } else if (parsed.ec != std::errc() || parsed.ptr != plain.data() + plain.size()) {
    return false;
  }
  // Negating a zero result keeps its sign, so "-0" gives negative zero.
  value = number.Negative ? -result : result;
  return true;
}

bool TryTextToCurr(std::string_view text, char decimalSeparator, TCurrency& value) {
  TDecimalNumber number;
  if (!ScanDecimal(text, decimalSeparator, number)) return false;
  // Scaled value = Digits * 10^(Exponent + 4).
  const std::int64_t shift = number.Exponent + 4;
  const std::string& digits = number.Digits;
  std::string kept;
  bool roundUp = false;
  if (shift >= 0) {
    if (digits == "0") {
      kept = "0";
    } else {
      // A signed 64-bit magnitude has at most 19 digits. Refusing longer results before padding
      // also keeps a huge exponent from asking for a huge string.
      if (static_cast<std::int64_t>(digits.size()) + shift > 20) return false;
      kept = digits + std::string(static_cast<std::size_t>(shift), '0');
    }
  } else {
    const std::int64_t drop = -shift;
    // With more places to drop than digits, the value is below a tenth of a unit and cannot round
    // up: "0.000009" gives 0.
    if (drop > static_cast<std::int64_t>(digits.size())) {
      kept = "0";
    } else {
      const std::size_t keep = digits.size() - static_cast<std::size_t>(drop);
      kept = keep == 0 ? "0" : digits.substr(0, keep);
      // The first dropped digit alone decides, and halves move away from zero because the sign is
      // applied later. "1.23456" keeps 12345 and rounds to 12346, which is 1.2346; "0.00005" keeps
      // nothing but rounds up to 1, which is 0.0001.
      roundUp = digits[keep] >= '5';
    }
  }
  if (kept.size() > 20) return false;
  // Twenty digits can exceed 64 bits, so the sum is built in 128 bits and checked against the
  // range afterwards.
  unsigned __int128 magnitude = 0;
  for (char c : kept) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  if (roundUp) ++magnitude;
  const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
                                  (number.Negative ? 1 : 0);
  if (magnitude > limit) return false;
  if (number.Negative) {
    value = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(static_cast<std::uint64_t>(magnitude));
  } else {
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(magnitude));
  }
  return true;
}

double TextToFloat(const std::string& text, char decimalSeparator) {
  double value = 0;
  if (!TryTextToFloat(text, decimalSeparator, value)) RaiseConvertError(convmsg::InvalidFloat, {text});
  return value;
}

TCurrency TextToCurr(const std::string& text, char decimalSeparator) {
  TCurrency value = 0;
  if (!TryTextToCurr(text, decimalSeparator, value)) RaiseConvertError(convmsg::InvalidFloat, {text});
  return value;
}

// A precision of 0 or below asks for the shortest digits that read back as the same double; a
// positive one rounds to that many significant digits, at most 17.
std::string FloatToGeneralText(double value, char decimalSeparator, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero keeps its sign where the text is to read back the same.
  if (value == 0) return precision <= 0 && std::signbit(value) ? "-0" : "0";
  if (precision > 17) precision = 17;
  char buffer[64];
  // Scientific format counts the digits after the point, hence precision - 1.
  const auto result = precision <= 0
                          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                          precision - 1);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // "-d.ddde+XX": split into sign, digits and exponent.
  std::size_t i = 0;
  const bool negative = scientific[0] == '-';
  if (negative) ++i;
  std::string digits;
  for (; i < scientific.size() && scientific[i] != 'e'; ++i)
    if (IsDigit(scientific[i])) digits += scientific[i];
  std::int32_t exponent = 0;
  // The integer parser takes the plus sign and leading zero of an exponent such as "+03".
  TryTextToInt32(scientific.substr(i + 1), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = negative ? "-" : "";
  // Exponents from -4 to 14 are written without an exponent: 1e14 appears in full, 1e15 becomes
  // "1E15".
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      text += '0';
      text += decimalSeparator;
      // 0.00012 has exponent -4 and digits "12", so three zeros follow the separator.
      text.append(static_cast<std::size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
      // 1200 has digits "12" and exponent 3, so two zeros are appended; 1234.5 has digits "12345"
      // and is split after the fourth.
      if (digits.size() <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
      } else {
        text += digits.substr(0, integerDigits);
        text += decimalSeparator;
        text += digits.substr(integerDigits);
      }
    }
  } else {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimalSeparator;
      text += digits.substr(1);
    }
    text += 'E';
    text += IntToText(exponent);
  }
  return text;
}

std::string CurrToGeneralText(TCurrency value, char decimalSeparator) {
  const bool negative = value < 0;
  // Adding 1 before negating keeps the lowest 64-bit value from overflowing; the 1 is given back
  // in unsigned arithmetic.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // The fraction needs its leading zeros back: 10050 leaves 50, which becomes "0050" and then
    // "005", giving 1.005.
    decimals.insert(0, 4 - decimals.size(), '0');
    while (decimals.back() == '0') decimals.pop_back();
    text += decimalSeparator;
    text += decimals;
  }
  return text;
}

// Text that already uses the system separator is accepted too, since only the caller's character
// is replaced. The error carries the text as it was passed in.
double FormattedTextToFloat(const std::string& text, char separatorChar) {
  const char system = GetFormatSettings().DecimalSeparator;
  double value = 0;
  if (!TryTextToFloat(ReplaceChar(text, separatorChar, system), system, value))
    RaiseConvertError(convmsg::InvalidFloat, {text});
  return value;
}

TCurrency FormattedTextToCurr(const std::string& text, char separatorChar) {
  const char system = GetFormatSettings().DecimalSeparator;
  TCurrency value = 0;
  if (!TryTextToCurr(ReplaceChar(text, separatorChar, system), system, value))
    RaiseConvertError(convmsg::InvalidFloat, {text});
  return value;
}

std::string FloatToFormattedText(char separatorChar, double value) {
  const char system = GetFormatSettings().DecimalSeparator;
  return CutShort(ReplaceChar(FloatToGeneralText(value, system, 0), system, separatorChar));
}

std::string CurrToFormattedText(char separatorChar, TCurrency value) {
  const char system = GetFormatSettings().DecimalSeparator;
  return CutShort(ReplaceChar(CurrToGeneralText(value, system), system, separatorChar));
}

// The last decimal digit of Number tells how many of the digits before it are decimals: 12342
// means 12.34. Decimals beyond the fourth are rounded by TryTextToCurr.
TCurrency LegacyNumberToCurr(std::int64_t number) {
  std::string digits = IntToText(number);
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const std::size_t decimals = static_cast<std::size_t>(digits.back() - '0');
  digits.pop_back();
  // 53 means 5 with three decimals: it is padded to "005", the empty integer part becomes "0", and
  // the text is "0.005".
  if (digits.size() < decimals) digits.insert(0, decimals - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - decimals);
  if (text.empty()) text = "0";
  text += '.';
  text += digits.substr(digits.size() - decimals);
  if (negative) text.insert(0, "-");
  TCurrency value = 0;
  // A number beyond the currency range gives 0 instead of an error.
  if (!TryTextToCurr(text, '.', value)) return 0;
  return value;
}

}  // namespace tarn

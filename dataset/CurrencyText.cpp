/*
 * Turns amounts into text laid out as the settings ask. ShownUnits rounds to the decimals on show,
 * FormatShownUnits writes the rounded count as digits, and Compose adds separators, sign and
 * currency string. A double follows the same path when it converts to currency; a finite one that
 * does not is written out directly and joins again at Compose.
 */
#include "dataset/CurrencyText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/base/FloatCurrency.h"

namespace dataset {
namespace {

// Layouts of the currency string (S) and the number (N).
constexpr const char* PositiveLayouts[] = {"SN", "NS", "S N", "N S"};
// Indexed by NegCurrFormat, so the order is fixed. Compose replaces S and N and copies other
// characters: entry 0 gives "($5.00)" where the currency string is "$".
constexpr const char* NegativeLayouts[] = {"(SN)", "-SN",  "S-N",  "SN-",  "(NS)", "-NS",   "N-S",   "NS-",
                                           "-N S", "-S N", "N S-", "S N-", "S -N", "N- S", "(S N)", "(N S)"};

std::string GroupThousands(const std::string& digits, char separator) {
  if (separator == '\0') return digits;
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three: in "1234567" before the 2
    // and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

// Digits is the amount's magnitude with a '.' before its decimals.
std::string Compose(bool negative, const std::string& digits, const tarn::TFormatSettings& settings) {
  const std::size_t point = digits.find('.');
  std::string number = GroupThousands(digits.substr(0, point), settings.ThousandSeparator);
  if (point != std::string::npos) number += settings.DecimalSeparator + digits.substr(point + 1);
  // An amount whose digits are all zero takes the positive layout, so no minus stands before 0.00.
  if (digits.find_first_not_of("0.") == std::string::npos) negative = false;
  const char* layout = "SN";
  if (negative) {
    if (settings.NegCurrFormat >= 0 && settings.NegCurrFormat < 16) layout = NegativeLayouts[settings.NegCurrFormat];
  } else if (settings.CurrencyFormat >= 0 && settings.CurrencyFormat < 4) {
    layout = PositiveLayouts[settings.CurrencyFormat];
  }
  std::string result;
  for (const char* p = layout; *p != '\0'; ++p) {
    if (*p == 'S')
      result += settings.CurrencyString;
    else if (*p == 'N')
      result += number;
    else
      result += *p;
  }
  return result;
}

// 10^N for N from 0 to 4.
std::int64_t Power10(int n) {
  std::int64_t power = 1;
  while (n-- > 0) power *= 10;
  return power;
}

}  // namespace

std::int64_t ShownUnits(tarn::TCurrency value, int decimals) {
  // Four decimals or more make the unit 1, and the value passes unchanged.
  const std::int64_t unit = Power10(4 - std::clamp(decimals, 0, 4));
  // Floor division, then one up when the rest is half a unit or more; the
  // rest is taken first so nothing overflows at the ends of the range.
  std::int64_t quotient = value / unit;
  std::int64_t rest = value % unit;
  // C++ division truncates toward zero, so a negative rest is moved to the floor first. At two
  // decimals -12350 gives -123 rest -50, then -124 rest 50, and rounds up to -123; 12350 becomes
  // 124. Halves thus go upward for both signs.
  if (rest < 0) {
    --quotient;
    rest += unit;
  }
  if (2 * rest >= unit) ++quotient;
  return quotient;
}

std::int64_t ShownUnits(tarn::TCurrency value, const tarn::TFormatSettings& settings) {
  return ShownUnits(value, settings.CurrencyDecimals);
}

std::string FormatShownUnits(std::int64_t units, int decimals, const tarn::TFormatSettings& settings) {
  if (decimals < 0) decimals = 0;
  const int kept = std::min(decimals, 4);
  // The lowest value has no positive twin in 64 bits: the magnitude runs
  // unsigned.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const auto scale = static_cast<std::uint64_t>(Power10(kept));
  std::string digits = std::to_string(magnitude / scale);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % scale);
    // Restores the zeros to_string drops: 1205 at two decimals leaves 5, which becomes "05".
    // Decimals beyond the fourth are then filled with zeros on the right.
    fraction.insert(0, static_cast<std::size_t>(kept) - fraction.size(), '0');
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    digits += '.' + fraction;
  }
  return Compose(units < 0, digits, settings);
}

std::string FormatShownUnits(std::int64_t units, const tarn::TFormatSettings& settings) {
  return FormatShownUnits(units, settings.CurrencyDecimals, settings);
}

std::string FormatCurrencyText(tarn::TCurrency value, int decimals, const tarn::TFormatSettings& settings) {
  return FormatShownUnits(ShownUnits(value, decimals), decimals, settings);
}

std::string FormatCurrencyText(tarn::TCurrency value, const tarn::TFormatSettings& settings) {
  return FormatCurrencyText(value, settings.CurrencyDecimals, settings);
}

std::string FormatCurrencyText(double value, int decimals, const tarn::TFormatSettings& settings) {
  tarn::TCurrency units = 0;
  if (tarn::TryFloatToCurr(value, units)) return FormatCurrencyText(units, decimals, settings);
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  // The largest double has 309 digits before the point, which leaves room for 90 decimals.
  char buffer[400];
  // The sign is taken off here because Compose places it according to the layout.
  const double magnitude = std::fabs(value);
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed,
                                    decimals < 0 ? 0 : decimals);
  return Compose(std::signbit(value), std::string(buffer, result.ptr), settings);
}

std::string FormatCurrencyText(double value, const tarn::TFormatSettings& settings) {
  return FormatCurrencyText(value, settings.CurrencyDecimals, settings);
}

}  // namespace dataset

#include "dataset/CurrencyText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace dataset {
namespace {

// Layouts of the currency string (S) and the number (N).
constexpr const char* PositiveLayouts[] = {"SN", "NS", "S N", "N S"};
constexpr const char* NegativeLayouts[] = {"(SN)", "-SN",  "S-N",  "SN-",  "(NS)", "-NS",   "N-S",   "NS-",
                                           "-N S", "-S N", "N S-", "S N-", "S -N", "N- S", "(S N)", "(N S)"};

std::string GroupThousands(const std::string& digits, char separator) {
  if (separator == '\0') return digits;
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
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

}  // namespace

std::string FormatCurrencyText(double value, int decimals, const tarn::TFormatSettings& settings) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  char buffer[400];
  const double magnitude = std::fabs(value);
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed,
                                    decimals < 0 ? 0 : decimals);
  return Compose(std::signbit(value), std::string(buffer, result.ptr), settings);
}

std::string FormatCurrencyText(tarn::TCurrency value, int decimals, const tarn::TFormatSettings& settings) {
  if (decimals < 0) decimals = 0;
  // The magnitude in ten-thousandths; the lowest value has no positive twin
  // in 64 bits, so the sum runs unsigned.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::uint64_t unit = 1;
  for (int i = decimals; i < 4; ++i) unit *= 10;
  magnitude = (magnitude + unit / 2) / unit;  // rounded to Decimals places (at most 4)
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals && i < 4; ++i) scale *= 10;
  std::string digits = std::to_string(magnitude / scale);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, static_cast<std::size_t>(std::min(decimals, 4)) - fraction.size(), '0');
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    digits += '.' + fraction;
  }
  return Compose(value < 0, digits, settings);
}

}  // namespace dataset

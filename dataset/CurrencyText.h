// Amounts written in the settings' currency format: thousands separators,
// Decimals places (rounded, halves away from zero), the currency string
// placed by CurrencyFormat and a negative amount shaped by NegCurrFormat
// ("($1,234.50)" in US English).
#pragma once

#include <string>

#include "engine/base/Currency.h"
#include "engine/base/FormatSettings.h"

namespace dataset {

std::string FormatCurrencyText(double value, int decimals, const tarn::TFormatSettings& settings);
std::string FormatCurrencyText(tarn::TCurrency value, int decimals, const tarn::TFormatSettings& settings);

}  // namespace dataset

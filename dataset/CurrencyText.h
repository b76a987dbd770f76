// How an amount is shown: the settings' currency format (thousands
// separators, the currency string placed by CurrencyFormat, a negative
// amount shaped by NegCurrFormat: "($1,234.50)" in US English) at a number
// of decimals.
//
// One conversion makes the digits a person sees of an amount, whatever
// shows it (a grid cell, a label, a footer, a printed amount, the report
// that lists open or paid invoices): a stored floating-point amount is
// read as currency (TryFloatToCurr, the reading the program's sums use,
// so a label worked out from the sums and a cell of the stored field
// agree), and the currency is rounded to the decimals shown with halves
// toward +infinity. 10.825 shows $10.83 wherever it stands.
//
// Halves go up, not away from zero, because the rule then commutes with
// whole cents: an amount less a payment in whole cents shows as the amount
// shown less the payment. An invoice of 10.825 paid $10.83 leaves -0.005,
// which shows $0.00, not -$0.01.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Currency.h"
#include "engine/base/FormatSettings.h"

namespace dataset {

// Value rounded to Decimals places (below 0 count as 0, above 4 as 4: the
// currency has no more), halves toward +infinity, counted in units of
// 10^-Decimals: ShownUnits(108250, 2) = 1083, ShownUnits(-50, 2) = 0,
// ShownUnits(-150, 2) = -1.
std::int64_t ShownUnits(tarn::TCurrency value, int decimals);
// The units a person is shown of Value under Settings: ShownUnits at the
// settings' currency decimals. Every amount shown by the settings (a grid
// cell, a printed amount or sum, a list that classes invoices by the
// balance it prints) is this number of units; only the totals of the
// record windows (the invoice window's footers and balance, the customer
// window's footers) show two decimals whatever the settings say.
std::int64_t ShownUnits(tarn::TCurrency value, const tarn::TFormatSettings& settings);

// Units already shown (ShownUnits of the same Decimals) in the currency
// format; decimals past the fourth are zeros.
std::string FormatShownUnits(std::int64_t units, int decimals, const tarn::TFormatSettings& settings);

// Units shown under Settings (ShownUnits of the settings) in its format.
std::string FormatShownUnits(std::int64_t units, const tarn::TFormatSettings& settings);

// The currency format of Value: FormatShownUnits(ShownUnits(...)).
std::string FormatCurrencyText(tarn::TCurrency value, int decimals, const tarn::TFormatSettings& settings);
// The same at the settings' currency decimals.
std::string FormatCurrencyText(tarn::TCurrency value, const tarn::TFormatSettings& settings);
// A stored amount: its currency value, shown as above. A value the
// currency cannot hold (past about 922 trillion) is written from its
// binary value; not a number reads "NAN", infinities "INF" and "-INF".
std::string FormatCurrencyText(double value, int decimals, const tarn::TFormatSettings& settings);
std::string FormatCurrencyText(double value, const tarn::TFormatSettings& settings);

}  // namespace dataset

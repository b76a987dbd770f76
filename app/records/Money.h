// Money as the record windows compute it: the engine's 64-bit currency in
// units of 1/10,000, every rounding to that unit to the nearest value with
// halves going to the even neighbour (so repeated sums of halves do not
// drift upwards). The tables store money in floating point; these helpers
// are the only way between the two.
//
// Amounts are shown through the one conversion the grid's money cells use
// too (dataset/CurrencyText.h: halves of a cent up), so a cell, a footer
// and a label never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/Currency.h"
#include "engine/base/FormatSettings.h"

namespace dataset {
class TField;
}

namespace belvane {

// A stored floating-point amount in currency, through the one conversion
// a field's GetAsCurrency uses too: the double is read as the decimal it
// stands for (its shortest round-trip form: 2.997, 0.00015), and that
// decimal is rounded to 1/10,000 with halves to even, so a half of a unit
// rounds the same whichever side of it the binary value fell. Raises the
// conversion error for a value the currency cannot hold (or not a number).
tarn::TCurrency MoneyFromFloat(double value);
// The field's amount; a null reads as 0 (for sums that skip nulls).
tarn::TCurrency MoneyFromField(const dataset::TField& field);
// The field's amount, or nothing when it is null (where a null must stay
// null).
std::optional<tarn::TCurrency> OptionalMoneyFromField(const dataset::TField& field);
// Writes Value into a money (floating-point) field.
void MoneyToField(dataset::TField& field, tarn::TCurrency value);

// Amount x Count, exact; raises the conversion error on overflow.
tarn::TCurrency MoneyTimes(tarn::TCurrency amount, std::int64_t count);
// Amount x Percent / 100 rounded to 1/10,000, halves to even, worked
// exactly on the percent's decimal form (8.25, 0.1).
tarn::TCurrency MoneyRate(tarn::TCurrency amount, double percent);

// The decimals the record windows show amounts with, whatever the format
// settings' currency has.
inline constexpr int kShownDecimals = 2;

// The amount in the format settings' currency form with two decimals
// ("$26.97", "-$1.00" in United States English).
std::string FormatMoney(tarn::TCurrency value);

// The decimals a payment is typed with: those the invoice window shows, or
// fewer when Settings' currency has fewer. A payment then has no digit
// that is not shown, so the total shown less the payments shown is the
// balance shown, in the window and on the printed invoice alike.
int PaymentDecimals(const tarn::TFormatSettings& settings);
// A number with two decimals and thousands separators in the format
// settings' number form ("10.00", "1,234.50"), as the percent box shows it.
std::string FormatNumber2(double value);

}  // namespace belvane

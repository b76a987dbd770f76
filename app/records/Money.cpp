/*
 * Converts between the tables' floating-point amounts and integer currency, and holds the scaling
 * and text forms the record windows share. Conversions into currency and products that do not fit
 * raise the same conversion error, so a caller gets no wrapped amount.
 */
#include "app/records/Money.h"

#include <algorithm>

#include "dataset/CurrencyText.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FloatCurrency.h"
#include "engine/base/FormatSettings.h"

namespace belvane {
namespace {

constexpr const char* kAmountOutOfRange = "Amount out of range";

}  // namespace

tarn::TCurrency MoneyFromFloat(double value) {
  tarn::TCurrency units = 0;
  if (!tarn::TryFloatToCurr(value, units)) tarn::RaiseConvertError(kAmountOutOfRange);
  return units;
}

tarn::TCurrency MoneyFromField(const dataset::TField& field) {
  return field.GetIsNull() ? 0 : MoneyFromFloat(field.GetAsFloat());
}

std::optional<tarn::TCurrency> OptionalMoneyFromField(const dataset::TField& field) {
  if (field.GetIsNull()) return std::nullopt;
  return MoneyFromFloat(field.GetAsFloat());
}

void MoneyToField(dataset::TField& field, tarn::TCurrency value) {
  // Divided as long double and narrowed to double only at the end: 269730 units are stored as
  // 26.973.
  field.SetAsFloat(static_cast<double>(static_cast<long double>(value) / tarn::CurrencyScale));
}

tarn::TCurrency MoneyTimes(tarn::TCurrency amount, std::int64_t count) {
  tarn::TCurrency product = 0;
  if (__builtin_mul_overflow(amount, count, &product)) tarn::RaiseConvertError(kAmountOutOfRange);
  return product;
}

tarn::TCurrency MoneyRate(tarn::TCurrency amount, double percent) {
  tarn::TCurrency units = 0;
  // The 2 moves the decimal point two places, which is the division by 100: 26.97 at 8.25 percent
  // is 2.225025, kept as 2.2250.
  if (!tarn::TryCurrTimesFloat(amount, percent, 2, units)) tarn::RaiseConvertError(kAmountOutOfRange);
  return units;
}

std::string FormatMoney(tarn::TCurrency value) {
  return dataset::FormatCurrencyText(value, kShownDecimals, tarn::GetFormatSettings());
}

int PaymentDecimals(const tarn::TFormatSettings& settings) {
  // Settings with 3 decimals give 2; settings with 0 give 0.
  return std::clamp(settings.CurrencyDecimals, 0, kShownDecimals);
}

std::string FormatNumber2(double value) {
  // The currency formatter without a currency string, a minus in front:
  // one grouping and rounding rule for amounts and numbers alike.
  tarn::TFormatSettings number = tarn::GetFormatSettings();
  // Changes a copy, so the shared settings keep their currency string. With United States
  // separators, -1234.5 becomes "-1,234.50".
  number.CurrencyString.clear();
  number.CurrencyFormat = 0;  // "SN"
  number.NegCurrFormat = 1;   // "-SN"
  return dataset::FormatCurrencyText(value, kShownDecimals, number);
}

}  // namespace belvane

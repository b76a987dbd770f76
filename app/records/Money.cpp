#include "app/records/Money.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "dataset/CurrencyText.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace belvane {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "money arithmetic relies on the 80-bit long double's 64-bit mantissa");

constexpr const char* kAmountOutOfRange = "Amount out of range";

}  // namespace

tarn::TCurrency RoundUnitsHalfEven(long double units) {
  // The default rounding mode rounds to nearest with ties to even; it is
  // set here explicitly, as a library call elsewhere may have changed it.
  const int previousMode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyintl(units);
  std::fesetround(previousMode);
  // 2^63 is exactly representable; anything at or beyond it (or NaN) has no
  // 64-bit twin.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!(rounded < kLimit && rounded >= -kLimit)) tarn::RaiseConvertError(kAmountOutOfRange);
  return static_cast<tarn::TCurrency>(rounded);
}

tarn::TCurrency MoneyFromFloat(double value) {
  return RoundUnitsHalfEven(static_cast<long double>(value) * tarn::CurrencyScale);
}

tarn::TCurrency MoneyFromField(const dataset::TField& field) {
  return field.GetIsNull() ? 0 : MoneyFromFloat(field.GetAsFloat());
}

std::optional<tarn::TCurrency> OptionalMoneyFromField(const dataset::TField& field) {
  if (field.GetIsNull()) return std::nullopt;
  return MoneyFromFloat(field.GetAsFloat());
}

void MoneyToField(dataset::TField& field, tarn::TCurrency value) {
  field.SetAsFloat(static_cast<double>(static_cast<long double>(value) / tarn::CurrencyScale));
}

tarn::TCurrency MoneyTimes(tarn::TCurrency amount, std::int64_t count) {
  tarn::TCurrency product = 0;
  if (__builtin_mul_overflow(amount, count, &product)) tarn::RaiseConvertError(kAmountOutOfRange);
  return product;
}

tarn::TCurrency MoneyRate(tarn::TCurrency amount, double percent) {
  return RoundUnitsHalfEven(static_cast<long double>(amount) * static_cast<long double>(percent) / 100.0L);
}

std::string FormatMoney(tarn::TCurrency value) {
  return dataset::FormatCurrencyText(value, 2, tarn::GetFormatSettings());
}

std::string FormatNumber2(double value) {
  // The currency formatter without a currency string, a minus in front:
  // one grouping and rounding rule for amounts and numbers alike.
  tarn::TFormatSettings number = tarn::GetFormatSettings();
  number.CurrencyString.clear();
  number.CurrencyFormat = 0;  // "SN"
  number.NegCurrFormat = 1;   // "-SN"
  return dataset::FormatCurrencyText(value, 2, number);
}

}  // namespace belvane

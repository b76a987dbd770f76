/*
 * Works out a line's total in checked integer currency, while the two discount conversions stay in
 * double and undo each other, apart from floating-point rounding, when the product is not 0.
 */
#include "app/records/ItemMath.h"

#include "app/records/Money.h"
#include "engine/base/ConvertError.h"

namespace belvane {

tarn::TCurrency ItemTotal(std::int64_t quantity, tarn::TCurrency price, tarn::TCurrency discount) {
  // 3 x 9.99 less 2.997 is 299700 - 29970 = 269730 units, or 26.973.
  const tarn::TCurrency gross = MoneyTimes(price, quantity);
  tarn::TCurrency total = 0;
  if (__builtin_sub_overflow(gross, discount, &total)) tarn::RaiseConvertError("Amount out of range");
  return total;
}

double DiscountFromPercent(double percent, std::int64_t quantity, double price) {
  return percent * static_cast<double>(quantity) * price / 100.0;
}

double PercentOfDiscount(double discount, std::int64_t quantity, double price) {
  const double gross = static_cast<double>(quantity) * price;
  if (gross == 0.0) return 0.0;
  return discount / gross * 100.0;
}

}  // namespace belvane

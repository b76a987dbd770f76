// The money rules of one item line.
#include "app/records/ItemMath.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/records/Money.h"
#include "engine/base/ConvertError.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Checks the arithmetic that joins quantity, price, discount and percentage. Totals are computed
// in whole currency units of 1/10,000, so 26.973 is 269'730, while percentages and discounts are
// worked out as doubles and become units only through MoneyFromFloat. The tests share no state and
// can run in any order.
TEST(ItemMathTest, TheTotalIsQuantityTimesPriceLessTheDiscount) {
  struct TCase {
    std::int64_t Quantity;
    double Price;
    double Discount;
    tarn::TCurrency Total;
  };
  for (const TCase& c : {
           TCase{3, 9.99, 2.997, 269'730},  // 29.97 - 2.997 = 26.973, kept to the unit
           TCase{2, 10.00, 1.00, 190'000},
           TCase{1, 0.00, 0.00, 0},
           TCase{1, 5.00, 6.00, -10'000},  // a discount above the line's worth
       }) {
    SCOPED_TRACE(c.Quantity);
    EXPECT_EQ(ItemTotal(c.Quantity, MoneyFromFloat(c.Price), MoneyFromFloat(c.Discount)), c.Total);
  }
  // Rounding to cents happens only in the text: the total keeps 26.973 and shows as $26.97.
  EXPECT_EQ(FormatMoney(ItemTotal(3, MoneyFromFloat(9.99), MoneyFromFloat(2.997))), "$26.97");
}

TEST(ItemMathTest, ATotalBeyondTheCurrencyRaises) {
  const tarn::TCurrency largest = std::numeric_limits<tarn::TCurrency>::max();
  EXPECT_THROW(ItemTotal(2, largest, 0), tarn::EConvertError);
  // Subtracting the smallest value gives one more than the largest, so the subtraction can
  // overflow even when the product is 0.
  EXPECT_THROW(ItemTotal(1, 0, std::numeric_limits<tarn::TCurrency>::min()), tarn::EConvertError);
}

TEST(ItemMathTest, APercentageBecomesAnUnroundedDiscount) {
  const double discount = DiscountFromPercent(10, 3, 9.99);
  EXPECT_DOUBLE_EQ(discount, 2.997);
  // 10% of 29.97 is 2.997; rounded to cents it would be 3.00, or 30'000 units.
  EXPECT_EQ(MoneyFromFloat(discount), 29'970);
  EXPECT_DOUBLE_EQ(DiscountFromPercent(0, 3, 9.99), 0.0);
  EXPECT_DOUBLE_EQ(DiscountFromPercent(100, 2, 10.00), 20.0);
}

TEST(ItemMathTest, ADiscountBecomesItsPercentageAndZeroWhenTheLineIsWorthNothing) {
  struct TCase {
    double Discount;
    std::int64_t Quantity;
    double Price;
    double Percent;
  };
  for (const TCase& c : {
           // 1.00 off a line worth 2 x 10.00 is 5 percent.
           TCase{1.00, 2, 10.00, 5.0},
           TCase{2.997, 3, 9.99, 10.0},
           TCase{1.00, 2, 0.00, 0.0},  // no price
           TCase{1.00, 0, 9.99, 0.0},  // no quantity, which the price alone does not show
           TCase{0.00, 0, 0.00, 0.0},
       }) {
    SCOPED_TRACE(c.Discount);
    EXPECT_NEAR(PercentOfDiscount(c.Discount, c.Quantity, c.Price), c.Percent, 1e-9);
  }
  // 1.00 / 29.97 is about 3.3367 percent, which rounds up to 3.34.
  EXPECT_EQ(FormatNumber2(PercentOfDiscount(1.00, 3, 9.99)), "3.34");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

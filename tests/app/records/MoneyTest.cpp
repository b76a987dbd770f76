#include "app/records/Money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MemoryDataSet.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// The United States formats with negative amounts as "-$1.00", what the
// program takes from the C locale.
class MoneyTest : public ::testing::Test {
 protected:
  MoneyTest() : FBefore(tarn::GetFormatSettings()) {
    tarn::GetFormatSettings() = tarn::TFormatSettings::UsEnglish();
    tarn::GetFormatSettings().NegCurrFormat = 1;
  }
  ~MoneyTest() override { tarn::GetFormatSettings() = FBefore; }

 private:
  tarn::TFormatSettings FBefore;
};

// Stored amounts are read as the decimals they stand for, so a half of a
// unit goes to the even neighbour whichever side of it the binary value
// lies (0.00005 is a little above the half, 0.00015 a little below).
TEST_F(MoneyTest, StoredFloatsBecomeUnitsRoundedHalfToEven) {
  struct TCase {
    double Stored;
    tarn::TCurrency Units;
  };
  for (const TCase& c : {
           TCase{2.997, 29970},
           TCase{26.973, 269730},
           TCase{19.0, 190000},
           TCase{0.0, 0},
           TCase{-1.0, -10000},
           TCase{0.00005, 0},
           TCase{0.00015, 2},
           TCase{0.00025, 2},
           TCase{-0.00015, -2},
           TCase{3.74625, 37462},   // 12.5 % of 3 x 9.99, stored unrounded
           TCase{3.74635, 37464},
           TCase{0.000050001, 1},  // just past the half
           TCase{1234567.8912, 12345678912},
           TCase{1e-300, 0},
       })
    EXPECT_EQ(MoneyFromFloat(c.Stored), c.Units) << c.Stored;
  for (double outside : {1e15, -1e15, 1e300, std::nan(""), HUGE_VAL})
    EXPECT_THROW(MoneyFromFloat(outside), tarn::EConvertError) << outside;
}

// The reports sum a money field through its GetAsCurrency, the windows
// through MoneyFromField: one conversion, so both read the same units, at
// halves too.
TEST_F(MoneyTest, AFieldsCurrencyIsTheUnitsTheWindowsSum) {
  dataset::testing::TMemoryDataSet amounts;
  amounts.AddColumn("Amount", dataset::TFieldType::Currency);
  amounts.Open();
  dataset::TField* amount = amounts.FieldByName("Amount");
  amounts.Append();
  for (double stored : {0.00025, -0.00025, 0.00015, -0.00035, 3.74625, 12345.67895, -9223372036.85475, 26.973}) {
    amount->SetAsFloat(stored);
    EXPECT_EQ(amount->GetAsCurrency(), MoneyFromField(*amount)) << stored;
  }
  amounts.Cancel();
}

TEST_F(MoneyTest, RateAndTimes) {
  // 19.00 at 10 % is 1.90 exactly.
  EXPECT_EQ(MoneyRate(190000, 10.0), 19000);
  // Exact halves of a unit go to the even neighbour: 0.0015 x 10 % = 0.00015
  // (1.5 units) -> 2; 0.0025 x 10 % = 2.5 units -> 2.
  EXPECT_EQ(MoneyRate(15, 10.0), 2);
  EXPECT_EQ(MoneyRate(25, 10.0), 2);
  EXPECT_EQ(MoneyRate(5, 10.0), 0);
  // 29.97 at 8.25 % = 2.472525 -> 2.4725 (24725.25 units).
  EXPECT_EQ(MoneyRate(299700, 8.25), 24725);
  // A rate without an exact binary form is taken as the decimal it shows:
  // 0.05 at 0.1 % is exactly half a unit.
  EXPECT_EQ(MoneyRate(500, 0.1), 0);
  EXPECT_EQ(MoneyRate(1500, 0.1), 2);
  EXPECT_EQ(MoneyRate(tarn::CurrencyMaxValue, 100.0), tarn::CurrencyMaxValue);
  EXPECT_THROW(MoneyRate(tarn::CurrencyMaxValue, 200.0), tarn::EConvertError);
  // A rate of seventeen digits far past any sense: out of range, not a
  // product that overflowed on the way.
  EXPECT_THROW(MoneyRate(tarn::CurrencyMaxValue, 1.2345678901234567e37), tarn::EConvertError);
  EXPECT_THROW(MoneyRate(-tarn::CurrencyMaxValue, 1.2345678901234567e37), tarn::EConvertError);
  EXPECT_EQ(MoneyRate(-190000, 10.0), -19000);
  EXPECT_EQ(MoneyTimes(99900, 3), 299700);
  EXPECT_EQ(MoneyTimes(-10000, 2), -20000);
  EXPECT_THROW(MoneyTimes(tarn::CurrencyMaxValue / 2, 3), tarn::EConvertError);
}

TEST_F(MoneyTest, FormatsAsTheGridsCurrencyCells) {
  struct TCase {
    tarn::TCurrency Units;
    std::string Text;
  };
  for (const TCase& c : {
           TCase{269730, "$26.97"},
           TCase{300000, "$30.00"},
           TCase{0, "$0.00"},
           TCase{-10000, "-$1.00"},
           TCase{12345678900, "$1,234,567.89"},
       })
    EXPECT_EQ(FormatMoney(c.Units), c.Text);
  EXPECT_EQ(FormatNumber2(10.0), "10.00");
  EXPECT_EQ(FormatNumber2(1234.5), "1,234.50");
  EXPECT_EQ(FormatNumber2(9.999), "10.00");
  EXPECT_EQ(FormatNumber2(-3.25), "-3.25");
  EXPECT_EQ(FormatNumber2(0.0), "0.00");
}

TEST_F(MoneyTest, FieldsNullSkippedOrKept) {
  dataset::testing::TMemoryDataSet amounts;
  amounts.AddColumn("Amount", dataset::TFieldType::Currency);
  amounts.Open();
  dataset::TField* amount = amounts.FieldByName("Amount");
  amounts.Append();
  EXPECT_EQ(MoneyFromField(*amount), 0) << "a null counts as 0 in sums";
  EXPECT_EQ(OptionalMoneyFromField(*amount), std::nullopt) << "where a null must stay null";
  MoneyToField(*amount, 29970);
  EXPECT_DOUBLE_EQ(amount->GetAsFloat(), 2.997);
  EXPECT_EQ(MoneyFromField(*amount), 29970);
  EXPECT_EQ(OptionalMoneyFromField(*amount), 29970);
  amounts.Cancel();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

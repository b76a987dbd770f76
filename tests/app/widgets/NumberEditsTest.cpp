/*
 * Drives two number boxes with keys, steps and focus changes, and checks what they show against
 * what reaches the record. The bound tests open the data set first, bind a box to a field, and
 * then follow a value both ways: moving between rows changes the box, and typing or stepping
 * starts an edit that Post completes. Where leaving the box matters, a focus window supplies a
 * second line edit to take the focus. The last test uses the numeric box unbound, for its limits,
 * decimals and conversion errors.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QtTest/QTest>

#include "BoundControlFixture.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"
#include "dataset/FloatField.h"
#include "engine/base/ConvertError.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TVariant;

// Items with a quantity and a price (money).
class NumberEditsTest : public BoundControlFixture {
 protected:
  // Row 0 holds 2 and 1234.5, row 1 is null in both columns; with withRows false the table opens
  // empty.
  void OpenItems(bool withRows = true) {
    auto& data = MakeDataSet("item");
    data.AddColumn("ItemQuantity", TFieldType::Integer);
    data.AddColumn("ItemPrice", TFieldType::Float);
    if (withRows) {
      data.AddRow({TVariant(2), TVariant(1234.5)});
      data.AddRow({TVariant::Null(), TVariant::Null()});
    }
    data.Open();
    // The cast relies on a Float column being given a TFloatField.
    static_cast<dataset::TFloatField&>(Field("ItemPrice")).SetCurrency(true);
  }
};

TEST_F(NumberEditsTest, TheSpinBoxShowsTheValueAndNullAsEmpty) {
  OpenItems();
  TDBSpinEdit quantity;
  quantity.setRange(1, 999);
  Bind(quantity, "ItemQuantity");
  EXPECT_EQ(quantity.text(), "2");
  DataSet->Next();
  // The range starts at 1, so a null cannot pass for a number: the box must be empty, not show the
  // minimum.
  EXPECT_TRUE(quantity.IsEmpty());
  DataSet->Prior();
  EXPECT_EQ(quantity.text(), "2");
}

TEST_F(NumberEditsTest, AStepStartsAnEditWithinTheRange) {
  OpenItems();
  TDBSpinEdit quantity;
  quantity.setRange(1, 3);
  Bind(quantity, "ItemQuantity");
  quantity.stepBy(1);
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  // The first step already took 2 to 3, the top of the range, so five more steps must leave it
  // there.
  quantity.stepBy(5);
  EXPECT_EQ(quantity.value(), 3);
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "ItemQuantity").AsInteger(), 3);
}

TEST_F(NumberEditsTest, TheSpinBoxWritesTypedAndClearedValues) {
  OpenItems(false);
  TDBSpinEdit quantity;
  quantity.setRange(1, 999);
  Bind(quantity, "ItemQuantity");
  TypeText(&quantity, "12");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Insert);  // typing into an empty table
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "ItemQuantity").AsInteger(), 12);

  quantity.selectAll();
  PressKey(&quantity, Qt::Key_Backspace);
  DataSet->Post();
  EXPECT_TRUE(DataSet->RowValue(0, "ItemQuantity").IsNull());
}

// Qt's spin box puts the last value back when it is left empty; bound, the
// empty box is a null value.
TEST_F(NumberEditsTest, ASpinBoxLeftEmptyStoresNull) {
  OpenItems();
  auto* quantity = new TDBSpinEdit;
  TFocusWindow window(quantity);
  QLineEdit* next = window.Next();
  quantity->setRange(1, 999);
  Bind(*quantity, "ItemQuantity");
  ASSERT_TRUE(window.ShowActive());
  quantity->setFocus();
  quantity->selectAll();
  QTest::keyClick(quantity, Qt::Key_Backspace);
  next->setFocus();
  EXPECT_TRUE(quantity->IsEmpty());
  // Read before any Post: once the focus has left, the null must already be in the field.
  EXPECT_TRUE(Field("ItemQuantity").GetIsNull());

  quantity->setFocus();
  QTest::keyClicks(quantity, "7");
  next->setFocus();
  EXPECT_EQ(Field("ItemQuantity").GetAsInteger(), 7);
  EXPECT_EQ(quantity->text(), "7");
}

TEST_F(NumberEditsTest, MoneyShowsInTheCurrencyFormatAndIsEditedAsANumber) {
  OpenItems();
  auto* price = new TDBNumericEdit;
  TFocusWindow window(price);
  QLineEdit* next = window.Next();
  Bind(*price, "ItemPrice");
  ASSERT_TRUE(window.ShowActive());
  next->setFocus();
  EXPECT_EQ(price->text(), "$1,234.50");

  price->setFocus();
  // With the focus the dollar sign and the thousands comma go, but both decimals stay.
  EXPECT_EQ(price->text(), "1234.50");
  QTest::keyClicks(price, "x");  // not a number: refused before it reaches the field
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Browse);
  price->selectAll();
  QTest::keyClicks(price, "19.95");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  next->setFocus();
  EXPECT_EQ(price->text(), "$19.95");
  DataSet->Post();
  EXPECT_DOUBLE_EQ(Field("ItemPrice").GetAsFloat(), 19.95);

  price->setFocus();
  price->selectAll();
  QTest::keyClick(price, Qt::Key_Backspace);
  DataSet->Post();
  EXPECT_TRUE(Field("ItemPrice").GetIsNull());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(NumberEditsTest, TheNumericBoxTakesOnlyNumbersItsLimitsAllow) {
  TDBNumericEdit percent;
  percent.SetMaximum(100);
  percent.SetMinimum(0);
  percent.SetDecimals(2);
  struct Case {
    const char* Typed;
    const char* Shown;
  };
  // A refused key is dropped and typing goes on. For "101" the box holds "10" when the last 1
  // would pass 100; "1.2.3" loses its second point and ends as "1.23"; the minus of "-5" goes
  // because the minimum is 0.
  const Case cases[] = {{"12.5", "12.5"}, {"100", "100"}, {"101", "10"},  {"12.345", "12.34"},
                        {"-5", "5"},      {"1a2", "12"},  {"1.2.3", "1.23"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    percent.clear();
    TypeText(&percent, c.Typed);
    EXPECT_EQ(percent.text(), c.Shown);
  }
  percent.clear();
  EXPECT_EQ(percent.GetValue(), std::nullopt);
  percent.SetValue(7.5);
  // A value that is set is padded to the two decimals, unlike the typed "12.5" above.
  EXPECT_EQ(percent.text(), "7.50");
  EXPECT_DOUBLE_EQ(*percent.GetValue(), 7.5);
  // A lone point is neither empty nor a number, so GetValue must throw instead of returning
  // nullopt.
  percent.setText(".");
  try {
    percent.GetValue();
    ADD_FAILURE() << "no error";
  } catch (const tarn::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'.' is not a valid floating point value");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The record windows' number boxes take only what can form their number:
// the payment's amount and check number, the invoice's number and tax rate,
// and the seller's tax rate.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmPayment.h"
#include "app/records/frmUser.h"
#include "app/support/RecordsFixture.h"
#include "app/widgets/DBNumericEdit.h"
#include "dataset/DataSet.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using NumberBoxesTest = RecordsFixture;

// The keys reach a box one at a time, and a key that cannot continue the number is dropped while
// the later ones still count.
TEST_F(NumberBoxesTest, EachTakesOnlyWhatCanFormItsNumber) {
  // Declared first, so it outlives the invoice window below.
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  TfrmInvoice invoice(Records());
  ASSERT_TRUE(LocateId(*invoice.tblInvoice, "InvoiceID", rows::kInvoiceOBrien7));
  // Puts the row in edit state before its boxes are typed into.
  invoice.tblInvoice->Edit();
  invoice.show();
  TfrmPayment payment(Records());
  payment.tblPayment->Insert();
  payment.show();
  TfrmUser user(Records());
  user.show();

  struct TCase {
    const char* Name;
    TDBNumericEdit* Box;
    const char* Typed;
    const char* Taken;
  };
  // In "12-3" the sign is refused because it is not at the start, and the 3 still follows: 123. In
  // "150" the 0 would pass 100, so 15 stays. The check number stops at 2147483647, the largest
  // 32-bit integer, since one more digit would exceed it.
  const TCase cases[] = {
      {"amount among letters", payment.edtAmount, "abc12x", "12"},
      // A payment takes the two decimals amounts are shown with.
      {"amount with a sign and two decimals", payment.edtAmount, "-1.23456", "-1.23"},
      {"amount with a second separator", payment.edtAmount, "1.2.3", "1.23"},
      {"amount with a sign inside", payment.edtAmount, "12-3", "123"},
      {"check number", payment.edtCheckNo, "No. 12-3.4", "1234"},
      {"check number past the largest", payment.edtCheckNo, "21474836479", "2147483647"},
      {"invoice number", invoice.edtInvoiceNo, "#17a", "17"},
      {"invoice number without sign", invoice.edtInvoiceNo, "-8", "8"},
      {"invoice tax rate", invoice.edtTaxRate, "8.25%", "8.25"},
      {"invoice tax rate without sign", invoice.edtTaxRate, "-7", "7"},
      {"invoice tax rate up to 100", invoice.edtTaxRate, "150", "15"},
      {"invoice tax rate with four decimals", invoice.edtTaxRate, "8.123456", "8.1234"},
      {"seller's tax rate", user.edtTaxRate, "x9,5.5y", "95.5"},
      {"seller's tax rate up to 100", user.edtTaxRate, "101", "10"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(c.Box, nullptr);
    c.Box->setFocus();
    // Clears what the row or an earlier case left, so that the text compared comes from this
    // case's keys alone.
    c.Box->selectAll();
    QTest::keyClick(c.Box, Qt::Key_Delete);
    QTest::keyClicks(c.Box, c.Typed);
    EXPECT_EQ(c.Box->text().toStdString(), c.Taken);
  }
  // Drops the typed values without storing them. The state is asked first because the seller's row
  // was not put in edit state above.
  for (dataset::TDataSet* row :
       std::initializer_list<dataset::TDataSet*>{invoice.tblInvoice.get(), payment.tblPayment.get(), user.tblUser.get()})
    if (dataset::IsEditState(row->GetState())) row->Cancel();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

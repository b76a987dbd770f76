/*
 * Drives the payment dialog through the invoice window's add and edit buttons and checks what is
 * stored and what the invoice then sums. Each test first announces the dialog with an action, then
 * clicks; the action runs inside that click, types, leaves the dialog and returns its result.
 * Afterwards the stored rows are read through separate tables or counts, and the window through
 * ShownPayments, whose units are ten-thousandths of a dollar. The customer window has to exist
 * before the invoice window and is destroyed after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/records/DialogClose.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmPayment.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The payment dialog as the invoice window opens it, on O'Brien's invoice 7
// (one payment of 2.00).
class PaymentDialogTest : public RecordsFixture {
 protected:
  // The checks are EXPECT and not ASSERT because the ASSERT macros return from the function, which
  // a constructor does not allow. The customer row is located before the invoice window is made.
  PaymentDialogTest() : Customer(std::make_unique<TfrmCustomer>(Records())) {
    EXPECT_TRUE(LocateId(*Customer->qryCustomer, "CustomerID", rows::kCustomerOBrien));
    Invoice = std::make_unique<TfrmInvoice>(Records());
    EXPECT_TRUE(LocateId(*Invoice->tblInvoice, "InvoiceID", rows::kInvoiceOBrien7));
    Invoice->tblInvoice->Edit();
    // Brings the sums up to date, so that each test starts from 20000, the one payment of 2.00.
    Invoice->UpdatePaymentTotals();
  }
  // Destroys the two windows in the reverse of the order they were made in.
  ~PaymentDialogTest() override {
    Invoice.reset();
    Customer.reset();
  }

  // Counts the stored rows, so a payment that is only shown in the window does not pass.
  int PaymentsOfInvoice() const { return Count("payment", SqlEquals("InvoiceID", rows::kInvoiceOBrien7)); }
  // The invoice's payments but its first: the ones a test added.
  std::unique_ptr<tarn::TTarnTable> AddedPayments() const {
    // The identifier of a new payment is not known to the test, so the row is found by leaving out
    // the one that is.
    return PrivateTable("payment", "", "(InvoiceID = " + SqlQuoted(rows::kInvoiceOBrien7) + ") AND (PaymentID <> " +
                                           SqlQuoted(rows::kPaymentOBrien7) + ")");
  }

  std::unique_ptr<TfrmCustomer> Customer;
  std::unique_ptr<TfrmInvoice> Invoice;
};

TEST_F(PaymentDialogTest, NewPaymentShowsTodayAndStoresAnEmptyAmount) {
  // Copied out of the dialog by the action, to be compared once the click has returned.
  std::string shownDate;
  std::string shownAmount;
  Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
    shownDate = dialog.edtPaymentDate->text().toStdString();
    shownAmount = dialog.edtAmount->text().toStdString();
    dialog.btnOK->click();
    return dialog.result();
  });
  Invoice->btnAddPayment->click();
  Prompts.VerifyDone();

  // The expected text is a constant, so the program's today must be held at this day in the tests.
  EXPECT_EQ(shownDate, "1/15/2024");
  EXPECT_EQ(shownAmount, "");
  ASSERT_EQ(PaymentsOfInvoice(), 2);
  auto added = AddedPayments();
  // The fields below are read from the current row, so there has to be exactly one.
  ASSERT_EQ(added->GetRecordCount(), 1);
  EXPECT_TRUE(added->FieldByName("Amount")->GetIsNull());
  EXPECT_EQ(added->FieldByName("PaymentDate")->GetAsString(), "1/15/2024");
  // The list shows it, selected; the sum is unchanged by an empty amount.
  EXPECT_EQ(Invoice->qryPayment->FieldByName("PaymentID")->GetAsString(),
            added->FieldByName("PaymentID")->GetAsString());
  EXPECT_EQ(Invoice->ShownPayments(), 20000);
}

TEST_F(PaymentDialogTest, TypedPaymentIsStoredAndCountedInTheBalance) {
  Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
    // Shown first, because a box in a hidden window does not get the keyboard focus.
    dialog.show();
    dialog.edtAmount->setFocus();
    QTest::keyClicks(dialog.edtAmount, "3.50");
    dialog.edtCheckNo->setFocus();
    QTest::keyClicks(dialog.edtCheckNo, "1042");
    dialog.btnOK->click();
    return dialog.result();
  });
  Invoice->btnAddPayment->click();
  Prompts.VerifyDone();
  ASSERT_EQ(PaymentsOfInvoice(), 2);
  // 2.00 + 3.50 = 5.50, which is 55000 units.
  EXPECT_EQ(Invoice->ShownPayments(), 55000);
  // Invoice 7: one 10.00 line, no tax, 5.50 paid.
  EXPECT_EQ(Invoice->lblBalance->text().toStdString(), "$4.50");
  EXPECT_EQ(Count("payment", "CheckNo = 1042"), 1);
}

TEST_F(PaymentDialogTest, CancelChangesNothing) {
  struct TCase {
    const char* Name;
    QToolButton* Button;
  };
  // The same steps for a new row and for the stored one: Cancel must add no payment in the first
  // and leave the amount at 2 in the second.
  const TCase cases[] = {{"new", Invoice->btnAddPayment}, {"edit", Invoice->btnEditPayment}};
  for (const TCase& c : cases) {
    Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
      dialog.show();
      dialog.edtAmount->setFocus();
      // Matters for the edit case, where the box already holds the stored amount.
      dialog.edtAmount->selectAll();
      QTest::keyClicks(dialog.edtAmount, "99");
      dialog.btnCancel->click();
      return dialog.result();
    });
    c.Button->click();
    Prompts.VerifyDone();
    EXPECT_EQ(PaymentsOfInvoice(), 1) << c.Name;
    EXPECT_EQ(Value("payment", "PaymentID", rows::kPaymentOBrien7, "Amount"), "2") << c.Name;
    EXPECT_EQ(Invoice->ShownPayments(), 20000) << c.Name;
  }
}

// An amount that is not a number yet ("-", all the box lets through that
// is not one) never keeps the consultant in the dialog: Cancel, and No to
// the question, drop it unchecked; saving it (Enter, Yes) shows its error
// once and keeps the dialog open with the entry.
TEST_F(PaymentDialogTest, AnAmountNotYetANumberNeverTrapsTheDialog) {
  const QString error = "'-' is not a valid floating point value.";
  struct TCase {
    const char* Name;
    std::function<void(TfrmPayment&)> Leave;
    std::optional<TBoxAnswer> Asked;  // the answer to the question, when asked
    bool Refused;                     // the error shown and the dialog kept
  };
  const TCase cases[] = {
      {"Cancel", [](TfrmPayment& d) { QTest::mouseClick(d.btnCancel, Qt::LeftButton); }, std::nullopt, false},
      {"closed, No", [](TfrmPayment& d) { d.close(); }, TBoxAnswer::No, false},
      {"Escape, No", [](TfrmPayment& d) { QTest::keyClick(d.edtAmount, Qt::Key_Escape); }, TBoxAnswer::No, false},
      {"closed, Yes", [](TfrmPayment& d) { d.close(); }, TBoxAnswer::Yes, true},
      {"Enter", [](TfrmPayment& d) { QTest::keyClick(d.edtAmount, Qt::Key_Return); }, std::nullopt, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record of prompts grows over all cases, so each one counts from where it began.
    const std::size_t seenBefore = Prompts.Seen().size();
    bool open = false;
    QString left;
    Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
      dialog.show();
      dialog.edtAmount->setFocus();
      QTest::keyClicks(dialog.edtAmount, "-");
      // Both boxes are announced before Leave, which opens them while it runs. With Yes the
      // question comes first and the error follows from the saving.
      if (c.Asked) Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, *c.Asked);
      if (c.Refused) Prompts.ExpectBox(error, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
      c.Leave(dialog);
      // The error box takes the focus from the dialog: that shows nothing
      // more.
      QWidget other;
      // Takes the activation away from the dialog, and processEvents delivers the change before
      // the state is read. A second error on losing the focus would show up in the count below.
      other.show();
      other.activateWindow();
      QApplication::processEvents();
      // Read before the hide below, after which the dialog would count as closed in every case.
      open = dialog.isVisible();
      left = dialog.edtAmount->text();
      dialog.hide();
      return dialog.result();
    });
    Invoice->btnAddPayment->click();
    Prompts.VerifyDone();
    // The dialog itself counts as one. "closed, Yes" makes 3 with the question and the error,
    // "Enter" makes 2 with the error, and "Cancel" stays at 1.
    EXPECT_EQ(Prompts.Seen().size() - seenBefore, 1u + (c.Asked ? 1 : 0) + (c.Refused ? 1 : 0));
    EXPECT_EQ(open, c.Refused);
    if (c.Refused) {
      EXPECT_EQ(left, "-");
    }
    EXPECT_EQ(PaymentsOfInvoice(), 1);
    EXPECT_EQ(Invoice->ShownPayments(), 20000);
  }
}

// Emptied again, the amount is stored as no amount.
TEST_F(PaymentDialogTest, AnAmountTypedAndEmptiedIsStoredAsNone) {
  Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
    dialog.show();
    dialog.edtAmount->setFocus();
    // The box has been changed here although it ends up empty, unlike in the first test, where it
    // is not touched.
    QTest::keyClicks(dialog.edtAmount, "5");
    QTest::keyClick(dialog.edtAmount, Qt::Key_Backspace);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    return dialog.result();
  });
  Invoice->btnAddPayment->click();
  Prompts.VerifyDone();
  ASSERT_EQ(PaymentsOfInvoice(), 2);
  auto added = AddedPayments();
  ASSERT_EQ(added->GetRecordCount(), 1);
  EXPECT_TRUE(added->FieldByName("Amount")->GetIsNull());
}

TEST_F(PaymentDialogTest, EditChangesTheSelectedPayment) {
  Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& dialog) {
    // The dialog has a table of its own, so this checks that it stands on the payment selected in
    // the invoice.
    EXPECT_EQ(dialog.tblPayment->FieldByName("PaymentID")->GetAsString(), rows::kPaymentOBrien7);
    dialog.show();
    dialog.edtAmount->setFocus();
    dialog.edtAmount->selectAll();
    QTest::keyClicks(dialog.edtAmount, "7.25");
    dialog.btnOK->click();
    return dialog.result();
  });
  Invoice->btnEditPayment->click();
  Prompts.VerifyDone();
  EXPECT_EQ(PaymentsOfInvoice(), 1);
  EXPECT_EQ(Value("payment", "PaymentID", rows::kPaymentOBrien7, "Amount"), "7.25");
  // 7.25 takes the place of the 2.00. Had it been added as another payment, the sum would be
  // 92500.
  EXPECT_EQ(Invoice->ShownPayments(), 72500);
}

TEST_F(PaymentDialogTest, Screenshot) {
  TfrmPayment dialog(Records());
  // The dialog needs a row to show. It is cancelled at the end, so the picture leaves no payment
  // behind.
  dialog.tblPayment->Insert();
  const auto file = SaveScreenshot(dialog, "TfrmPayment", Env.Home());
  ASSERT_FALSE(file.empty());
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  dialog.tblPayment->Cancel();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

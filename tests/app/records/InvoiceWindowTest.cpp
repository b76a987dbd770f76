/*
 * Drives the invoice window through its boxes, buttons and dialogs, and checks both what it shows
 * and what it stores. A test first selects a customer in the customer window, then opens an
 * invoice window on a new or a located invoice. Lines and payments come either through the
 * scripted dialogs or straight into the tables, behind the window's back; in the second case the
 * window has to read them again before its totals count them. Expected boxes and dialogs are
 * scripted before the click that brings them up. Amounts of type TCurrency are in 1/10,000, so
 * 10.00 is 100000.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/records/DialogClose.h"
#include "app/records/InvoiceMath.h"
#include "app/records/InvoiceTotals.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/FailingWrites.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBCheckBox.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/LookupListModel.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The two refusals are spelled out here, double space included, so a change of wording in the
// program shows up as a failing test. The other box texts named by constants come from the
// program's headers.
constexpr char kNumberMissing[] = "Please enter an Invoice No and try again";
constexpr char kNumberUsed[] = "Invoice No has been used before.  Enter a new Invoice No.";

// The invoice window as the customer window drives it: on the customer
// window's current customer, for a new invoice (with the seller's tax rate)
// or for one located and put in edit mode.
class InvoiceWindowTest : public RecordsFixture {
 protected:
  // The customer window is made before any invoice window. An invoice window is given nothing but
  // the records context, yet it is expected to start on the customer selected here.
  InvoiceWindowTest() : Customer(std::make_unique<TfrmCustomer>(Records())) {}

  // Call it before NewInvoice or EditInvoice. A failed assertion ends only this helper, so the
  // test would go on with whichever customer was current.
  void SelectCustomer(const std::string& customerId) {
    ASSERT_TRUE(LocateId(*Customer->qryCustomer, "CustomerID", customerId));
  }

  // Sets nothing but the tax rate by hand. Number, customer and date are expected to be there from
  // Insert on, which the numbering tests rely on. The seller's rate is 10 %, the figure behind the
  // totals expected for new invoices.
  std::unique_ptr<TfrmInvoice> NewInvoice() {
    auto window = std::make_unique<TfrmInvoice>(Records());
    window->tblInvoice->Insert();
    window->tblInvoice->FieldByName("InvoiceTax")->SetAsFloat(App().UserTaxRate());
    return window;
  }

  // The invoice has to be the current row before Edit. A miss is reported but does not stop the
  // helper.
  std::unique_ptr<TfrmInvoice> EditInvoice(const std::string& invoiceId) {
    auto window = std::make_unique<TfrmInvoice>(Records());
    EXPECT_TRUE(LocateId(*window->tblInvoice, "InvoiceID", invoiceId));
    window->tblInvoice->Edit();
    return window;
  }

  // A stored line of InvoiceId, as the item dialog posts it.
  void AddItem(const std::string& invoiceId, const std::string& itemId, const std::string& productId, int quantity,
               double price, double discount) {
    AddItemRow(invoiceId, itemId, productId, quantity, price, discount);
  }

  // Posts through a table of its own, so an invoice window already open does not count the payment
  // until it reads its payments again.
  void AddPayment(const std::string& invoiceId, const std::string& paymentId, double amount) {
    auto payments = PrivateTable("payment");
    payments->Append();
    payments->FieldByName("PaymentID")->SetAsString(paymentId);
    payments->FieldByName("InvoiceID")->SetAsString(invoiceId);
    payments->FieldByName("Amount")->SetAsFloat(amount);
    payments->Post();
  }

  // Gives -1 for a row that is missing or a field that is empty. A total never stored therefore
  // cannot pass for a stored 0.00.
  double Money(const std::string& invoiceId, const std::string& field) const {
    const std::optional<std::string> text = Value("invoice", "InvoiceID", invoiceId, field);
    EXPECT_TRUE(text.has_value()) << field;
    return text && !text->empty() ? std::stod(*text) : -1;
  }

  static std::string Balance(const TfrmInvoice& window) { return window.lblBalance->text().toStdString(); }

  // Shows Window and makes it the active one, as a window the consultant
  // works in: the focus then leaves the window behind it.
  static void Activate(QWidget& window) {
    // The order matters: a window has to be shown before it can become active, and keys or focus
    // changes sent earlier might not behave as they do for a user.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Types Text over a box's content and stays in it.
  static void TypeStaying(QLineEdit& box, const QString& text) {
    // Deletes the content with a key of its own instead of letting the typing replace it, so an
    // empty Text leaves an empty box. As the focus stays, the entry is still pending when the
    // helper returns.
    box.setFocus(Qt::MouseFocusReason);
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClicks(&box, text);
  }

  // Through the item dialog: one B2 at its 10.00.
  void ExpectNewB2() {
    // Only scripts the dialog; the handler runs later, when the window opens it. The activated
    // signals are emitted by hand because a combo box sends them for a user's choice, not for one
    // made in code. The category is chosen before the product is looked up in its list. Quantity
    // and price stay as the dialog sets them.
    Prompts.ExpectModal<TfrmItem>([](TfrmItem& item) {
      Activate(item);
      emit item.cboCategory->activated(item.cboCategory->GetListModel().FindText("Skin", false));
      emit item.cboProduct->activated(item.cboProduct->GetListModel().FindText("B2", false));
      item.btnOK->click();
      return item.result();
    });
  }

  // Through the payment dialog: an amount typed.
  void ExpectPayment(const QString& amount) {
    // The amount is captured by copy: the handler runs after this function has returned, when a
    // temporary string made for the argument is already gone.
    Prompts.ExpectModal<TfrmPayment>([amount](TfrmPayment& payment) {
      Activate(payment);
      TypeStaying(*payment.edtAmount, amount);
      payment.btnOK->click();
      return payment.result();
    });
  }
  // The field must be one of the grid's columns, as its index is passed on without a check.
  static std::string Footer(TDBGrid& grid, const std::string& field) {
    return grid.Columns().At(static_cast<std::size_t>(grid.Columns().IndexOf(field))).FooterValue.toStdString();
  }

  // Lives as long as the test, so the several invoice windows a test opens in turn share this one
  // selection.
  std::unique_ptr<TfrmCustomer> Customer;
};

// ---- The totals formula ----

TEST(InvoiceTotalTest, TaxOnTheAmountBeforeDiscountsUnlessTheyAreTaxed) {
  // ItemTotals is what the lines come to after their discounts. The formula has to add
  // ItemDiscounts back to find the amount before them.
  struct TCase {
    const char* Name;
    tarn::TCurrency ItemTotals;
    tarn::TCurrency ItemDiscounts;
    std::optional<double> Rate;
    bool IncludesDiscount;
    tarn::TCurrency Expected;
  };
  // With 20.00 less 1.00 at 10 %, tax is 1.90 on 19.00 or 2.00 on 20.00, giving 20.90 or 21.00. On
  // the rounding: 10 % of 5 units is 0.5 and goes to 0, 10 % of 15 is 1.5 and goes to 2. 8.25 % of
  // 333300 is 27497.25, which becomes 27497.
  const TCase cases[] = {
      // 2 x 10.00 less 1.00 at 10%: the discount stays given either way.
      {"after discounts", 190000, 10000, 10.0, true, 209000},
      {"before discounts", 190000, 10000, 10.0, false, 210000},
      {"no rate", 190000, 10000, std::nullopt, false, 190000},
      {"zero rate", 190000, 10000, 0.0, true, 190000},
      {"no items", 0, 0, 10.0, false, 0},
      // Tax of exactly half a unit goes to the even neighbour.
      {"half down to even", 5, 0, 10.0, true, 5},
      {"half up to even", 15, 0, 10.0, true, 17},
      {"8.25% of 33.33", 333300, 0, 8.25, true, 333300 + 27497},
  };
  for (const TCase& c : cases) {
    // One line and no payments in each case. The count stays 1 even for "no items", so that total
    // of 0 comes from the sums being zero.
    const TInvoiceLines lines{1, c.ItemTotals, c.ItemDiscounts, 0, 0};
    const TInvoiceTotals totals = InvoiceTotals(lines, {c.Rate, c.IncludesDiscount});
    EXPECT_EQ(totals.Total, c.Expected) << c.Name;
    // Compared exactly, which whole units allow: the parts shown must add up to the total with no
    // unit lost in rounding.
    EXPECT_EQ(totals.SubTotal + totals.Tax, totals.Total) << c.Name;
  }
}

// ---- Numbering and the number checks ----

TEST_F(InvoiceWindowTest, NewInvoiceNumberFollowsTheLargestOfAllCustomers) {
  // This customer has no invoices, so a number counted per customer would come out as 1 instead of
  // 8.
  SelectCustomer(rows::kCustomerNoInvoices);
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    int Expected;
  };
  // The cases build on one another in the same database. The one that empties the table has to
  // stay last.
  const TCase cases[] = {
      {"1, 2, 3, 5 and 7 stored", [] {}, 8},
      {"an invoice without a number as well",
       [] {
         // InvoiceNo is left out on purpose: a null number must neither stop the search for the
         // largest nor change its result.
         auto invoices = PrivateTable("invoice");
         invoices->Append();
         invoices->FieldByName("InvoiceID")->SetAsString("INVNONUM");
         invoices->FieldByName("CustomerID")->SetAsString(rows::kCustomerSmith);
         invoices->Post();
       },
       8},
      {"none stored",
       [this] {
         DB().Execute("DELETE FROM INVOICE");
       },
       1},
  };
  for (const TCase& c : cases) {
    c.Prepare();
    auto window = NewInvoice();
    EXPECT_EQ(window->tblInvoice->FieldByName("InvoiceNo")->GetAsInteger(), c.Expected) << c.Name;
    EXPECT_EQ(window->tblInvoice->FieldByName("CustomerID")->GetAsString(), rows::kCustomerNoInvoices) << c.Name;
    // The date is stored without a time of day, hence the clock's value cut to whole days.
    EXPECT_EQ(window->tblInvoice->FieldByName("InvoiceDate")->GetAsDateTime(), std::trunc(Clock.Now())) << c.Name;
    // Gives up the inserted row, so that no case leaves an invoice behind that would raise the
    // next one's number.
    window->tblInvoice->Cancel();
  }
}

// First takes the last number that still has a successor: 2147483646 + 1 is the largest a 32-bit
// field holds. Then the stored number is that largest one, and there is no next.
TEST_F(InvoiceWindowTest, NoNumberFollowsTheLargestTheFieldHolds) {
  SelectCustomer(rows::kCustomerNoInvoices);
  const std::string seven = SqlQuoted(rows::kInvoiceOBrien7);
  DB().Execute("UPDATE INVOICE SET InvoiceNo = 2147483646 WHERE InvoiceID = " + seven);
  {
    auto window = NewInvoice();
    EXPECT_EQ(window->tblInvoice->FieldByName("InvoiceNo")->GetAsInteger(), 2147483647);
    window->tblInvoice->Cancel();
  }
  Prompts.VerifyDone();
  // One more would wrap round to -2,147,483,648 in 32 bits.
  DB().Execute("UPDATE INVOICE SET InvoiceNo = 2147483647 WHERE InvoiceID = " + seven);
  // Scripted before the window is made, because the message already comes up while the new row is
  // inserted.
  Prompts.ExpectBox(kNoNextInvoiceNo, TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
  auto window = NewInvoice();
  Prompts.VerifyDone();
  // The number stays null and the insert goes on, so the consultant can still type a free number
  // herself.
  EXPECT_TRUE(window->tblInvoice->FieldByName("InvoiceNo")->GetIsNull());
  EXPECT_EQ(window->tblInvoice->GetState(), dataset::TDataSetState::Insert);
  window->tblInvoice->Cancel();
}

TEST_F(InvoiceWindowTest, MissingOrUsedNumberKeepsTheWindowOpenWithNothingPosted) {
  SelectCustomer(rows::kCustomerNoInvoices);
  // An empty Number stands for a cleared field, which is why it is an optional and not a 0.
  struct TCase {
    const char* Name;
    std::optional<int> Number;
    const char* Message;
  };
  // Number 1 is O'Brien's: numbers run over all customers.
  const TCase cases[] = {{"empty", std::nullopt, kNumberMissing}, {"another customer's", 1, kNumberUsed}};
  for (const TCase& c : cases) {
    const int invoicesBefore = Count("invoice");
    auto window = NewInvoice();
    window->show();
    dataset::TField* number = window->tblInvoice->FieldByName("InvoiceNo");
    if (c.Number)
      number->SetAsInteger(*c.Number);
    else
      number->Clear();
    Prompts.ExpectBox(c.Message, TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    window->btnClose->click();
    Prompts.VerifyDone();
    // A refused close has three marks: the window is still there, its row is still being inserted,
    // and the table has not grown.
    EXPECT_TRUE(window->isVisible()) << c.Name;
    EXPECT_EQ(window->tblInvoice->GetState(), dataset::TDataSetState::Insert) << c.Name;
    EXPECT_EQ(Count("invoice"), invoicesBefore) << c.Name;
    window->tblInvoice->Cancel();
  }
}

// Number 7 is in the table already, under this very invoice. The check for used numbers must leave
// the invoice's own row out, or no stored invoice could be closed again.
TEST_F(InvoiceWindowTest, EditedInvoiceKeepsItsOwnNumberAndItsPlacement) {
  SelectCustomer(rows::kCustomerOBrien);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  window->show();
  window->btnClose->click();
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(Value("invoice", "InvoiceID", rows::kInvoiceOBrien7, "InvoiceNo"), "7");
  // Its placement is kept in the settings file.
  EXPECT_NE(App().Settings().ReadString("Invoice Form", "Right", ""), "");
  // The customer window lists the stored invoice, selected.
  EXPECT_EQ(Customer->CurrentInvoiceId(), rows::kInvoiceOBrien7);
}

// ---- Totals shown and stored ----

// The window shows the lines as stored when it is shown, not as they stood
// when it was made and placed on its invoice.
TEST_F(InvoiceWindowTest, ShowingTheWindowShowsTheLinesStoredSinceItWasMade) {
  SelectCustomer(rows::kCustomerOBrien);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  // Invoice 7: one 10.00 line, 2.00 paid, no tax; a line and a payment
  // come meanwhile.
  AddItem(rows::kInvoiceOBrien7, "ITMLATE1", rows::kProductA1, 1, 5.00, 0);
  AddPayment(rows::kInvoiceOBrien7, "PAYLATE1", 1.00);
  // No totals method is called here: showing the window has to read the lines again by itself.
  Activate(*window);
  // 10.00 + 5.00 makes 15.00, 2.00 + 1.00 paid makes 3.00, and 12.00 is left.
  EXPECT_EQ(window->ShownTotal(), 150000);
  EXPECT_EQ(window->ShownPayments(), 30000);
  EXPECT_EQ(Balance(*window), "$12.00");
  EXPECT_EQ(Footer(*window->gridItem, "ItemTotal"), "$15.00");
  EXPECT_EQ(Footer(*window->gridPayment, "Amount"), "$3.00");
  window->tblInvoice->Cancel();
}

TEST_F(InvoiceWindowTest, CheckBoxChoosesTheFormulaAndANeverTouchedBoxCountsAsUnchecked) {
  SelectCustomer(rows::kCustomerNoInvoices);
  struct TCase {
    const char* Name;
    std::optional<bool> Includes;
    const char* Shown;
    double Stored;
  };
  // Two at 10.00 less 1.00 at the seller's 10 %: checked taxes 19.00 and gives 20.90, unchecked
  // taxes 20.00 and gives 21.00.
  const TCase cases[] = {{"checked", true, "$20.90", 20.90}, {"unchecked", false, "$21.00", 21.00},
                         {"never touched", std::nullopt, "$21.00", 21.00}};
  // Numbers the item identifiers, since the lines of earlier cases stay in the table.
  int n = 0;
  for (const TCase& c : cases) {
    auto window = NewInvoice();
    const std::string invoiceId = window->CurrentInvoiceId();
    AddItem(invoiceId, "ITMCASE" + std::to_string(n++), rows::kProductB2, 2, 10.00, 1.00);
    // For the third case the field is not written at all and keeps the value the insert gave it.
    if (c.Includes) window->tblInvoice->FieldByName("TaxIncludesDiscount")->SetAsBoolean(*c.Includes);
    // The line was posted behind the window's back, so the window has to be told to add up its
    // items again.
    window->UpdateItemTotals();
    EXPECT_EQ(Balance(*window), c.Shown) << c.Name;
    window->btnClose->click();
    ASSERT_EQ(window->result(), QDialog::Accepted) << c.Name;
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), c.Stored) << c.Name;
    // Nothing is paid in these cases, so balance and total are the same amount.
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceBalance"), c.Stored) << c.Name;
  }
}

TEST_F(InvoiceWindowTest, RateAndCheckBoxChangeTheShownTotalAtOnceAndTheStoredBalanceFollowsTheStoredTotal) {
  // Follows one invoice through both changes, then closes it. The shown balance must move at each
  // step, and the stored amounts must match the last one shown.
  SelectCustomer(rows::kCustomerNoInvoices);
  auto window = NewInvoice();
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const std::string invoiceId = window->CurrentInvoiceId();
  AddItem(invoiceId, "ITMRATE1", rows::kProductB2, 2, 10.00, 1.00);
  AddPayment(invoiceId, "PAYRATE1", 5.00);
  window->UpdateItemTotals();
  window->UpdatePaymentTotals();
  EXPECT_EQ(Balance(*window), "$16.00");

  // Typing a rate and leaving the box; no item list refresh in between.
  window->edtTaxRate->setFocus();
  window->edtTaxRate->selectAll();
  QTest::keyClicks(window->edtTaxRate, "20");
  // Moving the focus is what ends the entry in the rate box; the check box itself is not changed
  // yet.
  window->chkTaxIncludesDiscount->setFocus();
  EXPECT_EQ(Balance(*window), "$18.00");  // 19.00 + 4.00 tax on 20.00 - 5.00 paid
  window->chkTaxIncludesDiscount->click();
  EXPECT_EQ(Balance(*window), "$17.80");  // 19.00 + 3.80 tax - 5.00 paid

  window->btnClose->click();
  ASSERT_EQ(window->result(), QDialog::Accepted);
  // The stored total is 19.00 + 3.80 = 22.80. Less the 5.00 paid, that leaves the same 17.80 the
  // window showed last.
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), 22.80);
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoicePayments"), 5.00);
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceBalance"), 17.80);
}

TEST_F(InvoiceWindowTest, EmptyTaxRateCountsAsNoTaxOnClose) {
  SelectCustomer(rows::kCustomerNoInvoices);
  auto window = NewInvoice();
  const std::string invoiceId = window->CurrentInvoiceId();
  AddItem(invoiceId, "ITMNOTAX", rows::kProductB2, 2, 10.00, 1.00);
  window->tblInvoice->FieldByName("InvoiceTax")->Clear();
  // The line was added without a call to the totals methods. Clearing the rate alone has to bring
  // the balance up to date, that line included: 20.00 less 1.00, no tax.
  EXPECT_EQ(Balance(*window), "$19.00");
  window->btnClose->click();
  ASSERT_EQ(window->result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), 19.00);
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceBalance"), 19.00);
}

// ---- Leaving the window ----

TEST_F(InvoiceWindowTest, EscapeAndCloseRequestsStoreTheInvoiceOrKeepTheWindowOpen) {
  SelectCustomer(rows::kCustomerNoInvoices);
  struct TCase {
    const char* Name;
    bool Escape;
    bool NumberGiven;
  };
  const TCase cases[] = {{"Escape", true, true},
                         {"close request", false, true},
                         {"Escape without a number", true, false},
                         {"close request without a number", false, false}};
  int n = 0;
  // The same four steps for both ways out. With a number the window stores the invoice and goes
  // without a question, since a posted line is not a typed field; without one it asks, is refused,
  // and stays.
  for (const TCase& c : cases) {
    auto window = NewInvoice();
    window->show();
    const std::string invoiceId = window->CurrentInvoiceId();
    AddItem(invoiceId, "ITMLEAV" + std::to_string(n++), rows::kProductB2, 1, 10.00, 0);
    if (!c.NumberGiven) {
      // The number taken away is a change: asked, saving it keeps the window.
      window->tblInvoice->FieldByName("InvoiceNo")->Clear();
      Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, TBoxAnswer::Yes);
      Prompts.ExpectBox(kNumberMissing, TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    }
    if (c.Escape)
      QTest::keyClick(window.get(), Qt::Key_Escape);
    else
      window->close();
    Prompts.VerifyDone();
    EXPECT_EQ(window->isVisible(), !c.NumberGiven) << c.Name;
    // Looks for the invoice's row itself: present only when the window was allowed to close.
    EXPECT_EQ(Value("invoice", "InvoiceID", invoiceId, "InvoiceTotal").has_value(), c.NumberGiven) << c.Name;
    if (c.NumberGiven) {
      EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), 11.00) << c.Name;
    } else {
      // The window still holds its inserted row here; cancelling it keeps the invoice out of the
      // next case.
      window->tblInvoice->Cancel();
    }
  }
}

// Escape never drops the invoice: with a field of it typed the consultant
// is asked; Yes stores it as Close does, No stores it as the window opened
// with it (its items kept), Cancel keeps the window with the typing.
TEST_F(InvoiceWindowTest, EscapeWithAFieldTypedAsksWhetherToSaveIt) {
  SelectCustomer(rows::kCustomerNoInvoices);
  struct TCase {
    const char* Name;
    const char* Box;
    const char* Typed;
    TBoxAnswer Answer;
    bool Stored;
    // 0 means the number the window opened with.
    int Number;
    double Total;  // one 10.00 line at the rate stored
  };
  // One 10.00 line at the seller's 10 % comes to 11.00, and at the typed 9 % to 10.90. A stored
  // total of 11.00 after No therefore shows that the typed rate was dropped.
  const TCase cases[] = {
      {"rate, Yes", "edtTaxRate", "9", TBoxAnswer::Yes, true, 0, 10.90},
      {"rate, No", "edtTaxRate", "9", TBoxAnswer::No, true, 0, 11.00},
      {"rate, Cancel", "edtTaxRate", "9", TBoxAnswer::Cancel, false, 0, 0},
      {"number, Yes", "edtInvoiceNo", "4711", TBoxAnswer::Yes, true, 4711, 11.00},
      {"number, No", "edtInvoiceNo", "4711", TBoxAnswer::No, true, 0, 11.00},
      {"rate emptied, No", "edtTaxRate", "", TBoxAnswer::No, true, 0, 11.00},
      // Not a number yet: dropped by No without a word about it.
      {"a bare separator as the rate, No", "edtTaxRate", ".", TBoxAnswer::No, true, 0, 11.00},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = NewInvoice();
    window->show();
    const std::string invoiceId = window->CurrentInvoiceId();
    // Read before anything is typed, because it differs from case to case. Once 4711 has been
    // stored, for example, the next window opens with 4712.
    const int opened = static_cast<int>(window->tblInvoice->FieldByName("InvoiceNo")->GetAsInteger());
    AddItem(invoiceId, "ITMESC" + std::to_string(n++), rows::kProductB2, 1, 10.00, 0);
    auto* box = window->findChild<QLineEdit*>(c.Box);
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, c.Typed);
    Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, c.Answer);
    // Sent to the box and not to the window, so Escape arrives while the entry is still pending
    // there.
    QTest::keyClick(box, Qt::Key_Escape);
    Prompts.VerifyDone();
    EXPECT_EQ(window->isVisible(), !c.Stored);
    EXPECT_EQ(Value("invoice", "InvoiceID", invoiceId, "InvoiceTotal").has_value(), c.Stored);
    if (c.Stored) {
      // No ends with Accepted just as Yes does: the invoice is stored either way, and only its
      // fields differ.
      EXPECT_EQ(window->result(), QDialog::Accepted);
      EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), c.Total);
      EXPECT_EQ(Value("invoice", "InvoiceID", invoiceId, "InvoiceNo"), std::to_string(c.Number ? c.Number : opened));
    } else {
      EXPECT_EQ(box->text().toStdString(), c.Typed);
      window->tblInvoice->Cancel();
    }
  }
}

// No keeps what the lines were posted against: the fields as they stood
// when the last item or payment was posted, not as the window opened.
TEST_F(InvoiceWindowTest, EscapeAndNoPutBackTheFieldsTheLastLineWasPostedAgainst) {
  SelectCustomer(rows::kCustomerNoInvoices);
  struct TCase {
    const char* Name;
    TBoxAnswer Answer;
    double Rate;
    // In 1/10,000: one 10.00 line at the rate, 10.83 paid.
    std::int64_t Total;
  };
  // 8.25 % of 10.00 is 0.825, so No stores 10.8250; 9 % makes it 10.9000 for Yes. The opening rate
  // of 10 % would give 11.00, which neither case accepts.
  const TCase cases[] = {{"No", TBoxAnswer::No, 8.25, 108250}, {"Yes", TBoxAnswer::Yes, 9, 109000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = NewInvoice();
    Activate(*window);
    const std::string invoiceId = window->CurrentInvoiceId();
    // The rate is left pending on purpose. The click on the new item button has to take it in
    // before the line is posted.
    TypeStaying(*window->edtTaxRate, "8.25");
    ExpectNewB2();
    QTest::mouseClick(window->btnNewItem, Qt::LeftButton);
    ExpectPayment("10.83");
    QTest::mouseClick(window->btnAddPayment, Qt::LeftButton);
    Prompts.VerifyDone();
    // 10.8250 less 10.8300 is -0.0050, half a cent, which is shown as zero. The stored balance
    // keeps it, as the last check of the loop shows.
    EXPECT_EQ(Balance(*window), "$0.00");

    // The two dialogs were active in between, so the window has to become the active one again
    // before it is typed into.
    Activate(*window);
    TypeStaying(*window->edtTaxRate, "9");
    Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, c.Answer);
    QTest::keyClick(window->edtTaxRate, Qt::Key_Escape);
    Prompts.VerifyDone();
    ASSERT_EQ(window->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTax"), c.Rate);
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), static_cast<double>(c.Total) / 10000);
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoicePayments"), 10.83);
    EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceBalance"), static_cast<double>(c.Total - 108300) / 10000);
  }
}

// The item and payment buttons take no focus, and the dialogs they open
// take no entry as they take the focus: a rate typed and never left counts
// before any of them reads or stores the invoice, and the balance shown
// follows it at once.
TEST_F(InvoiceWindowTest, ARateTypedAndNeverLeftCountsBeforeEveryLineButtonActs) {
  SelectCustomer(rows::kCustomerOBrien);
  struct TCase {
    const char* Name;
    // A pointer to the member, not to a button: each case opens a window of its own, and the
    // button is looked up in that one.
    QToolButton* TfrmInvoice::*Button;
    std::function<void()> Expect;
  };
  // Activates the dialog so that it really takes the focus from the rate box, then gives up
  // without posting. The stored line and payment stay as they were for the next case.
  const auto cancelled = [](QDialog& dialog) {
    Activate(dialog);
    return int(QDialog::Rejected);
  };
  const TCase cases[] = {
      {"new item", &TfrmInvoice::btnNewItem, [&] { Prompts.ExpectModal<TfrmItem>(cancelled); }},
      {"edit item", &TfrmInvoice::btnEditItem, [&] { Prompts.ExpectModal<TfrmItem>(cancelled); }},
      {"delete item",
       &TfrmInvoice::btnDelItem,
       [&] { Prompts.ExpectBox("Delete Item?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No); }},
      {"new payment", &TfrmInvoice::btnAddPayment, [&] { Prompts.ExpectModal<TfrmPayment>(cancelled); }},
      {"edit payment", &TfrmInvoice::btnEditPayment, [&] { Prompts.ExpectModal<TfrmPayment>(cancelled); }},
      {"delete payment",
       &TfrmInvoice::btnDelPayment,
       [&] { Prompts.ExpectBox("Delete Payment?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = EditInvoice(rows::kInvoiceOBrien7);
    Activate(*window);
    // Invoice 7: one 10.00 line, 2.00 paid, no tax.
    EXPECT_EQ(Balance(*window), "$8.00");
    TypeStaying(*window->edtTaxRate, "10");
    // Every script ends in Cancel or No, so a changed balance can come only from the rate.
    c.Expect();
    QTest::mouseClick((*window).*c.Button, Qt::LeftButton);
    Prompts.VerifyDone();
    // 10 % on the 10.00 line makes 11.00, less 2.00 paid leaves 9.00. The footer under the item
    // totals shows the 11.00 with tax, not the bare sum of the lines.
    EXPECT_EQ(Balance(*window), "$9.00");
    EXPECT_EQ(Footer(*window->gridItem, "ItemTotal"), "$11.00");
    // Drops the typed rate, so that the next case starts from 8.00 again.
    window->tblInvoice->Cancel();
  }
}

TEST_F(InvoiceWindowTest, EscapeWithNothingTypedClosesWithoutAsking) {
  SelectCustomer(rows::kCustomerNoInvoices);
  auto window = NewInvoice();
  window->show();
  const std::string invoiceId = window->CurrentInvoiceId();
  AddItem(invoiceId, "ITMESC", rows::kProductB2, 1, 10.00, 0);
  // Typed and put back as it was is nothing typed.
  window->edtTaxRate->setFocus();
  window->edtTaxRate->selectAll();
  // The seller's rate is 10 already: the box was edited, but its value is the same as before.
  QTest::keyClicks(window->edtTaxRate, "10");
  QTest::keyClick(window->edtTaxRate, Qt::Key_Escape);
  Prompts.VerifyDone();
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_FALSE(window->isVisible());
  // Closing without a question still stores the invoice: 10.00 plus 10 %.
  EXPECT_DOUBLE_EQ(Money(invoiceId, "InvoiceTotal"), 11.00);
}

// ---- Items and payments ----

TEST_F(InvoiceWindowTest, DeleteItemGivesItsQuantityBackToStock) {
  SelectCustomer(rows::kCustomerOBrien);
  AddItem(rows::kInvoiceOBrien7, "ITMTHREE", rows::kProductA1, 3, 9.99, 0);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  // The button deletes the list's current line, so the right one has to be selected first.
  ASSERT_TRUE(LocateId(*window->qryItem, "ItemID", "ITMTHREE"));

  Prompts.ExpectBox("Delete Item?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No);
  window->btnDelItem->click();
  EXPECT_TRUE(Value("item", "ItemID", "ITMTHREE", "ItemID").has_value());
  // After No the stock must still read 3, the figure the next step starts from.
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductOnHand"), "3");

  Prompts.ExpectBox("Delete Item?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  window->btnDelItem->click();
  Prompts.VerifyDone();
  EXPECT_FALSE(Value("item", "ItemID", "ITMTHREE", "ItemID").has_value());
  // The line's quantity of 3 comes back on top of the 3 on hand.
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductOnHand"), "6");
  // Only B2's 10.00 line is left (O'Brien's invoices carry no tax).
  EXPECT_EQ(window->qryItem->GetRecordCount(), 1);
  EXPECT_EQ(window->ShownTotal(), 100000);
  EXPECT_EQ(Footer(*window->gridItem, "ItemTotal"), "$10.00");
}

TEST_F(InvoiceWindowTest, DeleteItemThatFailsLeavesLineAndStockInPlace) {
  SelectCustomer(rows::kCustomerOBrien);
  AddItem(rows::kInvoiceOBrien7, "ITMTHREE", rows::kProductA1, 3, 9.99, 0);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  ASSERT_TRUE(LocateId(*window->qryItem, "ItemID", "ITMTHREE"));
  // Makes the delete of the item row fail for as long as this object lives.
  TFailingWrites failing("item", TWriteKind::Delete);
  Prompts.ExpectBox("Delete Item?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  // Comes second in the script: the question is answered with Yes first, and the error follows
  // from the delete.
  Prompts.ExpectBox(QString("Tarn Engine Error # 11314 An error occurred during a trigger on the table 'item' - ") +
                        TFailingWrites::kMessage + ".",
                    TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  window->btnDelItem->click();
  Prompts.VerifyDone();
  EXPECT_EQ(failing.Seen(), 1);
  EXPECT_TRUE(Value("item", "ItemID", "ITMTHREE", "ItemID").has_value());
  // The stock must not gain the 3 pieces while the line is still there. Giving back the quantity
  // and deleting the line hold together or not at all.
  EXPECT_EQ(Value("product", "ProductID", rows::kProductA1, "ProductOnHand"), "3");
}

TEST_F(InvoiceWindowTest, EditItemOpensTheDialogOnTheSelectedLineWithItsPercentAndTotal) {
  SelectCustomer(rows::kCustomerOBrien);
  // 3 x 9.99 is 29.97, and 2.997 is 10 % of it, leaving 26.973, shown as 26.97. The free line
  // below has no amount to take a percentage of and must show 0.00.
  AddItem(rows::kInvoiceOBrien7, "ITMTENTH", rows::kProductA1, 3, 9.99, 2.997);
  AddItem(rows::kInvoiceOBrien7, "ITMFREE0", rows::kProductZ0, 2, 0, 0);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  struct TCase {
    const char* ItemId;
    const char* Percent;
    const char* Total;
  };
  const TCase cases[] = {
      {"ITMTENTH", "10.00", "$26.97"}, {rows::kItemOBrien7, "0.00", "$10.00"}, {"ITMFREE0", "0.00", "$0.00"}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(LocateId(*window->qryItem, "ItemID", c.ItemId));
    Prompts.ExpectModal<TfrmItem>([&](TfrmItem& item) {
      EXPECT_FALSE(item.AddingItem()) << c.ItemId;
      EXPECT_EQ(item.tblItem->GetState(), dataset::TDataSetState::Edit) << c.ItemId;
      EXPECT_EQ(item.tblItem->FieldByName("ItemID")->GetAsString(), c.ItemId);
      EXPECT_EQ(item.edtPercent->text().toStdString(), c.Percent) << c.ItemId;
      EXPECT_EQ(item.lblTotal->text().toStdString(), c.Total) << c.ItemId;
      // A change made in the dialog and then cancelled: the quantities read after the loop show
      // that it did not reach the table.
      item.tblItem->FieldByName("ItemQuantity")->SetAsInteger(9);
      return int(QDialog::Rejected);
    });
    window->btnEditItem->click();
    Prompts.VerifyDone();
  }
  // Cancelled: every line as it was.
  EXPECT_EQ(Value("item", "ItemID", "ITMTENTH", "ItemQuantity"), "3");
  EXPECT_EQ(Value("item", "ItemID", rows::kItemOBrien7, "ItemQuantity"), "1");

  // A line deleted since the list was read opens no dialog.
  ASSERT_TRUE(LocateId(*window->qryItem, "ItemID", "ITMFREE0"));
  {
    // Deleted through another table, so the window's list still shows the line when the button is
    // clicked.
    auto items = PrivateTable("item");
    ASSERT_TRUE(LocateId(*items, "ItemID", "ITMFREE0"));
    items->Delete();
  }
  window->btnEditItem->click();
  // The three dialogs of the loop and no more.
  EXPECT_EQ(Prompts.Seen().size(), 3u);
}

TEST_F(InvoiceWindowTest, NewItemStartsInTheLastCategoryAndShowsInTheListAndTotal) {
  SelectCustomer(rows::kCustomerOBrien);
  // Written before the dialog opens, which is expected to start on the category named here.
  App().Settings().WriteString("Category", "CategoryID", rows::kCategoryColour);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  const int itemsBefore = Count("item");
  struct TCase {
    const char* Name;
    bool Ok;
    int Lines;
  };
  // Invoice 7 has one line to begin with. The cancelled case must leave it at one, so the posted
  // case that follows makes it two.
  const TCase cases[] = {{"cancelled", false, 1}, {"posted", true, 2}};
  for (const TCase& c : cases) {
    std::string itemId;
    Prompts.ExpectModal<TfrmItem>([&](TfrmItem& item) {
      EXPECT_TRUE(item.AddingItem()) << c.Name;
      EXPECT_EQ(item.tblItem->GetState(), dataset::TDataSetState::Insert) << c.Name;
      EXPECT_EQ(item.tblItem->FieldByName("InvoiceID")->GetAsString(), rows::kInvoiceOBrien7) << c.Name;
      EXPECT_EQ(item.tblCategory->FieldByName("CategoryID")->GetAsString(), rows::kCategoryColour) << c.Name;
      // Asks whether the label would show inside the dialog, as the dialog itself is not on the
      // screen in this handler.
      EXPECT_FALSE(item.txtProduct->isVisibleTo(&item)) << c.Name;
      // The new line has its identifier before it is posted; it is kept to find the line again in
      // the list.
      itemId = item.tblItem->FieldByName("ItemID")->GetAsString();
      if (!c.Ok) return int(QDialog::Rejected);
      item.tblItem->FieldByName("ProductID")->SetAsString(rows::kProductA1);
      item.tblItem->FieldByName("ItemQuantity")->SetAsInteger(1);
      item.tblItem->FieldByName("ItemPrice")->SetAsFloat(9.99);
      item.btnOK->click();
      return item.result();
    });
    window->btnNewItem->click();
    Prompts.VerifyDone();
    EXPECT_EQ(window->qryItem->GetRecordCount(), c.Lines) << c.Name;
    EXPECT_EQ(Count("item"), itemsBefore + c.Lines - 1) << c.Name;
    if (c.Ok) {
      // The list is not only read again but also stands on the new line.
      EXPECT_EQ(window->qryItem->FieldByName("ItemID")->GetAsString(), itemId);
      EXPECT_EQ(window->ShownTotal(), 199900);  // 10.00 + 9.99, no tax
      EXPECT_EQ(Balance(*window), "$17.99");    // less 2.00 paid
    }
  }
}

TEST_F(InvoiceWindowTest, DeletePaymentAsksFirstAndUpdatesTheBalance) {
  SelectCustomer(rows::kCustomerOBrien);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  // The window is not shown in this test, so its payments have to be added up by a call.
  window->UpdatePaymentTotals();
  ASSERT_EQ(window->qryPayment->GetRecordCount(), 1);
  const tarn::TCurrency paid = window->ShownPayments();
  // Guards the later check for 0, which would prove nothing if the sum had been 0 from the start.
  ASSERT_NE(paid, 0);

  Prompts.ExpectBox("Delete Payment?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No);
  window->btnDelPayment->click();
  EXPECT_TRUE(Value("payment", "PaymentID", rows::kPaymentOBrien7, "PaymentID").has_value());

  Prompts.ExpectBox("Delete Payment?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  window->btnDelPayment->click();
  Prompts.VerifyDone();
  EXPECT_FALSE(Value("payment", "PaymentID", rows::kPaymentOBrien7, "PaymentID").has_value());
  EXPECT_EQ(window->ShownPayments(), 0);
  EXPECT_EQ(Footer(*window->gridPayment, "Amount"), "$0.00");
  // With the 2.00 payment gone, the whole 10.00 line is owed again.
  EXPECT_EQ(Balance(*window), "$10.00");
}

// An empty list, or a row deleted since the list was read: nothing to edit
// or delete, and no dialog (an unexpected one fails the script).
TEST_F(InvoiceWindowTest, EditAndDeleteDoNothingWithoutTheirRow) {
  SelectCustomer(rows::kCustomerOBrien);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  ASSERT_EQ(window->qryPayment->GetRecordCount(), 1);
  {
    auto payments = PrivateTable("payment");
    ASSERT_TRUE(LocateId(*payments, "PaymentID", rows::kPaymentOBrien7));
    payments->Delete();
  }
  // The list still holds the deleted payment. Edit finds no row and opens nothing, while delete
  // asks first and then has nothing to remove.
  window->btnEditPayment->click();
  Prompts.ExpectBox("Delete Payment?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  window->btnDelPayment->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Count("payment"), 2);  // O'Brien's other two
  window->tblInvoice->Cancel();
  // Lets go of the first window before the customer window moves to another customer.
  window.reset();

  SelectCustomer(rows::kCustomerNoInvoices);
  auto empty = NewInvoice();
  for (QToolButton* button : {empty->btnEditItem, empty->btnDelItem, empty->btnEditPayment, empty->btnDelPayment})
    button->click();
  // The one box seen is the payment question from above; the four clicks on empty lists added
  // none.
  EXPECT_EQ(Prompts.Seen().size(), 1u);
  empty->tblInvoice->Cancel();
}

TEST_F(InvoiceWindowTest, Screenshot) {
  SelectCustomer(rows::kCustomerOBrien);
  auto window = EditInvoice(rows::kInvoiceOBrien7);
  // Saved under the test's own home folder. The checks ask only that a file was written and is not
  // empty, not how the picture looks.
  const auto file = SaveScreenshot(*window, "TfrmInvoice", Env.Home());
  ASSERT_FALSE(file.empty());
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  window->tblInvoice->Cancel();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

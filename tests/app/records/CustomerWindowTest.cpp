// The customer window at work: where it stands in the list (and where it
// stands again after a restart), the work-phone and city lines, the
// invoice totals under the list, and the commands that open the customer,
// invoice, search and product windows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "app/records/CustomerTotals.h"
#include "app/records/PrivateData.h"
#include "app/records/WorkPhoneText.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmCustomerDetail.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmProduct.h"
#include "app/records/frmSearch.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/RecordsFixture.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBText.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Helpers on top of the records fixture. The tests open real windows on its rows, read back what
// the widgets show and compare that with what the tables hold.
class CustomerWindowTest : public RecordsFixture {
 protected:
  // The field must have a column in the invoice grid: the index is cast to an unsigned type
  // without a check, so a misspelt name would not give a usable position.
  static QString Footer(const TfrmCustomer& window, const char* field) {
    const TGridColumns& columns = window.gridInvoice->Columns();
    return columns.At(static_cast<std::size_t>(columns.IndexOf(field))).FooterValue;
  }
  // The order is total, payments, balance, and the expected lists in the tests rely on it:
  // {"$30.00", "$10.00", "$20.00"} reads as 30 less 10 leaves 20.
  static std::vector<QString> Footers(const TfrmCustomer& window) {
    return {Footer(window, "InvoiceTotal"), Footer(window, "InvoicePayments"), Footer(window, "InvoiceBalance")};
  }
  int ModalsSeen() const {
    int modals = 0;
    // The comparison adds 1 for a modal window and 0 for other kinds of prompt, so a message box
    // does not raise the count.
    for (const TSeenPrompt& seen : Prompts.Seen()) modals += seen.Kind == TPromptKind::Modal;
    return modals;
  }
  // Removes rows through a table of its own, not through the window's queries, so a window that is
  // already open is not told. With the default empty filter the whole table is emptied.
  static void DeleteRows(const std::string& table, const std::string& filter = "") {
    auto rows = PrivateTable(table, "", filter);
    while (!rows->IsEmpty()) rows->Delete();
  }
};

// Needs no fixture, since the function under test works on two strings alone.
TEST(WorkPhExtTextTest, NumberAndExtension) {
  struct TCase {
    const char* Work;
    const char* Extension;
    const char* Shown;
  };
  // A phone of nothing but blanks counts as no phone, so "   " gives an empty text. An extension
  // without a phone is still shown and keeps its separating space, giving " Ext. 12".
  for (const TCase& c : {
           TCase{"555-1234", "12", "555-1234 Ext. 12"},
           TCase{"555-1234", "", "555-1234"},
           TCase{"", "", ""},
           TCase{"   ", "", ""},
           TCase{"", "12", " Ext. 12"},
       })
    EXPECT_EQ(WorkPhExtText(c.Work, c.Extension), c.Shown) << "'" << c.Work << "' '" << c.Extension << "'";
}

TEST_F(CustomerWindowTest, TheEmailLogsTimeColumnShowsTheWholeTime) {
  {
    // The change is posted in a block of its own, before the window is built, so that the window's
    // log query reads the new time when it opens.
    auto log = PrivateTable("emaillog");
    ASSERT_TRUE(LocateId(*log, "EmailLogID", rows::kEmailOBrienFirst));
    log->Edit();
    // A two-digit hour, seconds and the PM mark make a long text, which a column sized for a
    // shorter time would cut off.
    log->FieldByName("EmailTime")->SetAsString("11:59:59 PM");
    log->Post();
  }
  TfrmCustomer window(Records());
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  // The grid wraps a Qt table view, and the real column widths and font are found there. findChild
  // returns null when there is none, hence the assertion before it is used.
  auto* view = window.gridEmailLog->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  const int column = window.gridEmailLog->Columns().IndexOf("EmailTime");
  ASSERT_GE(column, 0);
  QStringList shown;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QString text = view->model()->data(view->model()->index(row, column)).toString();
    shown << text;
    // The text and a few pixels of the cell's margins on each side.
    EXPECT_GE(view->columnWidth(column), view->fontMetrics().horizontalAdvance(text) + 8) << text.toStdString();
  }
  // Proves that the loop really measured the long time. With no rows, or with another customer's
  // log, the width checks above would pass without testing anything.
  EXPECT_TRUE(shown.contains("11:59:59 PM")) << shown.join(", ").toStdString();
}

TEST_F(CustomerWindowTest, ShowsTheWorkPhoneAndACityLineOnlyForAKnownCity) {
  TfrmCustomer window(Records());
  struct TCase {
    const char* Customer;
    const char* WorkPhone;
    const char* CityLine;
  };
  // One window walks through the cases in this order, so stale text shows up as well: the customer
  // with the lost city follows one with a full city line and must bring the label back to empty.
  for (const TCase& c : {
           TCase{rows::kCustomerWorkExtension, "555-1234 Ext. 12", ""},
           TCase{rows::kCustomerWorkOnly, "555-1234", ""},
           TCase{rows::kCustomerNoPhone, "", ""},
           TCase{rows::kCustomerOBrien, "555-7777", "Shelbyville, OH 44101"},
           TCase{rows::kCustomerLostCity, "", ""},
       }) {
    ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", c.Customer));
    EXPECT_EQ(ToEngineText(window.txtWorkPhExt->text()), c.WorkPhone) << c.Customer;
    EXPECT_EQ(ToEngineText(window.txtCity->text()), c.CityLine) << c.Customer;
  }
}

TEST_F(CustomerWindowTest, RecordPositionIsShownAndSurvivesARestart) {
  {
    // The block ends the first window's life before the settings are read, because the position is
    // expected there once that window is gone.
    TfrmCustomer window(Records());
    EXPECT_EQ(LastRecordPosition, " Record: 1 of 12 ");
    window.qryCustomer->SetRecNo(3);
    EXPECT_EQ(LastRecordPosition, " Record: 3 of 12 ");
  }
  // The default of 0 differs from the expected 3, so a missing entry cannot pass for a stored one.
  EXPECT_EQ(App().Settings().ReadInteger("Customer", "Record", 0), 3);
  // Cleared so that the text checked below can only have come from the second window.
  LastRecordPosition.clear();
  TfrmCustomer again(Records());
  EXPECT_EQ(again.qryCustomer->GetRecNo(), 3);
  EXPECT_EQ(LastRecordPosition, " Record: 3 of 12 ");
}

TEST_F(CustomerWindowTest, AStoredRecordNumberOutsideTheListOpensAtTheNearestEnd) {
  struct TCase {
    const char* Stored;
    int RecNo;
  };
  // The list has 12 customers. 12 is the last valid number and is kept, 50 falls back to 12, 0 and
  // -3 rise to 1, and "x", which is no number, also opens at 1.
  for (const TCase& c : {TCase{"12", 12}, TCase{"50", 12}, TCase{"0", 1}, TCase{"-3", 1}, TCase{"x", 1}}) {
    // Written as a string, because one of the cases is not an integer.
    App().Settings().WriteString("Customer", "Record", c.Stored);
    TfrmCustomer window(Records());
    EXPECT_EQ(window.qryCustomer->GetRecNo(), c.RecNo) << c.Stored;
    App().Settings().WriteString("Customer", "Record", c.Stored);  // the window wrote its own on closing
  }
}

TEST_F(CustomerWindowTest, FootersFollowEveryChangeOfCustomer) {
  TfrmCustomer window(Records());
  window.show();
  // A customer with invoices comes first and one without second, so amounts left over from the
  // first would be noticed in place of the zeros.
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerTotals));
  EXPECT_EQ(Footers(window), (std::vector<QString>{"$30.00", "$10.00", "$20.00"}));
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  EXPECT_EQ(Footers(window), (std::vector<QString>{"$0.00", "$0.00", "$0.00"}));

  // The same sums taken straight from the function, without the window. Amounts are whole numbers
  // scaled by CurrencyScale, so $30.00 is 30 * CurrencyScale and can be compared exactly.
  const TCustomerTotals totals = CustomerTotals(rows::kCustomerTotals);
  EXPECT_EQ(totals.Total, 30 * tarn::CurrencyScale);
  EXPECT_EQ(totals.Payments, 10 * tarn::CurrencyScale);
  EXPECT_EQ(totals.Balance, 20 * tarn::CurrencyScale);
}

// The totals run three queries over the customer's invoices: a change of
// customer writes the three footers once, whether the customer has invoices
// (the invoice list's opening scrolls too) or none.
TEST_F(CustomerWindowTest, AChangeOfCustomerComputesTheTotalsOnce) {
  TfrmCustomer window(Records());
  window.show();
  int footerWrites = 0;
  // Stands in for the grid's own repaint for the rest of the test.
  window.gridInvoice->Columns().SetOnChange(
      [&](TColumnsChange change) { footerWrites += change == TColumnsChange::Footer; });
  for (const char* customer : {rows::kCustomerTotals, rows::kCustomerNoInvoices, rows::kCustomerOBrien}) {
    // Reset before each move, so the writes made by the previous customer are not counted again.
    footerWrites = 0;
    ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", customer));
    // Three footers written once make 3. A second computation during the same move would make 6.
    EXPECT_EQ(footerWrites, 3) << customer;
  }
  // Checks that the counted writes also carried the right amounts for the last customer: 31.99
  // less 19.00 is 12.99.
  EXPECT_EQ(Footers(window), (std::vector<QString>{"$31.99", "$19.00", "$12.99"}));
}

TEST_F(CustomerWindowTest, AnEmptyListShowsZeroAndIgnoresSortSearchAndInvoices) {
  // The rows go before the window is built, so it opens on an empty list instead of losing its
  // rows while open.
  DeleteRows("customer");
  // Counted after the customers are deleted, so the comparison at the end covers just what the
  // window's commands do.
  const int invoices = Count("invoice");
  TfrmCustomer window(Records());
  window.show();
  EXPECT_EQ(LastRecordPosition, " Record: 0 of 0 ");
  EXPECT_EQ(Footers(window), (std::vector<QString>{"$0.00", "$0.00", "$0.00"}));
  // Sorting by a title would show in the query's text, so an unchanged text is the sign that the
  // click was ignored.
  const std::string sql = window.qryInvoice->GetSQL();
  emit window.gridInvoice->titleButtonClick("InvoiceNo");
  EXPECT_EQ(window.qryInvoice->GetSQL(), sql);
  window.btnSearch->click();
  window.btnNewInvoice->click();
  EXPECT_EQ(ModalsSeen(), 0);
  EXPECT_EQ(Count("invoice"), invoices) << "no invoice without a customer";
}

TEST_F(CustomerWindowTest, EditingTheOnlyCustomerOfAnEmptyListAddsOne) {
  DeleteRows("customer");
  TfrmCustomer window(Records());
  // The handler has to be registered before the click: it plays the user while the dialog is open,
  // and the click does not return until the dialog has finished.
  Prompts.ExpectModal<TfrmCustomerDetail>([](TfrmCustomerDetail& detail) {
    detail.tblCustomer->FieldByName("LastName")->SetAsString("First");
    detail.btnOK->click();
    // Returns the result the dialog set for itself when OK was clicked, not a fixed Accepted, so a
    // refused OK would not be taken for a success.
    return detail.result();
  });
  window.btnEdit->click();
  Prompts.VerifyDone();
  // Two counts: this one shows that a single row was added, the next that it is the row typed in
  // the dialog.
  EXPECT_EQ(Count("customer"), 1);
  EXPECT_EQ(Count("customer", "LastName = 'First'"), 1);
  EXPECT_EQ(window.qryCustomer->GetRecordCount(), 1) << "the list shows the first customer";
  EXPECT_EQ(window.qryCustomer->FieldByName("LastName")->GetAsString(), "First");
  EXPECT_EQ(LastRecordPosition, " Record: 1 of 1 ");
}

TEST_F(CustomerWindowTest, AddAndEditCustomer) {
  TfrmCustomer window(Records());
  Prompts.ExpectModal<TfrmCustomerDetail>([](TfrmCustomerDetail& detail) {
    // Something is typed before the dialog is cancelled, so the unchanged count below shows that a
    // started record is dropped, not merely that an untouched one is.
    detail.tblCustomer->FieldByName("LastName")->SetAsString("Cancelled");
    return QDialog::Rejected;
  });
  window.btnAddCust->click();
  EXPECT_EQ(Count("customer"), rows::kCustomerCount);

  std::string added;
  Prompts.ExpectModal<TfrmCustomerDetail>([&](TfrmCustomerDetail& detail) {
    // The new record has its key before OK is clicked. It is kept here to check afterwards that
    // the list moved to this very customer.
    added = detail.tblCustomer->FieldByName("CustomerID")->GetAsString();
    detail.tblCustomer->FieldByName("LastName")->SetAsString("Newcomer");
    detail.btnOK->click();
    return detail.result();
  });
  window.btnAddCust->click();
  EXPECT_EQ(Count("customer"), rows::kCustomerCount + 1);
  EXPECT_EQ(window.CurrentCustomerId(), added) << "the new customer is shown";
  // The place of the new row depends on the list's order, so the number is taken from the query.
  // The total is fixed: 12 customers and the new one make 13.
  EXPECT_EQ(LastRecordPosition, QString(" Record: %1 of 13 ").arg(window.qryCustomer->GetRecNo()));

  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  Prompts.ExpectModal<TfrmCustomerDetail>([](TfrmCustomerDetail& detail) {
    EXPECT_EQ(detail.tblCustomer->FieldByName("CustomerID")->GetAsString(), rows::kCustomerOBrien);
    detail.tblCustomer->FieldByName("Address")->SetAsString("1 New Road");
    detail.btnOK->click();
    return detail.result();
  });
  window.btnEdit->click();
  // The stored row is checked here and the label two lines below, since either could be right
  // while the other is stale.
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerOBrien, "Address"), "1 New Road");
  EXPECT_EQ(window.CurrentCustomerId(), rows::kCustomerOBrien);
  EXPECT_EQ(ToEngineText(window.txtAddress->text()), "1 New Road");
  EXPECT_EQ(window.qryInvoice->GetRecordCount(), 3) << "the invoices follow again";

  Prompts.ExpectModal<TfrmCustomerDetail>([](TfrmCustomerDetail& detail) {
    detail.tblCustomer->FieldByName("Address")->SetAsString("Not kept");
    return QDialog::Rejected;
  });
  window.btnEdit->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerOBrien, "Address"), "1 New Road");
}

TEST_F(CustomerWindowTest, ANewInvoiceGetsTheSellersTaxRateAndGoesAgainWhenLeftEmpty) {
  TfrmCustomer window(Records());
  window.show();
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  const int invoices = Count("invoice");
  // Must be set before the invoice is created, as the new row takes its tax from it. 8.25 has an
  // exact binary form, so the test can compare the floating-point value for equality.
  App().SetUserTaxRate(8.25);
  Prompts.ExpectModal<TfrmInvoice>([&](TfrmInvoice& invoice) {
    EXPECT_EQ(invoice.tblInvoice->FieldByName("InvoiceTax")->GetAsFloat(), 8.25);
    EXPECT_EQ(invoice.tblInvoice->FieldByName("CustomerID")->GetAsString(), rows::kCustomerNoInvoices);
    invoice.btnClose->click();
    // Counted inside the handler, while the command is still running: the invoice is first posted
    // by its own window and then removed by the customer window, so it exists for a moment.
    EXPECT_EQ(Count("invoice"), invoices + 1) << "closing posted it";
    return invoice.result();
  });
  window.btnNewInvoice->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Count("invoice"), invoices) << "without items and payments it is not kept";
  EXPECT_TRUE(window.qryInvoice->IsEmpty());
  EXPECT_EQ(Footers(window), (std::vector<QString>{"$0.00", "$0.00", "$0.00"}));
}

TEST_F(CustomerWindowTest, AnEditedInvoiceLeftWithoutItemsAndPaymentsIsDeleted) {
  TfrmCustomer window(Records());
  window.show();
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien7));
  // Taken before the command runs. One invoice is deleted and one kept below, which is why the
  // final count is this number less one.
  const int invoices = Count("invoice");
  // Its lines removed meanwhile, as the invoice window's delete commands do.
  DeleteRows("item", SqlEquals("InvoiceID", rows::kInvoiceOBrien7));
  DeleteRows("payment", SqlEquals("InvoiceID", rows::kInvoiceOBrien7));
  Prompts.ExpectModal<TfrmInvoice>([](TfrmInvoice& invoice) {
    EXPECT_EQ(invoice.CurrentInvoiceId(), rows::kInvoiceOBrien7);
    invoice.btnClose->click();
    return invoice.result();
  });
  window.btnEditInvoice->click();
  Prompts.VerifyDone();
  // No value at all means that the row is gone, which is different from a row with an empty
  // number.
  EXPECT_EQ(Value("invoice", "InvoiceID", rows::kInvoiceOBrien7, "InvoiceNo"), std::nullopt);
  EXPECT_EQ(window.qryInvoice->GetRecordCount(), 2);

  // One that keeps its lines stays, and stays selected.
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien2));
  Prompts.ExpectModal<TfrmInvoice>([](TfrmInvoice& invoice) {
    invoice.btnClose->click();
    return invoice.result();
  });
  // The second way into the same command. The signal is raised by name, and as sender and receiver
  // live in one thread the handler has finished when this returns.
  QMetaObject::invokeMethod(window.gridInvoice, "doubleClicked");
  Prompts.VerifyDone();
  EXPECT_EQ(window.CurrentInvoiceId(), rows::kInvoiceOBrien2);
  EXPECT_EQ(Count("invoice"), invoices - 1);
}

TEST_F(CustomerWindowTest, EditingAnInvoiceThatIsNotThereOpensNothing) {
  TfrmCustomer window(Records());
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  window.btnEditInvoice->click();
  EXPECT_EQ(ModalsSeen(), 0) << "a customer without invoices";

  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  // The window's list stays on this invoice while its row is deleted behind its back, so the
  // command finds a selection with no stored row.
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien1));
  DeleteRows("invoice", SqlEquals("InvoiceID", rows::kInvoiceOBrien1));  // gone since the list was read
  const int invoices = Count("invoice");
  // Another invoice of the same customer, read beforehand to show that the command did not fall on
  // a neighbouring row instead. It must exist, as the result is dereferenced unchecked.
  const std::string before = *Value("invoice", "InvoiceID", rows::kInvoiceOBrien7, "InvoiceNo");
  window.btnEditInvoice->click();
  EXPECT_EQ(ModalsSeen(), 0) << "deleted meanwhile";
  EXPECT_EQ(Count("invoice"), invoices);
  EXPECT_EQ(Value("invoice", "InvoiceID", rows::kInvoiceOBrien7, "InvoiceNo"), before);
}

TEST_F(CustomerWindowTest, SearchShowsTheCountAndMovesToTheChosenCustomer) {
  TfrmCustomer window(Records());
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  Prompts.ExpectModal<TfrmSearch>([](TfrmSearch& search) {
    EXPECT_EQ(search.lblRecordCount->text(), "Total Records: 12");
    EXPECT_EQ(search.CurrentCustomerId(), rows::kCustomerOBrien) << "starts on the current customer";
    const TGridColumns& columns = search.gridSearch->Columns();
    EXPECT_FALSE(columns.At(static_cast<std::size_t>(columns.IndexOf("CustomerID"))).Visible);
    // Moves the search list to another customer before accepting; the customer window must then
    // follow to that row.
    EXPECT_TRUE(LocateId(*search.qrySearch, "CustomerID", rows::kCustomerSmythe));
    return QDialog::Accepted;
  });
  window.btnSearch->click();
  EXPECT_EQ(window.CurrentCustomerId(), rows::kCustomerSmythe);

  Prompts.ExpectModal<TfrmSearch>([](TfrmSearch& search) {
    // Chooses a customer other than the current one, so that staying put after Cancel can be told
    // apart from moving.
    EXPECT_TRUE(LocateId(*search.qrySearch, "CustomerID", rows::kCustomerSmith));
    return QDialog::Rejected;
  });
  window.btnSearch->click();
  Prompts.VerifyDone();
  EXPECT_EQ(window.CurrentCustomerId(), rows::kCustomerSmythe) << "Cancel stays";
}

TEST_F(CustomerWindowTest, ProductsButtonOpensTheProductsWindow) {
  TfrmCustomer window(Records());
  Prompts.ExpectModal<TfrmProduct>([](TfrmProduct& products) {
    // Both queries must already be open when the window appears, without any action by the user.
    EXPECT_TRUE(products.qryProduct->GetActive());
    EXPECT_TRUE(products.qryCategory->GetActive());
    return QDialog::Accepted;
  });
  window.btnProduct->click();
  Prompts.VerifyDone();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

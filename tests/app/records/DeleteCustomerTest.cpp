// Delete Customer: the customer with its invoices, their items and payments
// and its e-mail log go after the warning, all in one transaction; other
// customers' rows and the stock stay. It does nothing on an empty list, for
// a customer gone meanwhile, or while a maintenance command runs.
#include "app/records/DeleteCustomer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/FailingWrites.h"
#include "app/support/RecordsFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

const QString kQuestion =
    "Are you sure you want to permanently delete this Customer?\r\n"
    "This will delete all Invoices, Email Log records, and Notes for the Customer. ";

// The main window as the command sees it: the customer window it makes,
// counted, and its one-at-a-time guard.
class TCustomerHost final : public TMaintenanceHost {
 public:
  explicit TCustomerHost(TRecordsContext& records) : FRecords(records) {}

  TAppContext& Context() const override { return FRecords.App; }
  tarn::TTarnDatabase& DB() const override { return FRecords.DB; }
  QWidget* Child() const override { return FChild.get(); }
  void CloseChild() override { FChild.reset(); }
  void CreateChild() override {
    FChild.reset();
    FChild = std::make_unique<TfrmCustomer>(FRecords);
    ++Created;
  }
  TMaintenanceCommands& Commands() override { return FCommands; }
  std::unique_ptr<TTableMaintenance> NewTableMaintenance() override { return nullptr; }
  // Deleting a customer says nothing in the status bar.
  void ShowStatus(const QString& text, const QString& path) override {
    ADD_FAILURE() << (text + path).toStdString();
  }

  TfrmCustomer& Window() const { return *FChild; }
  int Created = 0;

 private:
  TRecordsContext& FRecords;
  TMaintenanceCommands FCommands;
  std::unique_ptr<TfrmCustomer> FChild;
};

// Every row of the tables the command touches, by identifier, with the
// stock of each product: what must stay when the command changes nothing.
using TSnapshot = std::map<std::string, std::vector<std::string>>;

TSnapshot Snapshot() {
  TSnapshot snapshot;
  for (const auto& [table, idField] : std::vector<std::pair<std::string, std::string>>{
           {"customer", "CustomerID"},
           {"invoice", "InvoiceID"},
           {"item", "ItemID"},
           {"payment", "PaymentID"},
           {"emaillog", "EmailLogID"},
           {"product", "ProductID"},
       }) {
    auto rows = PrivateTable(table);
    for (rows->First(); !rows->GetEof(); rows->Next()) {
      std::string row = rows->FieldByName(idField)->GetAsString();
      if (table == "product") row += " on hand " + rows->FieldByName("ProductOnHand")->GetAsString();
      snapshot[table].push_back(row);
    }
  }
  return snapshot;
}

class DeleteCustomerTest : public RecordsFixture {
 protected:
  DeleteCustomerTest() {
    // The Totals customer gets an item of a product O'Brien bought too, a
    // payment and a log row: all must survive O'Brien's deletion.
    Data.AddRow("item", {{"ItemID", "ITM00009"},
                         {"InvoiceID", rows::kInvoiceTotals3},
                         {"ProductID", rows::kProductA1},
                         {"ItemPrice", "9.99"},
                         {"ItemQuantity", "1"},
                         {"ItemTotal", "9.99"}});
    Data.AddRow("payment", {{"PaymentID", "PAY00009"}, {"InvoiceID", rows::kInvoiceTotals3}, {"Amount", "4.00"}});
    Data.AddRow("emaillog", {{"EmailLogID", "EML00009"}, {"CustomerID", rows::kCustomerTotals}});
  }

  // The customer window made and moved to Customer.
  TfrmCustomer& WindowOn(const std::string& customer) {
    Host.CreateChild();
    EXPECT_TRUE(LocateId(*Host.Window().qryCustomer, "CustomerID", customer));
    return Host.Window();
  }
  void ExpectQuestion(TBoxAnswer answer) {
    Prompts.ExpectBox(kQuestion, TBoxIcon::Warning, TBoxButtons::YesNo, answer);
  }

  TCustomerHost Host{Records()};
};

TEST_F(DeleteCustomerTest, TheCustomerGoesWithItsInvoicesItemsPaymentsAndLogAndNothingElse) {
  TfrmCustomer& window = WindowOn(rows::kCustomerOBrien);
  TSnapshot expected = Snapshot();
  const auto drop = [&](const std::string& table, std::vector<std::string> ids) {
    std::vector<std::string>& rowsOf = expected[table];
    for (const std::string& id : ids) rowsOf.erase(std::find(rowsOf.begin(), rowsOf.end(), id));
  };
  drop("customer", {rows::kCustomerOBrien});
  drop("invoice", {rows::kInvoiceOBrien1, rows::kInvoiceOBrien2, rows::kInvoiceOBrien7});
  drop("item", {rows::kItemOBrien1, rows::kItemOBrien2, rows::kItemOBrien7});
  drop("payment", {rows::kPaymentOBrien1, rows::kPaymentOBrien2, rows::kPaymentOBrien7});
  drop("emaillog", {rows::kEmailOBrienFirst, rows::kEmailOBrienSecond});

  ExpectQuestion(TBoxAnswer::Yes);
  DeleteCustomerCommand(Records(), Host);
  Prompts.VerifyDone();

  // Stock is not given back: the products are as they were.
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(Count("customer"), rows::kCustomerCount - 1);
  // The same window, its list read again from its first customer.
  EXPECT_EQ(Host.Created, 1);
  EXPECT_EQ(&Host.Window(), &window);
  EXPECT_TRUE(window.qryCustomer->GetBof());
  EXPECT_FALSE(window.CurrentCustomerId().empty());
  EXPECT_FALSE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
}

TEST_F(DeleteCustomerTest, AnswerNoChangesNothing) {
  WindowOn(rows::kCustomerOBrien);
  const TSnapshot before = Snapshot();
  ExpectQuestion(TBoxAnswer::No);
  DeleteCustomerCommand(Records(), Host);
  Prompts.VerifyDone();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Host.Window().CurrentCustomerId(), rows::kCustomerOBrien);
}

TEST_F(DeleteCustomerTest, AFailureAnywhereOnTheWayLeavesEveryRowInPlace) {
  struct TCase {
    const char* Table;
    int Nth;
  };
  // The second invoice (after the first one's items, payments and row), a
  // later item, the log rows, and the customer row itself, the very last.
  const TCase cases[] = {{"invoice", 2}, {"item", 3}, {"payment", 2}, {"emaillog", 1}, {"customer", 1}};
  WindowOn(rows::kCustomerOBrien);
  const TSnapshot before = Snapshot();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + " #" + std::to_string(c.Nth));
    ExpectQuestion(TBoxAnswer::Yes);
    TFailingWrites failing(c.Table, TWriteKind::Delete, c.Nth);
    try {
      DeleteCustomerCommand(Records(), Host);
      ADD_FAILURE() << "no failure came through";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(TFailingWrites::kMessage), std::string::npos) << e.what();
    }
    Prompts.VerifyDone();
    EXPECT_EQ(failing.Seen(), c.Nth);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(DB().InTransaction());
  }
  // Once nothing fails, the same command goes through.
  ExpectQuestion(TBoxAnswer::Yes);
  DeleteCustomerCommand(Records(), Host);
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerOBrien, "LastName"), std::nullopt);
}

TEST_F(DeleteCustomerTest, NothingIsAskedOrDeletedForACustomerGoneMeanwhileOrAnEmptyList) {
  WindowOn(rows::kCustomerSmith);
  {
    // Deleted elsewhere after the window read its list.
    auto customers = PrivateTable("customer");
    ASSERT_TRUE(LocateId(*customers, "CustomerID", rows::kCustomerSmith));
    customers->Delete();
  }
  const TSnapshot before = Snapshot();
  DeleteCustomerCommand(Records(), Host);
  EXPECT_EQ(Snapshot(), before);

  {
    auto customers = PrivateTable("customer");
    while (!customers->IsEmpty()) customers->Delete();
  }
  Host.CreateChild();
  ASSERT_TRUE(Host.Window().CurrentCustomerId().empty());
  DeleteCustomerCommand(Records(), Host);
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Count("invoice"), 5);
}

TEST_F(DeleteCustomerTest, WithoutACustomerWindowOneIsMadeFirst) {
  ASSERT_EQ(Host.Child(), nullptr);
  ExpectQuestion(TBoxAnswer::No);
  DeleteCustomerCommand(Records(), Host);
  Prompts.VerifyDone();
  EXPECT_EQ(Host.Created, 1);
  EXPECT_NE(Host.Child(), nullptr);
}

TEST_F(DeleteCustomerTest, WhileAMaintenanceCommandRunsItDoesNothing) {
  WindowOn(rows::kCustomerOBrien);
  const TSnapshot before = Snapshot();
  {
    TCommandRun repair(Host.Commands());
    ASSERT_TRUE(repair.Started());
    DeleteCustomerCommand(Records(), Host);
  }
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Host.Created, 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

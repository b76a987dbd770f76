// The components together, as the program uses them: the engine set up as
// the main window sets it up, a customer list and the invoices of the
// current customer as queries, an invoice changed through a table, and a
// second process that reads the change through components of its own and
// meets the first process's record lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "engine/components/TarnTable.h"
#include "support/TempDir.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A process forked at once that waits for Go, then runs Work and hands its
// answer back. Forked before this process starts its engine, it starts its
// own.
class TWaitingChild {
 public:
  explicit TWaitingChild(std::function<std::string()> work) {
    if (::pipe(FToChild) != 0 || ::pipe(FToParent) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      ::close(FToChild[1]);
      ::close(FToParent[0]);
      char go = 0;
      std::string answer = "no go";
      if (::read(FToChild[0], &go, 1) == 1) {
        try {
          answer = work();
        } catch (const std::exception& e) {
          answer = std::string("failed: ") + e.what();
        }
      }
      (void)!::write(FToParent[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(FToChild[0]);
    ::close(FToParent[1]);
  }
  ~TWaitingChild() { Finish(); }
  TWaitingChild(const TWaitingChild&) = delete;
  TWaitingChild& operator=(const TWaitingChild&) = delete;

  // Lets the child run and waits for its answer.
  std::string Go() {
    (void)!::write(FToChild[1], "g", 1);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(FToParent[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    Finish();
    return answer;
  }

 private:
  void Finish() {
    if (FPid <= 0) return;
    ::close(FToChild[1]);
    ::close(FToParent[0]);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
  }

  pid_t FPid = 0;
  int FToChild[2] = {-1, -1};
  int FToParent[2] = {-1, -1};
};

class EndToEndTest : public ComponentFixture {
 protected:
  void SetUp() override {
    CreateTable("customer", {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 30, 0)},
                {MakeIndex("CustomerID", {1}, false)});
    CreateTable("invoice",
                {MakeField(0, "InvoiceID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                 MakeField(0, "Total", dt::Float, 0, 0)},
                {MakeIndex("CustomerID", {2}, false), MakeIndex("InvoiceID", {1}, true)});
  }

  void TearDown() override {
    Owner.reset();
    ComponentFixture::TearDown();
  }

  // What the main window does at start: the engine stopped, the default
  // session's flush, change detection and private folder, the database's
  // folder, large files, then the database connected and the engine active.
  TTarnDatabase& ConfigureAsMainWindow() {
    TTarnEngine& engine = GetEngineComponent();
    engine.SetActive(false);
    TTarnSession& session = GetDefaultSession();
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    session.SetPrivateDir(PrivateFolder.Path().string());
    auto* database = new TTarnDatabase(Owner.get());
    database->SetDatabaseName("BelvaneDB");
    database->SetSessionName("Default");
    database->SetKeepTablesOpen(false);
    database->SetDirectory(FolderPath());
    engine.SetLargeFileSupport(true);
    database->Open();
    engine.SetActive(true);
    return *database;
  }

  TTarnQuery& NewQuery(const std::string& sql) {
    auto* query = new TTarnQuery(Owner.get());
    query->SetDatabaseName("BelvaneDB");
    query->SetSessionName("Default");
    query->SetSQL(sql);
    return *query;
  }

  TTarnTable& NewInvoiceTable() {
    auto* table = new TTarnTable(Owner.get());
    table->SetDatabaseName("BelvaneDB");
    table->SetSessionName("Default");
    table->SetTableName("invoice");
    return *table;
  }

  void AddShopData() {
    NewQuery(
        "INSERT INTO customer (CustomerID, Name) VALUES (1, 'Ada'); "
        "INSERT INTO customer (CustomerID, Name) VALUES (2, 'Ben'); "
        "INSERT INTO customer (CustomerID, Name) VALUES (3, 'Cy'); "
        "INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (10, 1, 5); "
        "INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (20, 2, 6); "
        "INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (21, 2, 7)")
        .ExecuteSQL();
  }

  static std::vector<std::int32_t> Column(dataset::TDataSet& dataSet, const std::string& name) {
    std::vector<std::int32_t> values;
    for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) values.push_back(dataSet.FieldByName(name)->GetAsInteger());
    return values;
  }

  belvane::testing::TempDir PrivateFolder;
  std::unique_ptr<dataset::TComponent> Owner = std::make_unique<dataset::TComponent>();
};

TEST_F(EndToEndTest, CustomerListWithItsInvoicesAnEditAndASecondProcess) {
  // Forked before this process's engine starts: the child starts its own.
  TWaitingChild reader([this]() -> std::string {
    ConfigureAsMainWindow();
    GetDefaultSession().SetLockRetryCount(1);
    GetDefaultSession().SetLockWaitTime(1);
    TTarnQuery& invoice = NewQuery("SELECT * FROM invoice WHERE InvoiceID = 20");
    invoice.SetRequestLive(true);
    invoice.Open();
    std::string answer = "total " + invoice.FieldByName("Total")->GetAsString();
    try {
      invoice.Edit();
      answer += "; edit allowed";
    } catch (const ETarnEngineError& e) {
      answer += "; edit refused " + std::to_string(e.ErrorCode);
    }
    return answer;
  });

  ConfigureAsMainWindow();
  AddShopData();
  TTarnQuery& customers = NewQuery("SELECT CustomerID, Name FROM customer ORDER BY CustomerID");
  auto* dsCustomer = new dataset::TDataSource(Owner.get());
  dsCustomer->SetDataSet(&customers);
  TTarnQuery& invoices = NewQuery("SELECT * FROM invoice WHERE CustomerID = :CustomerID ORDER BY InvoiceID");
  invoices.SetDataSource(dsCustomer);
  std::vector<std::int32_t> scrolledFor;
  invoices.SetAfterScroll(
      [&](dataset::TDataSet&) { scrolledFor.push_back(customers.FieldByName("CustomerID")->GetAsInteger()); });
  customers.Open();
  invoices.Open();
  EXPECT_EQ(scrolledFor, (std::vector<std::int32_t>{1}));

  // Each customer row shows its invoices; opening an empty list signals no
  // scroll.
  const std::vector<std::vector<std::int32_t>> shown{{10}, {20, 21}, {}};
  const std::vector<std::vector<std::int32_t>> scrolled{{1}, {2}, {}};
  for (std::size_t row = 0; row < shown.size(); ++row) {
    if (row > 0) {
      scrolledFor.clear();
      customers.Next();
      EXPECT_EQ(scrolledFor, scrolled[row]) << "customer row " << row;
    }
    EXPECT_EQ(Column(invoices, "InvoiceID"), shown[row]) << "customer row " << row;
  }

  // The invoice window edits through a table that follows the customer.
  customers.Prior();
  TTarnTable& table = NewInvoiceTable();
  table.SetMasterSource(dsCustomer);
  table.SetMasterFields("CustomerID");
  table.SetIndexName("CustomerID");
  table.Open();
  EXPECT_EQ(Column(table, "InvoiceID"), (std::vector<std::int32_t>{20, 21}));
  table.First();
  table.Edit();
  table.FieldByName("Total")->SetAsFloat(66.5);
  table.Post();
  // Held for the other process to meet.
  table.Edit();

  EXPECT_EQ(reader.Go(), "total 66.5; edit refused 10258");
  table.Cancel();
}

TEST_F(EndToEndTest, TableFollowsACustomerQueryAsARange) {
  ConfigureAsMainWindow();
  AddShopData();
  TTarnQuery& customers = NewQuery("SELECT CustomerID FROM customer ORDER BY CustomerID");
  auto* source = new dataset::TDataSource(Owner.get());
  source->SetDataSet(&customers);
  TTarnTable& table = NewInvoiceTable();
  table.SetMasterSource(source);
  table.SetMasterFields("CustomerID");
  table.SetIndexName("CustomerID");
  table.Open();
  // A closed master sets no range.
  EXPECT_EQ(Column(table, "InvoiceID").size(), 3u);
  customers.Open();
  EXPECT_EQ(Column(table, "InvoiceID"), (std::vector<std::int32_t>{10}));
  customers.Next();
  EXPECT_EQ(Column(table, "InvoiceID"), (std::vector<std::int32_t>{20, 21}));
  customers.Next();
  EXPECT_TRUE(Column(table, "InvoiceID").empty());
  customers.Close();
  EXPECT_EQ(Column(table, "InvoiceID").size(), 3u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

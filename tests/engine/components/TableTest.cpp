/*
 * Drives the table component TTarnTable against tables written to a folder, through opening,
 * closing, master-detail links, index switches, ranges, text transfers and maintenance. The
 * fixture writes the same customer and invoice rows through a plain cursor before either component
 * opens, and a test then configures Customers and Invoices and reads the visible InvoiceID values
 * back in order. That order tells which index and which range are in force, so the expected lists
 * carry most of the checks. Use of the shared database is followed by its user count and by
 * GetDatabase, which is null again once a table has let go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"
#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ComponentFixture;
using testing::DatabaseErrorOf;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;

// customer (CustomerID, Name) holds Ann (1) and Bob (2); invoice
// (InvoiceID, CustomerID, Total) holds Ann's invoices 10 and 12 and Bob's
// 11 and 13, with an index CustomerID and an index CustomerInvoice on
// CustomerID then InvoiceID.
class TableTest : public ComponentFixture {
 protected:
  // The tables and their rows are written first, while no component has them open; the components
  // then get their names but stay closed, so a test can still set exclusive mode, an index or a
  // master before it opens them.
  void SetUp() override {
    CreateTable("customer", {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0)});
    // Index fields are given by field number counted from 1, so {2} is CustomerID and {2, 1} is
    // CustomerID then InvoiceID. The last argument makes an index unique: it is false for
    // CustomerID, which repeats from invoice to invoice, and true once InvoiceID joins the key.
    CreateTable("invoice",
                {MakeField(0, "InvoiceID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                 MakeField(0, "Total", dt::Float, 0, 0)},
                {MakeIndex("CustomerID", {2}, false), MakeIndex("CustomerInvoice", {2, 1}, true)});
    WithDirectory([](TDataDirectory& directory) {
      AppendRows(directory, "customer", {{1}, {2}});
      // The customers alternate from row to row. With no index the invoices read 10, 11, 12, 13,
      // while by CustomerID they read 10, 12, 11, 13, so a list of numbers is enough to tell the
      // two orders apart.
      AppendRows(directory, "invoice", {{10, 1}, {11, 2}, {12, 1}, {13, 2}});
    });
    for (TTarnTable* table : {&Customers, &Invoices}) table->SetDatabaseName(FolderPath());
    Customers.SetTableName("customer");
    Invoices.SetTableName("invoice");
    // The source follows Customers in every test, but Invoices stays independent of it until
    // LinkInvoicesToCustomers names it as the master.
    CustomerSource.SetDataSet(&Customers);
  }

  // Appends records whose leading integer fields take the values given.
  static void AppendRows(TDataDirectory& directory, const std::string& table,
                         const std::vector<std::vector<std::int32_t>>& rows) {
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.Open({});
    for (const std::vector<std::int32_t>& row : rows) {
      // A fresh image for each row, initialized before any field is set, so that nothing carries
      // over from the row before. A row such as {10, 1} fills InvoiceID and CustomerID and leaves
      // Total as InitRecord made it.
      std::vector<std::uint8_t> record(cursor.GetRecordSize());
      cursor.InitRecord(record);
      for (std::size_t i = 0; i < row.size(); ++i) {
        // SetFieldValue takes the value as raw bytes, so the integer is copied into a four-byte
        // buffer first.
        std::uint8_t value[4];
        std::memcpy(value, &row[i], sizeof value);
        // Field numbers start at 1 while the row's values start at 0.
        cursor.SetFieldValue(static_cast<std::int32_t>(i + 1), record, false, false, value);
      }
      cursor.AppendRecord(record.data());
    }
  }

  // The detail on the customer source, through the index CustomerID.
  void LinkInvoicesToCustomers() {
    // Called while Invoices is closed. The master field supplies the value, and the index of the
    // same name finds the invoices that hold it: customer 1 selects 10 and 12, customer 2 selects
    // 11 and 13.
    Invoices.SetMasterSource(&CustomerSource);
    Invoices.SetMasterFields("CustomerID");
    Invoices.SetIndexName("CustomerID");
  }

  // The values of one integer field over the dataset's records, in order.
  static std::vector<std::int32_t> Column(dataset::TDataSet& dataSet, const std::string& field) {
    // Walks what the dataset shows, so a range or a master link shortens the result. The walk
    // starts with First and stops at Eof, which leaves the dataset at its end; a test that cares
    // about the current record has to move again afterwards.
    std::vector<std::int32_t> values;
    dataSet.First();
    while (!dataSet.GetEof()) {
      values.push_back(dataSet.FieldByName(field)->GetAsInteger());
      dataSet.Next();
    }
    return values;
  }

  // Members are destroyed in reverse order, so the data source goes before the two tables it
  // connects.
  TTarnTable Customers;
  TTarnTable Invoices;
  dataset::TDataSource CustomerSource;
};

// A path is split at its last separator: the folder part, with its trailing slash, becomes the
// database name and the rest the table name. Backslashes come back as forward slashes.
TEST_F(TableTest, ATableNameWithAFolderNamesTheDatabaseToo) {
  const struct {
    std::string Given;
    std::string DatabaseName;
    std::string TableName;
  } cases[] = {
      {"/x/y/t", "/x/y/", "t"},
      {"\\x\\y\\t", "/x/y/", "t"},
      {"plain", "/before", "plain"},
  };
  for (const auto& c : cases) {
    TTarnTable table;
    // Set before the table name, so that the plain name can show the database name surviving and
    // the two paths can show it being replaced.
    table.SetDatabaseName("/before");
    table.SetTableName(c.Given);
    EXPECT_EQ(table.GetDatabaseName(), c.DatabaseName) << c.Given;
    EXPECT_EQ(table.GetTableName(), c.TableName) << c.Given;
  }
}

TEST_F(TableTest, OpeningTakesTheDatabaseAndClosingGivesItBack) {
  Invoices.Open();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 11, 12, 13}));
  // The pointer is kept past Close on purpose: the database object outlives the table's use of it,
  // and its user count is read once more at the end.
  TTarnDatabase* database = Invoices.GetDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->GetConnected());
  EXPECT_EQ(database->GetUserCount(), 1);
  EXPECT_TRUE(Invoices.GetDBFlag(TUseReason::OpenCursor));

  // What needs a closed table is refused while open.
  const std::string open = "Cannot perform this operation on an open dataset";
  // Each refused call has to throw before it changes anything; the table name read after them is
  // still invoice.
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetTableName("customer"); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetExclusive(true); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetReadOnly(true); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.OptimizeTable("", false); }), open);
  EXPECT_EQ(Invoices.GetTableName(), "invoice");

  // Closing gives back the one use that opening took, so the count goes from 1 to 0 and the table
  // forgets its database.
  Invoices.Close();
  EXPECT_EQ(Invoices.GetDatabase(), nullptr);
  EXPECT_FALSE(Invoices.GetDBFlag(TUseReason::OpenCursor));
  EXPECT_EQ(database->GetUserCount(), 0);
}

TEST_F(TableTest, AnOpenThatGetsOnlyReadAccessMakesTheTableReadOnly) {
  // Write permission is taken from owner, group and others alike, so the open can get no more than
  // read access. The test never calls SetReadOnly; the property has to follow from the access
  // obtained.
  std::filesystem::permissions(Folder.File("invoice.dat"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
  Invoices.Open();
  EXPECT_TRUE(Invoices.GetReadOnly());
  EXPECT_FALSE(Invoices.GetCanModify());
}

TEST_F(TableTest, AnExclusiveTableKeepsOthersOut) {
  Invoices.SetExclusive(true);
  Invoices.Open();
  TTarnTable other;
  other.SetDatabaseName(FolderPath());
  other.SetTableName("invoice");
  // The second open fails outright here. It does not fall back to read-only access, as an open
  // does on a file without write permission.
  EXPECT_EQ(ErrorCodeOf([&] { other.Open(); }), err::AccessDenied);
  EXPECT_FALSE(other.GetActive());
  Invoices.Close();
  // The same component opens once the exclusive holder has closed, and with full write access, so
  // the refused attempt left no trace in it.
  other.Open();
  EXPECT_FALSE(other.GetReadOnly());
  EXPECT_TRUE(other.GetCanModify());
}

// Two failures of different kinds: an empty table name is reported as a dataset error, a missing
// file as an engine error code. After either one the table must hold no database, or the user
// count would keep a use that no Close gives back.
TEST_F(TableTest, AFailedOpenLeavesNoCursorAndNoDatabaseUse) {
  TTarnTable nameless;
  nameless.SetDatabaseName(FolderPath());
  EXPECT_EQ(DatabaseErrorOf([&] { nameless.Open(); }), "Missing table name");
  EXPECT_EQ(nameless.GetDatabase(), nullptr);

  TTarnTable missing;
  missing.SetDatabaseName(FolderPath());
  missing.SetTableName("nosuch");
  EXPECT_EQ(ErrorCodeOf([&] { missing.Open(); }), err::FileNotFound);
  EXPECT_FALSE(missing.GetActive());
  EXPECT_EQ(missing.GetCursor(), nullptr);
  EXPECT_EQ(missing.GetDatabase(), nullptr);
}

TEST_F(TableTest, TheDatabaseNameIsFixedWhileTheDatabaseIsHeld) {
  // A use other than an open cursor (a prepared statement holds one).
  Invoices.SetDBFlag(TUseReason::Prepared, true);
  // The message speaks of an open database, not an open dataset: the table itself is closed, and
  // it is the held use that fixes the name.
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetDatabaseName("Elsewhere"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(Invoices.GetDatabaseName(), FolderPath());
  // Clearing the flag ends the only use the table had, after which the name can change.
  EXPECT_TRUE(Invoices.SetDBFlag(TUseReason::Prepared, false));
  Invoices.SetDatabaseName("Elsewhere");
  EXPECT_EQ(Invoices.GetDatabaseName(), "Elsewhere");
}

TEST_F(TableTest, ADatabaseThatClosesClosesItsTablesOnce) {
  Customers.Open();
  Invoices.Open();
  TTarnDatabase* database = Invoices.GetDatabase();
  ASSERT_EQ(database, Customers.GetDatabase());
  // Both tables name the same folder and so share one database object, with one use for each open
  // table.
  EXPECT_EQ(database->GetUserCount(), 2);
  // Nobody else keeps it: the tables' uses are all it has.
  database->SetKeepConnection(false);
  // Closing from the database's side: it closes the tables, and their closing in turn releases the
  // uses it counts.
  database->Close();
  EXPECT_FALSE(Invoices.GetActive());
  EXPECT_FALSE(Customers.GetActive());
  EXPECT_EQ(Invoices.GetDatabase(), nullptr);
  EXPECT_EQ(Customers.GetDatabase(), nullptr);
  EXPECT_FALSE(database->GetConnected());
  // Two uses were taken and two given back. A table released twice, or not at all, would leave
  // some other number here.
  EXPECT_EQ(database->GetUserCount(), 0);

  // A table closed by its database is not spoiled by it: it can take the database again and read
  // the same rows.
  Invoices.Open();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 11, 12, 13}));
}

TEST_F(TableTest, ExistsAsksTheDatabaseFolder) {
  EXPECT_TRUE(Invoices.Exists());
  TTarnTable other;
  // With neither a database nor a table name the answer is false, not an exception.
  EXPECT_FALSE(other.Exists());
  other.SetDatabaseName(FolderPath());
  other.SetTableName("nosuch");
  EXPECT_FALSE(other.Exists());
  // Asking takes no lasting hold on the database, whatever the answer was.
  EXPECT_EQ(other.GetDatabase(), nullptr);
  Invoices.Open();
  EXPECT_TRUE(Invoices.Exists());
}

TEST_F(TableTest, ADetailShowsTheCurrentMastersRecordsOnlyWhileTheMasterIsOpen) {
  LinkInvoicesToCustomers();
  Invoices.Open();
  // The master is closed: no range.
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12, 11, 13}));

  // Opening the master puts it on customer 1, and the detail, already open, narrows to 10 and 12
  // without being touched itself.
  Customers.Open();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12}));
  Customers.Next();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13}));
  // The count covers the range, not the table's four invoices.
  EXPECT_EQ(Invoices.GetRecordCount(), 2);

  // Closing the master lifts the range, and the detail goes back to the whole table in CustomerID
  // order.
  Customers.Close();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12, 11, 13}));
}

TEST_F(TableTest, ADetailOpenedUnderAnOpenMasterStartsInItsRange) {
  LinkInvoicesToCustomers();
  Customers.Open();
  // Moves the master to customer 2 before the detail opens. A detail that ignored the master's
  // position would start with customer 1 and show 10 and 12.
  Customers.Last();
  Invoices.Open();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13}));
}

TEST_F(TableTest, ANewDetailRecordTakesTheMastersValues) {
  LinkInvoicesToCustomers();
  Customers.Open();
  Customers.Next();
  Invoices.Open();
  Invoices.Append();
  // The link field is filled in by Append itself, before the test sets anything. If it were left
  // empty, the posted invoice 14 would fall outside customer 2's range and be missing from the
  // last list.
  EXPECT_EQ(Invoices.FieldByName("CustomerID")->GetAsInteger(), 2);
  Invoices.FieldByName("InvoiceID")->SetAsInteger(14);
  Invoices.Post();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13, 14}));
}

TEST_F(TableTest, SwitchingTheIndexOfAnOpenDetailKeepsTheMasterRange) {
  LinkInvoicesToCustomers();
  Customers.Open();
  Invoices.Open();
  // A field list selects an index by its fields: this one matches CustomerInvoice. The list then
  // stands in place of the index name, which reads empty, while the cursor tells which index was
  // really chosen.
  Invoices.SetIndexFieldNames("CustomerID;InvoiceID");
  EXPECT_EQ(Invoices.GetIndexFieldNames(), "CustomerID;InvoiceID");
  EXPECT_EQ(Invoices.GetIndexName(), "");
  EXPECT_EQ(Invoices.GetCursor()->GetIndexName(), "CustomerInvoice");
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12}));
  // Bookmarks are the new index's keys.
  Invoices.Last();
  // Taken after the switch, so it belongs to CustomerInvoice. It marks invoice 12, the last in
  // customer 1's range, and going back to it from 10 must land there.
  const dataset::TBookmark last = Invoices.GetBookmark();
  Invoices.First();
  Invoices.GotoBookmark(last);
  EXPECT_EQ(Invoices.FieldByName("InvoiceID")->GetAsInteger(), 12);

  // The link still follows the master under the new index, and it survives the switch back to
  // CustomerID as well.
  Customers.Next();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13}));
  Invoices.SetIndexName("CustomerID");
  EXPECT_EQ(Invoices.GetCursor()->GetIndexName(), "CustomerID");
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13}));
}

TEST_F(TableTest, AnEditedRangeShowsItsRecordsUntilCancelled) {
  Invoices.SetIndexName("CustomerID");
  Invoices.Open();
  // Between these calls and ApplyRange, assigning a field sets a bound of the range and not a
  // record's value. Both bounds are CustomerID 2, so the range is exactly that customer's
  // invoices.
  Invoices.SetRangeStart();
  Invoices.FieldByName("CustomerID")->SetAsInteger(2);
  Invoices.SetRangeEnd();
  Invoices.FieldByName("CustomerID")->SetAsInteger(2);
  // Moves away from the start, so that standing on 11 after ApplyRange can only come from the new
  // range.
  Invoices.Last();
  Invoices.ApplyRange();
  // A range that changed starts at its first record.
  EXPECT_EQ(Invoices.FieldByName("InvoiceID")->GetAsInteger(), 11);
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{11, 13}));

  Invoices.CancelRange();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12, 11, 13}));
}

TEST_F(TableTest, AFieldListNoIndexCoversLeavesTheIndexInForce) {
  Invoices.SetIndexName("CustomerID");
  Invoices.Open();
  // No index begins with Total, so the request is refused while the table is open. The index name,
  // the empty field list and the order of the records must all stay as they were.
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetIndexFieldNames("Total"); }), "No index for fields 'Total'");
  EXPECT_EQ(Invoices.GetIndexName(), "CustomerID");
  EXPECT_EQ(Invoices.GetIndexFieldNames(), "");
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 12, 11, 13}));
  Invoices.Close();

  // A closed table stores the list; opening refuses it and stays closed.
  Invoices.SetIndexFieldNames("Total");
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.Open(); }), "No index for fields 'Total'");
  EXPECT_FALSE(Invoices.GetActive());
  EXPECT_EQ(Invoices.GetDatabase(), nullptr);
}

// The source shows Invoices itself, so as its master the table would follow its own position. The
// link is refused at once and no master is kept.
TEST_F(TableTest, AMasterShowingTheTableCannotBeItsMaster) {
  dataset::TDataSource invoiceSource;
  invoiceSource.SetDataSet(&Invoices);
  EXPECT_EQ(DatabaseErrorOf([&] { Invoices.SetMasterSource(&invoiceSource); }),
            "Circular data links are not allowed");
  EXPECT_EQ(Invoices.GetMasterSource(), nullptr);
}

TEST_F(TableTest, TransfersOnAnOpenTableShowTheirRecords) {
  Invoices.Open();
  Invoices.Last();
  std::ofstream(Folder.File("more.txt"), std::ios::binary) << "20,1\r\n21,2\r\n";
  // The file has two columns for these three names. Invoice has no field Discount, so an import
  // passes over that name without using up a column: 20 goes to InvoiceID and 1 to CustomerID.
  const std::vector<std::string> names = {"InvoiceID", "Discount", "CustomerID"};
  Invoices.ImportTable(Folder.File("more.txt"), {}, &names);
  // Four invoices and the two imported ones, visible without reopening the table.
  EXPECT_EQ(Invoices.GetRecordCount(), 6);
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 11, 12, 13, 20, 21}));

  const std::string out = Folder.File("out.txt");
  // The same list that an import accepts is refused by an export. The refusal must leave no output
  // file, the table open and the maintenance use cleared.
  EXPECT_EQ(ErrorCodeOf([&] { Invoices.ExportTable(out, {}, &names); }), err::InvalidFieldName);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(Invoices.GetActive());
  EXPECT_FALSE(Invoices.GetDBFlag(TUseReason::Maintenance));
}

TEST_F(TableTest, TransfersOfAClosedTableUseAPrivateCursor) {
  std::vector<std::uint16_t> progress;
  // The sender is the table component, so one handler could tell several tables apart.
  Invoices.GetProgressEvents().SetOnExportProgress(
      [&](dataset::TComponent& sender, std::uint16_t percent) {
        EXPECT_EQ(&sender, &Invoices);
        progress.push_back(percent);
      });
  Invoices.ExportTable(Folder.File("all.txt"), {}, nullptr);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The export opened what it needed and closed it again: the component was never active and holds
  // no database.
  EXPECT_FALSE(Invoices.GetActive());
  EXPECT_EQ(Invoices.GetDatabase(), nullptr);

  std::ifstream file(Folder.File("all.txt"), std::ios::binary);
  std::string first;
  std::getline(file, first);
  // Just the leading fields of invoice 10 are compared, because Total was never given a value in
  // the fixture.
  EXPECT_EQ(first.substr(0, 5), "10,1,");
}

TEST_F(TableTest, MaintenanceRunsOnAClosedTable) {
  std::vector<std::string> steps;
  Invoices.GetProgressEvents().SetOnRepairProgress(
      [&](dataset::TComponent&, const std::string& step, std::uint16_t) { steps.push_back(step); });
  EXPECT_TRUE(Invoices.RepairTable(false));
  EXPECT_FALSE(steps.empty());

  std::vector<std::uint16_t> progress;
  Invoices.GetProgressEvents().SetOnOptimizeProgress(
      [&](dataset::TComponent&, std::uint16_t percent) { progress.push_back(percent); });
  // The second argument decides whether the old data stays behind as invoice.dbk: this call leaves
  // none, the one after it does.
  Invoices.OptimizeTable("CustomerID", false);
  EXPECT_FALSE(progress.empty());
  EXPECT_FALSE(std::filesystem::exists(Folder.File("invoice.dbk")));
  Invoices.OptimizeTable("", true);
  EXPECT_TRUE(std::filesystem::exists(Folder.File("invoice.dbk")));
  EXPECT_EQ(Invoices.GetDatabase(), nullptr);

  // After a repair and two optimizations the four invoices are still there and in the expected
  // order.
  Invoices.Open();
  EXPECT_EQ(Column(Invoices, "InvoiceID"), (std::vector<std::int32_t>{10, 11, 12, 13}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

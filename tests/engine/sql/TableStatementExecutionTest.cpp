// Table, index and transaction statements run end to end: parsed and
// prepared from their text, then executed on a scratch database. The IF
// [NOT] EXISTS forms that find nothing to do leave every file byte for byte
// as it was; without IF the cursor's own error passes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TextIndex.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/TableStatementExecution.h"
#include "engine/sql/TransactionExecution.h"
#include "engine/storage/DataHeader.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Every file of a folder with the size and a digest of its bytes; the
// engine's lock file, which registers sessions, is no table's.
using TFolderImage = std::map<std::string, std::pair<std::size_t, std::size_t>>;

TFolderImage ReadFolder(const std::filesystem::path &folder) {
  TFolderImage image;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() == "tarn.lck") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    image[entry.path().filename().string()] = {content.size(), std::hash<std::string>{}(content)};
  }
  return image;
}

class TableStatementExecutionTest : public ::testing::Test {
 public:
  TableStatementExecutionTest() {
    // Items: ItemID Integer, Name String(20), Price Float; a secondary
    // index ByName on Name.
    Db.CreateTable("items",
                   {MakeField(0, "ItemID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                    MakeField(0, "Price", dt::Float, 0, 0)},
                   {MakeIndex("ByName", {2}, false)});
  }

  // Prepares and executes the statement, set up first by setUp when
  // given; its rows affected.
  std::int32_t Run(const std::string &text, const std::function<void(TQueryStatement &)> &setUp = {}) {
    auto statement = Db.NewStatement();
    if (setUp) setUp(*statement);
    statement->Prepare(text, 1, 1);
    TDataQuery &root = *statement->RootQuery;
    if (root.StatementKind >= sk::StartTransaction) {
      TTransactionExecution(root).Execute();
    } else {
      TTableStatementExecution(root).Execute();
    }
    return root.RowsAffected;
  }

  void AddItem(const std::string &table, std::int32_t id, const char *name, double price) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.InitRecord(record);
    cursor.SetFieldValue(1, record, false, false, reinterpret_cast<const std::uint8_t *>(&id));
    std::vector<std::uint8_t> text(21, 0);
    if (name != nullptr) std::memcpy(text.data(), name, std::strlen(name));
    cursor.SetFieldValue(2, record, name == nullptr, false, text.data());
    cursor.SetFieldValue(3, record, false, false, reinterpret_cast<const std::uint8_t *>(&price));
    cursor.AppendRecord(record.data());
  }

  // Every record of the table in primary order, one line each: the values
  // of ItemID, Name and Price, "null" for a null value.
  std::vector<std::string> Rows(const std::string &table) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row;
      std::uint8_t value[32] = {};
      std::int32_t id = 0;
      double price = 0;
      // GetFieldValue answers whether the value is null.
      row += !cursor.GetFieldValue(1, record, value) ? (std::memcpy(&id, value, 4), std::to_string(id)) : "null";
      std::memset(value, 0, sizeof value);
      row += "|";
      row += !cursor.GetFieldValue(2, record, value) ? std::string(reinterpret_cast<const char *>(value)) : "null";
      row += "|";
      row += !cursor.GetFieldValue(3, record, value) ? (std::memcpy(&price, value, 8), std::to_string(price)) : "null";
      rows.push_back(row);
    }
    return rows;
  }

  bool Exists(const std::string &table) { return Db.Directory->TableExists(table, false, false); }

  TSqlTestDatabase Db;
};

TEST_F(TableStatementExecutionTest, NothingToDoChangesNoFileAndRaisesNothing) {
  AddItem("items", 1, "Cream", 9.5);
  const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS items (a INTEGER)",
      "CREATE TABLE IF NOT EXISTS ITEMS (a INTEGER)",
      "DROP TABLE IF EXISTS absent",
      "ALTER TABLE IF EXISTS absent ADD d INTEGER",
      "EMPTY TABLE IF EXISTS absent",
      "OPTIMIZE TABLE IF EXISTS absent",
      "VERIFY TABLE IF EXISTS absent",
      "REPAIR TABLE IF EXISTS absent",
      "UPGRADE TABLE IF EXISTS absent",
      "RENAME TABLE IF EXISTS absent TO other",
      "EXPORT TABLE IF EXISTS absent TO [" + (Db.Folder.Path() / "out.txt").string() + "]",
      "IMPORT TABLE IF EXISTS absent FROM [" + (Db.Folder.Path() / "in.txt").string() + "]",
      // The default primary index is no index of the table's own.
      "DROP INDEX IF EXISTS items.PRIMARY",
      "DROP INDEX IF EXISTS items.primary",
      "DROP INDEX IF EXISTS items.NoSuchIndex",
      // Index names compare without regard to case.
      "CREATE INDEX IF NOT EXISTS byname ON items (Price)",
      "CREATE INDEX IF NOT EXISTS BYNAME ON items (ItemID)",
  };
  for (const std::string &text : statements) {
    SCOPED_TRACE(text);
    const TFolderImage before = ReadFolder(Db.Folder.Path());
    EXPECT_EQ(MessageOf([&] { Run(text); }), "");
    EXPECT_EQ(ReadFolder(Db.Folder.Path()), before);
  }
  EXPECT_EQ(Rows("items"), std::vector<std::string>{"1|Cream|9.500000"});
}

TEST_F(TableStatementExecutionTest, WithoutIfTheCursorsErrorPassesOn) {
  AddItem("items", 1, "Cream", 9.5);
  const struct {
    std::string Text;
    TEngineErrorCode Code;
  } cases[] = {
      {"CREATE TABLE items (a INTEGER)", err::TableExists},
      {"DROP TABLE absent", err::FileNotFound},
      {"EMPTY TABLE absent", err::FileNotFound},
      {"RENAME TABLE absent TO other", err::FileNotFound},
      {"DROP INDEX items.NoSuchIndex", err::InvalidIndexName},
      {"CREATE INDEX byname ON items (Price)", err::IndexExists},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ErrorCodeOf([&] { Run(c.Text); }), c.Code);
    EXPECT_TRUE(Exists("items"));
  }
  EXPECT_EQ(Rows("items"), std::vector<std::string>{"1|Cream|9.500000"});
}

TEST_F(TableStatementExecutionTest, EmptyTableReportsTheEarlierCount) {
  for (std::int32_t id = 1; id <= 3; ++id) AddItem("items", id, "Soap", id);
  EXPECT_EQ(Run("EMPTY TABLE items"), 3);
  EXPECT_TRUE(Rows("items").empty());
  EXPECT_EQ(Run("EMPTY TABLE items"), 0);
  // The cursor the statement opened is closed again: the table can be dropped.
  Run("DROP TABLE items");
  EXPECT_FALSE(Exists("items"));
}

TEST_F(TableStatementExecutionTest, ExportThenImportRoundTrips) {
  AddItem("items", 1, "Rose cream", 12.25);
  AddItem("items", 2, nullptr, 0.5);
  AddItem("items", 3, "Lip, gloss", -3);
  const std::string file = (Db.Folder.Path() / "items.txt").string();
  EXPECT_EQ(Run("EXPORT TABLE items TO [" + file + "] DELIMITER #9 WITH HEADERS"), 3);
  std::ifstream in(file, std::ios::binary);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "ItemID\tName\tPrice\r");

  Run("CREATE TABLE copy (ItemID INTEGER, Name VARCHAR(20), Price FLOAT)");
  EXPECT_EQ(Run("IMPORT TABLE copy FROM [" + file + "] DELIMITER #9 WITH HEADERS"), 3);
  EXPECT_EQ(Rows("copy"), Rows("items"));

  // A column list transfers those columns in its order; a name the table
  // lacks is the cursor's field-name error.
  EXPECT_EQ(Run("EXPORT TABLE items TO [" + file + "] COLUMNS (Price, ItemID)"), 3);
  Run("EMPTY TABLE copy");
  EXPECT_EQ(Run("IMPORT TABLE copy FROM [" + file + "] COLUMNS (Price, ItemID)"), 3);
  EXPECT_EQ(Rows("copy"), (std::vector<std::string>{"1|null|12.250000", "2|null|0.500000", "3|null|-3.000000"}));
  EXPECT_EQ(ErrorCodeOf([&] { Run("EXPORT TABLE items TO [" + file + "] COLUMNS (Price, Colour)"); }),
            err::InvalidFieldName);
  // A name may repeat, but no more columns than a table can have fields.
  std::string columns = "ItemID";
  for (int n = 1; n < 1024; ++n) columns += ", ItemID";
  EXPECT_EQ(Run("EXPORT TABLE items TO [" + file + "] COLUMNS (" + columns + ")"), 3);
  EXPECT_EQ(ErrorCodeOf([&] { Run("EXPORT TABLE items TO [" + file + "] COLUMNS (" + columns + ", Price)"); }),
            err::FieldLimits);
}

TEST_F(TableStatementExecutionTest, TablesAreMadeAlteredRenamedAndDropped) {
  Run("CREATE TABLE stock (Code VARCHAR(8), Qty INTEGER, PRIMARY KEY (Code) "
      "DESCRIPTION 'Stock')");
  ASSERT_TRUE(Exists("stock"));
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("stock");
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldCount(), 2);
  EXPECT_FALSE(cursor.HasRecordIDPrimaryIndex());
  cursor.Close();
  EXPECT_EQ(cursor.GetTableDescription(), "Stock");

  Run("ALTER TABLE stock ADD Shelf INTEGER");
  cursor.Open();
  ASSERT_EQ(cursor.GetFieldCount(), 3);
  EXPECT_EQ(cursor.GetFieldDesc(3).FieldName, "Shelf");
  cursor.Close();

  Run("RENAME TABLE stock TO store");
  EXPECT_FALSE(Exists("stock"));
  EXPECT_TRUE(Exists("store"));
  Run("DROP TABLE store");
  EXPECT_FALSE(Exists("store"));
}

TEST_F(TableStatementExecutionTest, IndexesAreAddedAndDropped) {
  AddItem("items", 1, "A", 1);
  AddItem("items", 2, "B", 1);
  Run("CREATE INDEX ByPrice ON items (Price)");
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("items");
  cursor.Open();
  EXPECT_TRUE(cursor.IndexExists("ByPrice"));
  cursor.Close();
  // Two records share a price: a unique index cannot be built and nothing is
  // lost.
  EXPECT_EQ(ErrorCodeOf([&] { Run("CREATE UNIQUE INDEX OnePrice ON items (Price)"); }), err::DuplicateKey);
  EXPECT_EQ(Rows("items").size(), 2u);

  Run("DROP INDEX items.byprice");
  cursor.Open();
  EXPECT_FALSE(cursor.IndexExists("ByPrice"));
  EXPECT_FALSE(cursor.IndexExists("OnePrice"));
  cursor.Close();

  // PRIMARY names a primary key of the table's own; dropping it gives the
  // table its RecordID index back.
  // A UNIQUE column written before the PRIMARY KEY makes a primary index
  // that carries the column's name.
  for (const char* table : {"CREATE TABLE keyed (Code INTEGER, PRIMARY KEY (Code))",
                                   "CREATE TABLE keyed (Code INTEGER UNIQUE, Qty INTEGER, PRIMARY KEY (Qty))"}) {
    SCOPED_TRACE(table);
    Run(table);
    Run("DROP INDEX IF EXISTS keyed.PRIMARY");
    cursor.SetTableName("keyed");
    cursor.Open();
    EXPECT_TRUE(cursor.HasRecordIDPrimaryIndex());
    cursor.Close();
    Run("DROP TABLE keyed");
  }
}

// Every table option CREATE TABLE names reaches the new table; ALTER
// TABLE keeps those it does not name.
TEST_F(TableStatementExecutionTest, CreateTableGivesTheTableItsOptions) {
  Run("CREATE TABLE notes (a INTEGER, b MEMO TEXT INDEX (b) STOP WORDS 'the an' SPACE CHARS '-' INCLUDE CHARS '_' "
      "DESCRIPTION 'Notes' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 ENCRYPTED WITH 'pw' USER MINOR VERSION 3 "
      "USER MAJOR VERSION 2 LAST AUTOINC 100)");
  Db.Session->AddPassword("pw");
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("notes");
  std::string password;
  const TDataHeader header = cursor.ReadTableHeader(&password);
  EXPECT_EQ(header.Description, "Notes");
  EXPECT_EQ(header.IndexPageSize, 8192);
  EXPECT_EQ(header.BlobBlockSize, 1024);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(header.UserMajorVersion, 2);
  EXPECT_EQ(header.UserMinorVersion, 3);
  EXPECT_EQ(header.LastAutoIncValue, 100);
  cursor.Open();
  ASSERT_TRUE(cursor.HasTextIndex());
  EXPECT_TRUE(cursor.IsTextIndexField(2));
  const TTextIndexParams &text = cursor.GetTextIndexParams();
  EXPECT_EQ(text.GetStopWords().Count(), 2);
  EXPECT_GE(text.GetStopWords().IndexOf("the"), 0);
  EXPECT_TRUE(text.GetSpaceChars().Contains('-'));
  EXPECT_TRUE(text.GetIncludeChars().Contains('_'));
  cursor.Close();

  // An alteration that names no text-index parameter keeps the table's own.
  Run("ALTER TABLE notes DESCRIPTION 'Changed'");
  EXPECT_EQ(cursor.ReadTableHeader().Description, "Changed");
  cursor.Open();
  EXPECT_EQ(cursor.GetTextIndexParams().GetStopWords().Count(), 2);
  EXPECT_TRUE(cursor.GetTextIndexParams().GetSpaceChars().Contains('-'));
}

// The statement's callbacks are the ones the cursor's operations report
// through: progress for OPTIMIZE and EXPORT, steps and log lines for VERIFY,
// REPAIR and UPGRADE.
TEST_F(TableStatementExecutionTest, CursorEventsReachTheStatementsCallbacks) {
  for (std::int32_t id = 1; id <= 4; ++id) AddItem("items", id, "Soap", id);
  struct TSeen {
    std::vector<std::uint16_t> Progress;
    std::vector<std::string> Steps;
    std::vector<std::string> Log;
  };
  const auto listen = [](TSeen &seen) {
    return [&seen](TQueryStatement &statement) {
      statement.SetProgressCallback(
          &seen, [](void *data, std::uint16_t percent) { static_cast<TSeen *>(data)->Progress.push_back(percent); });
      statement.SetStepProgressCallback(&seen, [](void *data, const std::string &step, std::uint16_t) {
        static_cast<TSeen *>(data)->Steps.push_back(step);
      });
      statement.SetLogCallback(
          &seen, [](void *data, const std::string &text) { static_cast<TSeen *>(data)->Log.push_back(text); });
    };
  };

  const struct {
    std::string Text;
    std::int32_t RowsAffected;
    bool Progress;  // progress reported, ending at 100
    bool StepsAndLog;
  } cases[] = {
      {"OPTIMIZE TABLE items ON ByName NOBACKUP", 4, true, false},
      {"EXPORT TABLE items TO [" + (Db.Folder.Path() / "items.txt").string() + "]", 4, true, false},
      {"VERIFY TABLE items", 0, false, true},
      {"REPAIR TABLE items FORCEINDEXREBUILD", 0, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    TSeen seen;
    EXPECT_EQ(Run(c.Text, listen(seen)), c.RowsAffected);
    EXPECT_EQ(!seen.Progress.empty(), c.Progress);
    if (!seen.Progress.empty()) {
      EXPECT_EQ(seen.Progress.back(), 100);
    }
    EXPECT_EQ(!seen.Steps.empty(), c.StepsAndLog);
    EXPECT_EQ(!seen.Log.empty(), c.StepsAndLog);
  }
  // A table of the current version only gets a log line.
  TSeen upgraded;
  Run("UPGRADE TABLE items", listen(upgraded));
  EXPECT_FALSE(upgraded.Log.empty());
  EXPECT_EQ(Rows("items").size(), 4u);
}

// Only EXPORT and IMPORT without EXCLUSIVE share the table with its other
// users; the rest need it alone and leave it as it was when they cannot.
TEST_F(TableStatementExecutionTest, StatementsThatNeedTheTableAloneWaitForNoOtherUser) {
  AddItem("items", 1, "Cream", 9.5);
  TDataCursor other(*Db.Directory);
  other.SetTableName("items");
  other.Open();
  const std::string file = "[" + (Db.Folder.Path() / "items.txt").string() + "]";
  EXPECT_EQ(Run("EXPORT TABLE items TO " + file), 1);
  EXPECT_EQ(Run("IMPORT TABLE items FROM " + file), 1);
  for (const std::string &text : std::vector<std::string>{
           "EMPTY TABLE items", "EXPORT TABLE items EXCLUSIVE TO " + file, "CREATE INDEX ByPrice ON items (Price)",
           "DROP INDEX items.ByName", "OPTIMIZE TABLE items", "DROP TABLE items"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(ErrorCodeOf([&] { Run(text); }), 0);
  }
  other.Close();
  EXPECT_EQ(Rows("items"), (std::vector<std::string>{"1|Cream|9.500000", "1|Cream|9.500000"}));
  EXPECT_EQ(Run("EMPTY TABLE items"), 2);
}

// ---- Transactions
// --------------------------------------------------------------------------

TEST_F(TableStatementExecutionTest, TransactionStatementsRefuseWhatCannotBe) {
  const std::string database = Db.Directory->GetDisplayName();
  const std::string noTransaction =
      "Tarn Engine Error # 11950 SQL execution "
      "error - No transaction in progress for " +
      database + " database";
  EXPECT_EQ(MessageOf([&] { Run("COMMIT"); }).substr(0, noTransaction.size()), noTransaction);
  EXPECT_EQ(MessageOf([&] { Run("ROLLBACK"); }).substr(0, noTransaction.size()), noTransaction);
  Run("START TRANSACTION");
  EXPECT_TRUE(Db.Directory->InTransaction());
  const std::string already =
      "Tarn Engine Error # 11950 SQL execution error - "
      "Transaction already in progress for " +
      database + " database";
  EXPECT_EQ(MessageOf([&] { Run("START TRANSACTION"); }).substr(0, already.size()), already);
  // The refused start left the first transaction running.
  EXPECT_TRUE(Db.Directory->InTransaction());
  Run("COMMIT");
  EXPECT_FALSE(Db.Directory->InTransaction());
}

TEST_F(TableStatementExecutionTest, RollbackUndoesAndCommitKeeps) {
  AddItem("items", 1, "Kept", 1);
  Run("START TRANSACTION");
  AddItem("items", 2, "Undone", 2);
  Run("ROLLBACK");
  EXPECT_FALSE(Db.Directory->InTransaction());
  EXPECT_EQ(Rows("items"), std::vector<std::string>{"1|Kept|1.000000"});

  Run("START TRANSACTION");
  AddItem("items", 3, "Committed", 3);
  Run("COMMIT FLUSH");
  EXPECT_FALSE(Db.Directory->InTransaction());
  EXPECT_EQ(Rows("items"), (std::vector<std::string>{"1|Kept|1.000000", "3|Committed|3.000000"}));
}

TEST_F(TableStatementExecutionTest, StartTransactionWithTablesRestrictsIt) {
  Db.CreateOrders();
  Run("START TRANSACTION WITH items");
  EXPECT_TRUE(Db.Directory->IsRestricted());
  AddItem("items", 1, "Undone", 1);
  Run("ROLLBACK");
  EXPECT_TRUE(Rows("items").empty());
  Run("START TRANSACTION");
  EXPECT_FALSE(Db.Directory->IsRestricted());
  Run("ROLLBACK");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

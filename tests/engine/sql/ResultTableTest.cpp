// The table a canned SELECT result is written into: its fields with their
// hidden helpers, its indexes, where it lives and how long, INTO tables,
// encrypted results and the limit on fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/sql/ResultTable.h"
#include "engine/storage/DataEngine.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/ResultFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

class ResultTableTest : public TResultFixture {
 protected:
  // The result cursor's part of the dump of a canned result.
  std::string ResultLines(const std::string& sql) {
    try {
      Prepare(sql, false);
    } catch (const ETarnEngineError& e) {
      return e.what();
    }
    const std::string dump = DumpQuery(Root());
    const std::size_t start = dump.find("result cursor\n");
    if (start == std::string::npos) return dump;
    // Its lines are indented under it; a nested block's dump follows.
    std::size_t end = dump.find('\n', start) + 1;
    while (end < dump.size() && dump.compare(end, 2, "  ") == 0) end = dump.find('\n', end) + 1;
    return dump.substr(start, end - start);
  }
};

struct TResultCase {
  std::string Sql;
  std::string Lines;
};

TEST_F(ResultTableTest, ColumnsHiddenHelpersAndIndexes) {
  const std::vector<TResultCase> cases = {
      // Ordered as the driver's primary key where the columns show it,
      // always ending in RecordID.
      {"SELECT OrderID, Amount FROM orders",
       "result cursor\n  field 1 OrderID INTEGER\n  field 2 Amount FLOAT\n  index 0 \"\" (-1) unique\n"},
      {"SELECT Amount, RecordID FROM orders",
       "result cursor\n  field 1 Amount FLOAT\n  field 2 RecordID_1 INTEGER\n  index 0 \"\" (2, -1) unique\n"},
      {"SELECT OrderID, Amount FROM orders ORDER BY 2 DESC, OrderID NOCASE",
       "result cursor\n  field 1 OrderID INTEGER\n  field 2 Amount FLOAT\n"
       "  index 0 \"\" (2 desc, 1, -1) unique nocase\n"},
      {"SELECT OrderID, Amount FROM orders ORDER BY 2 DESC, 1 DESC",
       "result cursor\n  field 1 OrderID INTEGER\n  field 2 Amount FLOAT\n"
       "  index 0 \"\" (2 desc, 1 desc, -1) unique descending\n"},
      {"SELECT DISTINCT CustomerID FROM orders",
       "result cursor\n  field 1 CustomerID INTEGER\n  index 0 \"\" (-1) unique\n  index 1 \"Distinct\" (-2)\n"},
      // Grouping: the groups order the result unless ORDER BY does.
      {"SELECT CustomerID, SUM(Amount) + 1 AS Plus FROM orders GROUP BY CustomerID",
       "result cursor\n  field 1 CustomerID INTEGER\n  field 2 Plus FLOAT\n  field 3 Sum Of Amount FLOAT hidden\n"
       "  index 0 \"\" (1, -1) unique\n  index 1 \"GroupBy\" (1)\n"},
      {"SELECT CustomerID, COUNT(*) FROM orders GROUP BY CustomerID ORDER BY 2 DESC",
       "result cursor\n  field 1 CustomerID INTEGER\n  field 2 Count Of * INTEGER\n"
       "  index 0 \"\" (2 desc, -1) unique descending\n  index 1 \"GroupBy\" (1)\n"},
      // AVG and STDDEV carry their running count and sum in hidden
      // columns, in the order of their columns.
      {"SELECT STDDEV(Amount), CustomerID, AVG(Amount) FROM orders GROUP BY CustomerID",
       "result cursor\n  field 1 StdDev Of Amount FLOAT\n  field 2 CustomerID INTEGER\n"
       "  field 3 Average Of Amount FLOAT\n  field 4 Sys__StdDev__Count4 INTEGER hidden\n"
       "  field 5 Sys__StdDev__Sum5 FLOAT hidden\n  field 6 Sys__Avg__Count6 INTEGER hidden\n"
       "  index 0 \"\" (2, -1) unique\n  index 1 \"GroupBy\" (2)\n"},
      // One grouped row: nothing to order by.
      {"SELECT AVG(Amount) FROM orders",
       "result cursor\n  field 1 Average Of Amount FLOAT\n  field 2 Sys__Avg__Count2 INTEGER hidden\n"
       "  index 0 \"\" (-1) unique\n"},
      {"SELECT CustomerID FROM customer INTERSECT SELECT CustomerID FROM orders",
       "result cursor\n  field 1 CustomerID INTEGER\n  field 2 Sys__Intersect__Mark2 BOOLEAN hidden\n"
       "  index 0 \"\" (-1) unique\n"},
      {"SELECT CustomerID FROM customer UNION ALL SELECT CustomerID FROM orders",
       "result cursor\n  field 1 CustomerID INTEGER\n  index 0 \"\" (-1) unique\n"},
      {"SELECT @@IDENTITY", "result cursor\n  field 1 Identity INTEGER\n  index 0 \"\" (-1) unique\n"},
  };
  for (const TResultCase& c : cases) EXPECT_EQ(ResultLines(c.Sql), c.Lines) << c.Sql;
}

TEST_F(ResultTableTest, HiddenHelpersAreKnownToTheirColumns) {
  Prepare("SELECT STDDEV(Amount), AVG(Amount), SUM(Amount) FROM orders", false);
  EXPECT_EQ(Root().ResultFields[0]->CountFieldNumber, 4);
  EXPECT_EQ(Root().ResultFields[0]->SumFieldNumber, 5);
  EXPECT_EQ(Root().ResultFields[1]->CountFieldNumber, 6);
  EXPECT_EQ(Root().ResultFields[1]->SumFieldNumber, 0);
  EXPECT_EQ(Root().ResultFields[2]->CountFieldNumber, 0);
}

TEST_F(ResultTableTest, TableColumnsKeepTheirTypeAndComputedOnesTakeTheirs) {
  Prepare("SELECT Name, City + '!' AS Loud, Notes, CustomerID * 2 AS Twice FROM customer", false);
  const TDataCursor& cursor = *Root().GetResultCursor();
  ASSERT_EQ(cursor.GetFieldCount(), 4);
  const TFieldDescriptor& name = cursor.GetFieldDesc(1);
  EXPECT_EQ(name.DataType, dt::String);
  EXPECT_EQ(name.Size, 30);
  EXPECT_EQ(cursor.GetFieldDesc(2).FieldName, "Loud");
  EXPECT_EQ(cursor.GetFieldDesc(2).DataType, dt::String);
  EXPECT_EQ(cursor.GetFieldDesc(2).Size, Root().ResultFields[1]->Size - 1);
  EXPECT_EQ(cursor.GetFieldDesc(3).DataType, dt::Blob);
  EXPECT_EQ(cursor.GetFieldDesc(3).SubType, st::Memo);
  EXPECT_EQ(cursor.GetFieldDesc(4).DataType, dt::Integer);
  // Every source table has its row buffer.
  EXPECT_EQ(Root().SourceTables[0]->RecordBufferSize, Root().SourceTables[0]->Cursor->GetRecordSize());
}

// The files of the private folder that hold any byte: a result table the
// session keeps for its next result holds none.
std::set<std::string> FilesWithBytesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : FilesIn(folder)) {
    if (std::filesystem::file_size(folder / name) > 0) names.insert(name);
  }
  return names;
}

TEST_F(ResultTableTest, ATemporaryResultLivesInThePrivateFolderUntilItsSessionGoes) {
  const auto databaseFiles = FilesIn(Db.Folder.Path());
  Prepare("SELECT CustomerID, Amount FROM orders ORDER BY Amount", false);
  const TDataCursor& cursor = *Root().GetResultCursor();
  EXPECT_EQ(cursor.GetDisplayName(), "query (" + cursor.GetTableName() + ")");
  EXPECT_TRUE(cursor.IsExclusive());
  EXPECT_FALSE(FilesIn(Private.Path()).empty());
  Statement.reset();
  // Kept empty for the next result; gone when the session lets go of it
  // (as its folders close).
  EXPECT_EQ(FilesWithBytesIn(Private.Path()), std::set<std::string>{});
  EXPECT_EQ(Db.Session->TempTables().Count(), 1u);
  Db.Session->TempTables().Clear();
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});
  EXPECT_EQ(FilesIn(Db.Folder.Path()), databaseFiles);
}

TEST_F(ResultTableTest, NoResultFileOutlivesAFailedPreparation) {
  const auto databaseFiles = FilesIn(Db.Folder.Path());
  // The result table exists when a later step fails ...
  EXPECT_EQ(ErrorCodeOf([&] { Prepare("SELECT CustomerID, LASTAUTOINC('nosuch') AS n FROM orders", false); }),
            err::FileNotFound);
  Statement.reset();
  // (kept empty for the next result, as after any statement)
  EXPECT_EQ(FilesWithBytesIn(Private.Path()), std::set<std::string>{});
  EXPECT_LE(FilesIn(Private.Path()).size(), 2u);
  // ... or its own creation fails: AVG columns' helpers pass 1,024 fields.
  std::string items = "AVG(Amount)";
  for (int i = 1; i < 600; ++i) items += ", AVG(Amount)";
  EXPECT_EQ(ErrorCodeOf([&] { Prepare("SELECT " + items + " FROM orders", false); }), err::FieldLimits);
  Statement.reset();
  // The kept table that could not be made the result went with its files.
  EXPECT_EQ(Db.Session->TempTables().Count(), 0u);
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});
  EXPECT_EQ(FilesIn(Db.Folder.Path()), databaseFiles);
}

TEST(ResultTableInDatabaseTest, TheEngineMayKeepTemporaryResultsInTheDatabase) {
  belvane::testing::TempDir folder;
  belvane::testing::TempDir privateFolder;
  TDataEngine engine;
  engine.SetCreateTempTablesInDatabase(true);
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  session.SetPrivateDir(privateFolder.Path().string());
  TDataDirectory& directory = session.OpenDataDirectory("Shop", folder.Path().string(), false, false);
  TTableStructure structure;
  structure.Fields = {MakeField(1, "a", dt::Integer, 0, 0)};
  CreateTableFiles(directory, "t", {}, structure, {}, {});
  const auto before = FilesIn(folder.Path());
  {
    TQueryStatement statement(directory);
    TStatementParser::ParseStatementText(statement, "SELECT a FROM t ORDER BY a", 1, 1);
    TQueryPreparer(*statement.RootQuery).Prepare();
    EXPECT_EQ(statement.RootQuery->GetResultDirectory(), &directory);
    EXPECT_GT(FilesIn(folder.Path()).size(), before.size());
  }
  EXPECT_EQ(FilesIn(folder.Path()), before);
  // A result table that cannot be made leaves nothing in the database
  // either, though the database stays open.
  std::string items = "AVG(a)";
  for (int i = 1; i < 600; ++i) items += ", AVG(a)";
  {
    TQueryStatement statement(directory);
    TStatementParser::ParseStatementText(statement, "SELECT " + items + " FROM t", 1, 1);
    EXPECT_EQ(ErrorCodeOf([&] { TQueryPreparer(*statement.RootQuery).Prepare(); }), err::FieldLimits);
  }
  EXPECT_EQ(FilesIn(folder.Path()), before);
  EXPECT_EQ(FilesIn(privateFolder.Path()), std::set<std::string>{});
}

TEST_F(ResultTableTest, IntoMakesANewTableAndNeverReplacesOne) {
  Prepare("SELECT CustomerID, Amount INTO kept FROM orders");
  EXPECT_FALSE(Root().ResultIsLive);
  EXPECT_EQ(Root().GetResultCursor()->GetDisplayName(), "kept");
  Statement.reset();
  EXPECT_TRUE(Db.Directory->TableExists("kept", false, false));
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});
  EXPECT_EQ(Db.Session->TempTables().Count(), 0u);

  const std::filesystem::path orders = Db.Folder.Path() / "orders.dat";
  const auto size = std::filesystem::file_size(orders);
  try {
    Prepare("SELECT CustomerID INTO orders FROM customer");
    ADD_FAILURE() << "an existing table was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::TableExists);
    EXPECT_NE(std::string(e.what()).find("The table 'orders' already exists"), std::string::npos) << e.what();
  }
  Statement.reset();
  EXPECT_EQ(std::filesystem::file_size(orders), size);
  TDataCursor check(*Db.Directory);
  check.SetTableName("orders");
  check.Open();
  EXPECT_EQ(check.GetFieldCount(), 3);
}

TEST_F(ResultTableTest, AnEncryptedResultHoldsItsPasswordOnlyWhileItIsMade) {
  Prepare("SELECT CustomerID, Amount FROM orders ENCRYPTED WITH 'secret'", false);
  EXPECT_TRUE(Root().GetResultCursor()->IsOpen());
  EXPECT_TRUE(Root().GetResultCursor()->GetTable().IsEncrypted());
  EXPECT_FALSE(Db.Session->PasswordExists("secret"));
  // An enciphered result is not kept: its files go with it.
  Statement.reset();
  EXPECT_EQ(Db.Session->TempTables().Count(), 0u);
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});

  // Also when the table cannot be made.
  EXPECT_EQ(ErrorCodeOf([&] { Prepare("SELECT CustomerID INTO orders FROM customer ENCRYPTED WITH 'secret'"); }),
            err::TableExists);
  EXPECT_FALSE(Db.Session->PasswordExists("secret"));

  // A password the session held already stays.
  Db.Session->AddPassword("secret");
  Prepare("SELECT CustomerID FROM orders ENCRYPTED WITH 'secret'", false);
  EXPECT_TRUE(Db.Session->PasswordExists("secret"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

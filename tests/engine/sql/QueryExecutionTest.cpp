// Statements run through TQueryStatement::Prepare and Execute: the plan
// text each writes byte for byte on a pinned tick counter, rows affected,
// the transaction refusals, a statement whose preparation failed, the
// "Tables Involved" report and the check of LASTAUTOINC's tables, and the
// second type check once parameter values are bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryExecution.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

const std::string kEquals(80, '=');

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
  return text;
}

// The header of a statement of its own, as one text joined by CR LF.
std::string PlanHeader(const std::string& text) {
  return JoinLines({kEquals, "SQL statement (Executed with 4.24 Build 1)", kEquals, "", text, ""});
}

// The whole plan of a statement of its own that writes nothing between its
// header and its footer.
std::string FramedPlan(const std::string& text, std::int32_t rows, const std::string& seconds) {
  return PlanHeader(text) + "\r\n" +
         JoinLines({kEquals, ">>>>> " + std::to_string(rows) + " rows affected in " + seconds + " seconds", kEquals});
}

class QueryExecutionTest : public ::testing::Test {
 protected:
  QueryExecutionTest() {
    // Items: ItemID Integer, Name String(20), Price Float.
    Db.CreateTable("items", {MakeField(0, "ItemID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                             MakeField(0, "Price", dt::Float, 0, 0)});
    Db.CreateOrders();
    for (std::int32_t id = 1; id <= 3; ++id) AddItem(id);
  }

  void AddItem(std::int32_t id) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("items");
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.InitRecord(record);
    cursor.SetFieldValue(1, record, false, false, reinterpret_cast<const std::uint8_t*>(&id));
    cursor.AppendRecord(record.data());
  }

  std::unique_ptr<TQueryStatement> Prepared(const std::string& text) {
    auto statement = Db.NewStatement();
    statement->Prepare(text, 1, 1);
    return statement;
  }

  // Executes without values, the tick counter reading 1,000 and then 2,234.
  static TQueryStatement::TExecutionOutcome Execute(TQueryStatement& statement, bool plan = true) {
    std::vector<std::uint32_t> readings{1000, 2234};
    std::size_t next = 0;
    statement.SetTickSource([&readings, &next] { return readings.at(next++ % readings.size()); });
    struct TRestore {
      TQueryStatement& Statement;
      ~TRestore() { Statement.SetTickSource({}); }
    } restore{statement};
    return statement.Execute({}, plan);
  }

  TSqlTestDatabase Db;
};

TEST_F(QueryExecutionTest, TableAndTransactionStatementsWriteTheirHeaderAndFooter) {
  struct TCase {
    std::string Text;
    // The text as the plan shows it.
    std::string Shown;
    std::int32_t Rows;
  };
  // In order: each runs on what the ones before left.
  const std::vector<TCase> cases{
      {"EMPTY TABLE items   ", "EMPTY TABLE items", 3},
      {"CREATE TABLE extra (A INTEGER)", "CREATE TABLE extra (A INTEGER)", 0},
      {"START TRANSACTION", "START TRANSACTION", 0},
      {"COMMIT", "COMMIT", 0},
      {"DROP TABLE extra", "DROP TABLE extra", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    const TQueryStatement::TExecutionOutcome outcome = Execute(*statement);
    EXPECT_EQ(outcome.PlanText, FramedPlan(c.Shown, c.Rows, "1.234"));
    EXPECT_EQ(outcome.ResultCursor, nullptr);
    EXPECT_EQ(statement->RowsAffected, c.Rows);
    EXPECT_DOUBLE_EQ(statement->ExecutionTime, 1.234);
  }
  EXPECT_FALSE(Db.Directory->InTransaction());
}

TEST_F(QueryExecutionTest, EveryExecutionWritesItsOwnPlanAndCounts) {
  auto statement = Prepared("EMPTY TABLE items");
  EXPECT_EQ(Execute(*statement).PlanText, FramedPlan("EMPTY TABLE items", 3, "1.234"));
  // The second run finds the table empty; its plan replaces the first.
  EXPECT_EQ(Execute(*statement).PlanText, FramedPlan("EMPTY TABLE items", 0, "1.234"));
  AddItem(7);
  const TQueryStatement::TExecutionOutcome unplanned = Execute(*statement, false);
  EXPECT_EQ(unplanned.PlanText, "");
  EXPECT_TRUE(statement->PlanText.empty());
  EXPECT_EQ(statement->RowsAffected, 1);
}

TEST_F(QueryExecutionTest, TransactionRefusalsAreExecutionErrorsNamingTheDatabase) {
  const std::string database = Db.Directory->GetDisplayName();
  struct TCase {
    std::vector<std::string> Before;
    std::string Text;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {{}, "COMMIT", "No transaction in progress for " + database + " database"},
      {{}, "ROLLBACK", "No transaction in progress for " + database + " database"},
      {{"START TRANSACTION"}, "START TRANSACTION", "Transaction already in progress for " + database + " database"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    for (const std::string& before : c.Before) Execute(*Prepared(before));
    auto statement = Prepared(c.Text);
    try {
      Execute(*statement);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::SqlExecutionError);
      EXPECT_EQ(e.ErrorDatabaseName, database);
      EXPECT_NE(std::string(e.what()).find("SQL execution error - " + c.Message), std::string::npos) << e.what();
    }
    // The plan keeps what was written before the refusal: the header alone.
    EXPECT_EQ(statement->GetPlanText(), PlanHeader(c.Text));
    EXPECT_EQ(statement->PlanText.size(), 6u);
    EXPECT_EQ(statement->RowsAffected, 0);
    EXPECT_EQ(statement->ExecutionTime, 0.0);
  }
  // The refused start left the first transaction running.
  EXPECT_TRUE(Db.Directory->InTransaction());
  Execute(*Prepared("ROLLBACK"));
  EXPECT_FALSE(Db.Directory->InTransaction());
}

TEST_F(QueryExecutionTest, AStatementWhosePrepareFailedRefusesToExecute) {
  for (const std::string text : {"SELECT * FROM nosuch", "EMPTY TABLE", "DROP TABLE items WHERE"}) {
    SCOPED_TRACE(text);
    auto statement = Db.NewStatement();
    EXPECT_NE(ErrorCodeOf([&] { statement->Prepare(text, 1, 1); }), 0);
    try {
      Execute(*statement);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::SqlExecutionError);
      EXPECT_NE(std::string(e.what()).find("Parameters cannot be bound to a statement whose preparation failed"),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(statement->PlanText.empty());
  }
  // Nothing ran: the table still holds its rows.
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("items");
  cursor.Open();
  EXPECT_EQ(cursor.GetTableRecordCount(), 3);
}

TEST_F(QueryExecutionTest, TablesInvolvedListsEachTableAsItIsNow) {
  auto statement = Prepared("SELECT * FROM items I, orders EXCLUSIVE WHERE I.ItemID = orders.OrderID");
  // Written after preparation: the report reads the table as it is now.
  AddItem(4);
  statement->GeneratePlan = true;
  TQueryExecution(*statement->RootQuery).ReportTablesInvolved();
  EXPECT_EQ(statement->PlanText, (std::vector<std::string>{"Tables Involved", "---------------", "",
                                                           "items (I) table opened shared, has 4 rows",
                                                           "orders (orders) table opened exclusive, has 0 rows", ""}));
  statement->PlanText.clear();
  statement->GeneratePlan = false;
  TQueryExecution(*statement->RootQuery).ReportTablesInvolved();
  EXPECT_TRUE(statement->PlanText.empty());
}

TEST_F(QueryExecutionTest, AClosedLastAutoIncTableIsRefused) {
  auto statement = Prepared("SELECT LASTAUTOINC('items') FROM orders");
  TDataQuery& root = *statement->RootQuery;
  ASSERT_EQ(root.FunctionTables.size(), 1u);
  EXPECT_EQ(ErrorCodeOf([&] { TQueryExecution(root).CheckFunctionTables(); }), 0);
  root.FunctionTables[0]->Cursor->Close();
  EXPECT_NE(MessageOf([&] { TQueryExecution(root).CheckFunctionTables(); })
                .find("SQL execution error - Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions"),
            std::string::npos);
}

// Bound values can bring types the markers lacked at preparation: the
// statement checks its conditions and values again before it changes or
// reads a row, and refuses them as a preparation error would.
TEST_F(QueryExecutionTest, BoundValuesAreTypeCheckedAgain) {
  for (const std::string text : {"UPDATE items SET Price = ?", "UPDATE items SET Price = 1 WHERE Name = ?",
                                 "DELETE FROM items WHERE Name = ?", "SELECT * FROM items WHERE Name = ?"}) {
    SCOPED_TRACE(text);
    auto statement = Prepared(text);
    // A boolean fits neither a float column nor a comparison with text.
    TFieldDescriptor descriptor;
    descriptor.DataType = dt::Boolean;
    descriptor.PhysicalSize = GetFixedStoredSize(dt::Boolean);
    std::vector<std::uint8_t> buffer(1 + descriptor.PhysicalSize, 0);
    buffer[0] = 1;
    buffer[1] = 1;
    descriptor.Offset = 0;
    const std::vector<TFieldDescriptor> descriptors{descriptor};
    const auto run = [&] { statement->Execute({.Count = 1, .Descriptors = descriptors, .Buffer = buffer}, false); };
    EXPECT_EQ(ErrorCodeOf(run), err::SqlParseError);
    EXPECT_NE(MessageOf(run).find("expression but instead found ?"), std::string::npos) << MessageOf(run);
  }
}

// A caller with more values than markers binds the first ones; a count of
// 65,536 is as much a count as any other and must not leave the marker
// with the value of the last run.
TEST_F(QueryExecutionTest, EveryValueCountBindsTheMarkers) {
  auto statement = Prepared("UPDATE items SET ItemID = ?");
  ASSERT_EQ(statement->Params.size(), 1u);
  for (const std::int32_t value : {5, 6}) {
    for (const std::uint32_t count : {1u, 65536u}) {
      SCOPED_TRACE(std::to_string(value) + " of " + std::to_string(count));
      std::vector<std::uint8_t> buffer(5, 0);
      buffer[0] = 1;
      WriteI32LE(buffer.data() + 1, value * static_cast<std::int32_t>(count));
      TFieldDescriptor descriptor;
      descriptor.DataType = dt::Integer;
      descriptor.PhysicalSize = 4;
      const std::vector<TFieldDescriptor> descriptors(count, descriptor);
      // Whatever the statement does with the rows, the value is bound first.
      try {
        statement->Execute({.Count = count, .Descriptors = descriptors, .Buffer = buffer}, false);
      } catch (const ETarnEngineError&) {
      }
      EXPECT_EQ(statement->Params[0]->GetIntegerValue(), value * static_cast<std::int32_t>(count));
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// The statement shell: registration with its directory, the parser it
// shares with its blocks, parameter markers, the row limit, callbacks,
// execution errors, and the naming of source tables.
#include <gtest/gtest.h>

#include "engine/base/SafeObject.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Checks a statement, its root block and its source tables by calling them directly and inspecting
// their state, without executing any SQL. Parsed text leaves parameter markers on the statement
// and sub-queries on a block, the row limit passes from the statement to its root block, and
// progress, loss and log events go out to callbacks with their owner. Source tables are built on
// the root block and take their names before Open, because an open table ignores new ones.
TEST(QueryStatementTest, AStatementIsRegisteredWithItsDirectoryUntilFreed) {
  TSqlTestDatabase db;
  TDataDirectory& directory = db.Session->OpenDataDirectory("", db.Folder.Path().string(), false, false);
  // Freed first, it leaves the directory's list: the directory's close
  // frees nothing twice.
  { TQueryStatement statement(directory); }
  // Still registered when its directory goes, it is freed with it.
  auto* orphan = new TQueryStatement(directory);
  // Confirms that the object is registered as valid first, so the final check can only pass
  // because closing freed it.
  ASSERT_TRUE(TSafeObject::IsValid(orphan));
  // Both the directory opened here and the database's own are closed before the check. The test
  // never deletes the orphan itself, since that would free it twice.
  db.Session->CloseDataDirectory(&directory);
  db.Session->CloseDataDirectory(db.Directory);
  EXPECT_FALSE(TSafeObject::IsValid(orphan));
}

TEST(QueryStatementTest, TheParserReportsMarkersAndSubQueriesToTheStatement) {
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  TDataQuery& root = *statement->RootQuery;
  TExpTokenPtr condition = ParseCondition(*statement, root, "a = ? AND b > ?");
  // Markers are collected in reading order. Params holds the tree's own tokens, not copies: the
  // AND's left side is "a = ?", whose right operand is the first marker.
  ASSERT_EQ(statement->Params.size(), 2u);
  EXPECT_EQ(statement->Params[0], condition->Left()->Right());
  EXPECT_EQ(statement->Params[1], condition->Right()->Right());
  statement->ClearParams();
  EXPECT_TRUE(statement->Params.empty());
  EXPECT_EQ(statement->ParamCount, 0);
  // A new block of the statement is empty, a statement's own, unlimited.
  std::unique_ptr<IExprQuery> created = statement->CreateQuery();
  // The parser sees a block only through the IExprQuery interface, so the cast is needed to reach
  // its other fields.
  auto* block = dynamic_cast<TDataQuery*>(created.get());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(&block->GetStatement(), statement.get());
  EXPECT_EQ(block->SubQueryRole, role::Statement);
  EXPECT_EQ(block->MaxRowCount, -1);
  // Moving the pointer hands the block over to the root without changing its address, which is why
  // block can still be compared below.
  root.AddSubQuery(std::move(created));
  ASSERT_EQ(root.SubQueries.size(), 1u);
  EXPECT_EQ(root.SubQueries[0].get(), block);
}

TEST(QueryStatementTest, TheParserKnowsTheEnginesCustomFunctions) {
  TSqlTestDatabase db;
  db.Engine.SetOnLoadFunctions([](std::uint16_t, std::vector<TCustomFunctionDecl>& functions) {
    TCustomFunctionDecl twice;
    twice.SetName("Twice");
    twice.ResultType = dt::Integer;
    twice.AddParam(dt::Integer, st::None);
    functions.push_back(twice);
  });
  // Must precede the parsing, as the parser tells a custom function from other names by the
  // functions loaded in the engine.
  db.Engine.LoadCustomFunctions();
  auto statement = db.NewStatement();
  // Written in capitals although declared as "Twice", so the lookup ignores case.
  TExpTokenPtr call = ParseCondition(*statement, *statement->RootQuery, "TWICE(2)", pp::SelectItem);
  EXPECT_EQ(call->Kind, tk::FunctionName);
  EXPECT_EQ(call->Opcode, op::CustomFunction);
  // A name that is no known function is taken as a column, with no error at this stage.
  TExpTokenPtr column = ParseCondition(*statement, *statement->RootQuery, "Thrice", pp::SelectItem);
  EXPECT_EQ(column->Kind, tk::ColumnName);
}

TEST(QueryStatementTest, TheRowLimitReachesTheRootBlockWhenItChanges) {
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  TDataQuery& root = *statement->RootQuery;
  // The two defaults differ: the statement starts at 0 while its root block starts at -1.
  EXPECT_EQ(statement->GetMaxRowCount(), 0);
  EXPECT_EQ(root.MaxRowCount, -1);
  struct TCase {
    std::int32_t Set;
    std::int32_t Root;
  };
  // Setting the value it already has changes nothing, not even the root.
  for (const TCase& c : {TCase{0, -1}, TCase{5, 5}, TCase{5, 5}, TCase{-1, -1}, TCase{0, 0}}) {
    // The first case sets 0 over 0, so the root keeps its -1. The last case also sets 0, but
    // coming from -1 it is a change, and the root becomes 0.
    statement->SetMaxRowCount(c.Set);
    EXPECT_EQ(statement->GetMaxRowCount(), c.Set);
    EXPECT_EQ(root.MaxRowCount, c.Root) << "after setting " << c.Set;
  }
}

TEST(QueryStatementTest, CallbacksFireWithTheirOwnerOnlyWhileSet) {
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  std::vector<std::string> calls;
  int owner = 0;
  // Tags each call with whether it received the owner pointer it was registered with.
  auto note = [&calls, &owner](void* data, const std::string& what) {
    calls.push_back((data == &owner ? "owner " : "other ") + what);
  };
  bool abort = false;
  bool stop = false;
  bool go = true;
  auto fireAll = [&] {
    statement->DoQueryProgress(10, abort);
    statement->DoProgress(20);
    statement->DoStepProgress("Verifying", 30);
    statement->DoDataLost(TDataLossCause::dlKeyViolation, "ByName", stop, go);
    statement->DoLog("line");
  };
  // With no callbacks set, each Do method returns quietly and records nothing.
  fireAll();
  EXPECT_TRUE(calls.empty());
  statement->SetQueryProgressCallback(&owner, [&](void* data, std::uint16_t percent, bool& stopNow) {
    note(data, "query " + std::to_string(percent));
    // The flag is a reference to the caller's variable, so this is how a callback asks the
    // operation to stop.
    stopNow = true;
  });
  statement->SetProgressCallback(&owner, [&](void* data, std::uint16_t percent) { note(data, "progress " + std::to_string(percent)); });
  statement->SetStepProgressCallback(&owner, [&](void* data, const std::string& step, std::uint16_t percent) {
    note(data, step + " " + std::to_string(percent));
  });
  statement->SetDataLostCallback(&owner, [&](void* data, TDataLossCause cause, const std::string& context, bool& stopAsking,
                                             bool& continueOperation) {
    // The cause is written as its number, and dlKeyViolation appears as 1 in the expected text.
    note(data, "lost " + std::to_string(static_cast<int>(cause)) + " " + context);
    stopAsking = true;
    continueOperation = false;
  });
  statement->SetLogCallback(&owner, [&](void* data, const std::string& text) { note(data, "log " + text); });
  fireAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"owner query 10", "owner progress 20", "owner Verifying 30",
                                             "owner lost 1 ByName", "owner log line"}));
  EXPECT_TRUE(abort);
  EXPECT_TRUE(stop);
  EXPECT_FALSE(go);
  // An empty routine clears its slot, owner and all.
  statement->SetQueryProgressCallback(&owner, {});
  statement->SetProgressCallback(&owner, {});
  statement->SetStepProgressCallback(&owner, {});
  statement->SetDataLostCallback(&owner, {});
  statement->SetLogCallback(&owner, {});
  EXPECT_EQ(statement->GetCallbacks().Log.Owner, nullptr);
  calls.clear();
  // Fires again after clearing, to show that an emptied slot behaves like one that was never set.
  fireAll();
  EXPECT_TRUE(calls.empty());
}

TEST(QueryStatementTest, ExecutionErrorsNameTheDatabase) {
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  try {
    statement->RootQuery->RaiseExecutionError("The table is empty");
    // Reached only if RaiseExecutionError returns instead of throwing.
    FAIL() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::SqlExecutionError);
    EXPECT_EQ(e.ErrorDatabaseName, db.Directory->GetDisplayName());
    // Searches within the message, so any text around this part does not matter.
    EXPECT_NE(std::string(e.what()).find("SQL execution error - The table is empty"), std::string::npos) << e.what();
  }
  EXPECT_EQ(statement->GetProgressStep(), db.Session->GetProgressStep());
  EXPECT_EQ(&statement->RootQuery->GetSession(), db.Session);
  EXPECT_EQ(&statement->RootQuery->GetDirectory(), db.Directory);
}

// SetTableName: the bare name, the database it lives in and the default
// correlation name, for names as written on a folder database and on the
// in-memory database.
TEST(SourceTableTest, TheNameAsWrittenGivesTableAndDatabase) {
  struct TCase {
    TSqlTestDatabase::TPlace Place;
    std::string Written;
    std::string TableName;
    std::string DatabaseName;  // "<own>": the statement's own directory
  };
  using P = TSqlTestDatabase::TPlace;
  // Only the .dat extension is dropped; "t.txt" stays whole. Backslashes become slashes, a doubled
  // slash before the name collapses, and "/t" keeps "/" as its database. "memory" in any of these
  // spellings becomes "Memory", and a path written on the in-memory database still leads to its
  // folder.
  const TCase cases[] = {
      {P::Folder, "t", "t", "<own>"},
      {P::Folder, "t.dat", "t", "<own>"},
      {P::Folder, "t.txt", "t.txt", "<own>"},
      {P::Folder, "c:/data/t.dat", "t", "c:/data"},
      {P::Folder, "c:\\data\\t.dat", "t", "c:/data"},
      {P::Folder, "/srv/data/t", "t", "/srv/data"},
      {P::Folder, "/srv/data//t", "t", "/srv/data"},
      {P::Folder, "/t", "t", "/"},
      {P::Folder, "Memory/t", "t", "Memory"},
      {P::Folder, "Memory\\t", "t", "Memory"},
      {P::Folder, "memory/t.dat", "t", "Memory"},
      {P::Memory, "t", "t", "Memory"},
      {P::Memory, "/srv/data/t", "t", "/srv/data"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    TSqlTestDatabase db(c.Place);
    auto statement = db.NewStatement();
    TSourceTable table(*statement->RootQuery);
    table.SetTableName(c.Written);
    EXPECT_EQ(table.TableName, c.TableName);
    // The own directory's display name is known only once the database exists, so the placeholder
    // is resolved here.
    EXPECT_EQ(table.DatabaseName, c.DatabaseName == "<own>" ? db.Directory->GetDisplayName() : c.DatabaseName);
    EXPECT_EQ(table.CorrelationName, c.TableName);
  }
}

TEST(SourceTableTest, AnOpenTableKeepsItsNames) {
  TSqlTestDatabase db;
  db.CreateCustomers();
  db.CreateOrders();
  auto statement = db.NewStatement();
  TSourceTable table(*statement->RootQuery);
  // Set before the table name, to show that SetTableName fills in the default correlation name
  // only when none was given.
  table.SetCorrelationName("c");
  table.SetTableName("customer");
  EXPECT_EQ(table.CorrelationName, "c");
  table.Open(false);
  ASSERT_TRUE(table.IsOpen());
  // Opening with false yields a read-only cursor.
  EXPECT_TRUE(table.Cursor->IsReadOnly());
  // Once the table is open both setters leave the names alone, so they keep matching the cursor.
  table.SetTableName("orders");
  table.SetCorrelationName("o");
  EXPECT_EQ(table.TableName, "customer");
  EXPECT_EQ(table.CorrelationName, "c");
  std::int16_t number = 0;
  std::string name;
  table.GetFirstField(number, name);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(name, "CustomerID");
  // Finds the field "City" regardless of case. The result has three forms: a positive field
  // number, -1 for RecordID and 0 for an unknown name, so a test for nonzero alone would also
  // accept RecordID.
  EXPECT_EQ(table.FindFieldNumber("city"), 3);
  EXPECT_EQ(table.FindFieldNumber("RecordID"), -1);
  EXPECT_EQ(table.FindFieldNumber("Missing"), 0);
  table.AllocRecordBuffer();
  ASSERT_EQ(table.RecordBufferSize, table.Cursor->GetRecordSize());
  // The buffer starts zeroed, before any record has been read into it.
  for (std::uint16_t i = 0; i < table.RecordBufferSize; ++i) ASSERT_EQ(table.RecordBuffer[i], 0);
}

TEST(SourceTableTest, AMissingTableIsTheCursorsError) {
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  TSourceTable table(*statement->RootQuery);
  table.SetTableName("nowhere");
  // The error surfaces on Open; SetTableName accepts a name without checking that the table
  // exists.
  EXPECT_NE(ErrorCodeOf([&] { table.Open(true); }), 0);
  EXPECT_FALSE(table.IsOpen());
}

// The type checker hands LASTAUTOINC's table name over as the constant's
// text, quotes and all.
TEST(SourceTableTest, AFunctionTableNameLosesItsQuotes) {
  struct TCase {
    std::string Text;
    std::string TableName;
    std::string DatabaseName;
  };
  // The outer quotes go and each doubled quote inside becomes one, so 'it''s''s' gives it's's,
  // while text without quotes passes unchanged. The result then follows the same path and
  // extension rules as a source table's name.
  const TCase cases[] = {
      {"'customer'", "customer", "<own>"},
      {"'o''brien'", "o'brien", "<own>"},
      {"'it''s''s'", "it's's", "<own>"},
      {"customer", "customer", "<own>"},
      {"'Memory\\t.dat'", "t", "Memory"},
      {"'c:\\data\\t'", "t", "c:/data"},
  };
  TSqlTestDatabase db;
  auto statement = db.NewStatement();
  TDataQuery& root = *statement->RootQuery;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSourceTable* table = root.AddFunctionTable(c.Text);
    // The block owns the new table and appends it to its list; the returned pointer only refers to
    // it.
    ASSERT_EQ(table, root.FunctionTables.back().get());
    EXPECT_EQ(table->TableName, c.TableName);
    EXPECT_EQ(table->DatabaseName, c.DatabaseName == "<own>" ? db.Directory->GetDisplayName() : c.DatabaseName);
    // Adding a function table only names it; opening is a separate step, so names of tables that
    // do not exist are fine here.
    EXPECT_FALSE(table->IsOpen());
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

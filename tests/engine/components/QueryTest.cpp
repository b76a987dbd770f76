// The query component: scripts of several statements, the answers to a
// failed statement, transactions a script begins, results, parameters from
// a master dataset, and the scan that must start at the script's first
// statement on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/Abort.h"
#include "engine/base/EngineError.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// SetUp makes the customer and invoice tables and a database component named Shop. Queries find
// the database by that name, not by a pointer, so Exec, NewQuery and the test's own queries all
// work on the same database and share its transaction.
class QueryTest : public ComponentFixture {
 protected:
  void SetUp() override {
    // customer is created without an index, so the same CustomerID can be inserted again. Tests
    // that run a script twice rely on this and count the repeated rows.
    CreateTable("customer", {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 30, 0),
                             MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)});
    CreateTable("invoice",
                {MakeField(0, "InvoiceID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                 MakeField(0, "Total", dt::Float, 0, 0)},
                {MakeIndex("CustomerID", {2}, false)});
    Database = new TTarnDatabase(Owner.get());
    Database->SetDatabaseName("Shop");
    Database->SetDirectory(FolderPath());
  }

  void TearDown() override {
    // The components go first, so none of them still has tables open when the base fixture is torn
    // down.
    Owner.reset();
    ComponentFixture::TearDown();
  }

  // The query belongs to Owner and lives until TearDown, so the reference stays valid through the
  // test. It may also stay open or prepared, which keeps its tables in use; call Exec where that
  // would be in the way.
  TTarnQuery& NewQuery(const std::string& sql) {
    auto* query = new TTarnQuery(Owner.get());
    query->SetDatabaseName("Shop");
    query->SetSQL(sql);
    return *query;
  }

  // Runs SQL through a query freed at once, so no prepared statement keeps
  // its tables open afterwards.
  void Exec(const std::string& sql) {
    TTarnQuery query;
    query.SetDatabaseName("Shop");
    query.SetSQL(sql);
    query.ExecuteSQL();
  }

  // The values of an integer column of an open dataset, first to last.
  static std::vector<std::int32_t> Column(dataset::TDataSet& dataSet, const std::string& name) {
    // The loop starts with First, so it works from any position, but it leaves the dataset past
    // its last row. A test that cares about the current record must not call this in between.
    std::vector<std::int32_t> values;
    for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) values.push_back(dataSet.FieldByName(name)->GetAsInteger());
    return values;
  }

  std::vector<std::int32_t> CustomerIDs() {
    TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer ORDER BY CustomerID");
    query.Open();
    return Column(query, "CustomerID");
  }

  // Insert(1) gives INSERT INTO customer (CustomerID, Name) VALUES (1, 'c1'), without a semicolon,
  // so callers put the separators in themselves.
  static std::string Insert(int id) {
    return "INSERT INTO customer (CustomerID, Name) VALUES (" + std::to_string(id) + ", 'c" + std::to_string(id) +
           "')";
  }

  std::unique_ptr<dataset::TComponent> Owner = std::make_unique<dataset::TComponent>();
  TTarnDatabase* Database = nullptr;
};

// Runs Work, which must raise the engine error of Code; answers its message.
template <typename TWork>
std::string EngineErrorOf(int code, TWork work) {
  try {
    work();
  } catch (const ETarnEngineError& e) {
    // Checked with EXPECT so that the message is still returned when the code differs. Exceptions
    // of other types are not caught here and fail the test by themselves.
    EXPECT_EQ(e.ErrorCode, code) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no engine error " << code;
  return {};
}

TEST_F(QueryTest, ScriptOpenedTwiceRunsEveryStatementEachTimeAndShowsTheLast) {
  TTarnQuery& query = NewQuery(Insert(1) + ";\nSELECT CustomerID, Name FROM customer ORDER BY CustomerID");
  query.Open();
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(query.FieldByName("Name")->GetAsString(), "c1");
  query.Close();

  query.Open();
  // Two rows with 1 prove that the INSERT ran again; a second run that began at the SELECT would
  // show only one.
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{1, 1}));
  EXPECT_TRUE(query.GetPrepared());
}

TEST_F(QueryTest, FailedStatementContinuedRunsTheNextOne) {
  TTarnQuery& query = NewQuery(Insert(1) + "; INSERT INTO nosuch (a) VALUES (1); " + Insert(2));
  std::vector<std::string> failures;
  query.SetOnQueryError([&](dataset::TComponent& sender, const std::exception& error, TAbortAction& action) {
    EXPECT_EQ(&sender, &query);
    // aaContinue is what the handler finds in action, so a handler that leaves it alone lets the
    // script go on.
    EXPECT_EQ(action, TAbortAction::aaContinue);
    failures.push_back(error.what());
  });
  query.ExecuteSQL();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("'nosuch' does not exist"), std::string::npos) << failures[0];
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1, 2}));
  // The count adds up over the script: one row from each of the two statements that succeeded.
  EXPECT_EQ(query.GetRowsAffected(), 2);
}

TEST_F(QueryTest, FailedStatementRetriedRunsAgainFromItsStart) {
  TTarnQuery& query = NewQuery(Insert(1) + ";\nINSERT INTO later (a) VALUES (7);\n" + Insert(2));
  int failures = 0;
  query.SetOnQueryError([&](dataset::TComponent&, const std::exception&, TAbortAction& action) {
    // Exec uses a query of its own, so the table can be created while this script stands at its
    // failed statement.
    ++failures;
    // Mends the cause, then asks for the statement again.
    Exec("CREATE TABLE later (a INTEGER)");
    action = TAbortAction::aaRetry;
  });
  query.ExecuteSQL();
  EXPECT_EQ(failures, 1);
  // A retry repeats only the failed statement. Had the script started over, customer 1 would be
  // here twice.
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1, 2}));
  TTarnQuery& later = NewQuery("SELECT a FROM later");
  later.Open();
  EXPECT_EQ(Column(later, "a"), (std::vector<std::int32_t>{7}));
}

TEST_F(QueryTest, AbortStopsSilentlyAndRollsBackTheScriptsTransaction) {
  TTarnQuery& query =
      NewQuery("START TRANSACTION; " + Insert(1) + "; INSERT INTO nosuch (a) VALUES (1); " + Insert(2));
  query.SetOnQueryError(
      [](dataset::TComponent&, const std::exception&, TAbortAction& action) { action = TAbortAction::aaAbort; });
  EXPECT_THROW(query.ExecuteSQL(), EAbort);
  EXPECT_FALSE(Database->InTransaction());
  // The row from the first INSERT goes with the rollback and the last INSERT is never reached, so
  // the table is empty.
  EXPECT_TRUE(CustomerIDs().empty());
}

TEST_F(QueryTest, FailureWithoutHandlerRollsBackTheScriptsTransactionAndRaises) {
  TTarnQuery& query = NewQuery("START TRANSACTION; " + Insert(1) + "; INSERT INTO nosuch (a) VALUES (1)");
  EngineErrorOf(11010, [&] { query.ExecuteSQL(); });
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_TRUE(CustomerIDs().empty());
  EXPECT_FALSE(query.GetActive());
}

TEST_F(QueryTest, ScriptLeavesATransactionItDidNotBeginToTheProgram) {
  Database->Open();
  // The program begins this transaction before the script runs, and row 1 is written within it.
  // The Commit further down must still find it. Row 2 never gets in, as the script stops at its
  // refused first statement.
  Database->StartTransaction();
  Exec(Insert(1));
  // The script's START TRANSACTION is refused: the transaction is the
  // program's, and the script's failure must not roll it back.
  TTarnQuery& query = NewQuery("START TRANSACTION; " + Insert(2));
  EngineErrorOf(11950, [&] { query.ExecuteSQL(); });
  ASSERT_TRUE(Database->InTransaction());
  Database->Commit(false);
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1}));
}

TEST_F(QueryTest, ScriptCommittingItsTransactionKeepsItsChangesWhenALaterStatementFails) {
  // COMMIT ends the script's own transaction, so nothing is left to roll back when the last INSERT
  // fails, and row 1 stays.
  TTarnQuery& query =
      NewQuery("START TRANSACTION; " + Insert(1) + "; COMMIT; INSERT INTO nosuch (a) VALUES (1)");
  EngineErrorOf(11010, [&] { query.ExecuteSQL(); });
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1}));
}

TEST_F(QueryTest, EveryRunStartsAtTheFirstStatementWhateverEndedTheLastOne) {
  // Each run of this script that gets past its first statement leaves one more row with 1. Both
  // queries fail once, which makes two rows, then both succeed, which makes four. A run resumed at
  // the statement that stopped it would add none, and the last count would be lower.
  const std::string script = Insert(1) + ";\nINSERT INTO later (a) VALUES (1);\nSELECT CustomerID FROM customer";
  // Failed without a handler.
  TTarnQuery& failed = NewQuery(script);
  EngineErrorOf(11010, [&] { failed.Open(); });
  // Stopped by the handler.
  TTarnQuery& stopped = NewQuery(script);
  stopped.SetOnQueryError(
      [](dataset::TComponent&, const std::exception&, TAbortAction& action) { action = TAbortAction::aaAbort; });
  EXPECT_THROW(stopped.Open(), EAbort);
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1, 1}));

  Exec("CREATE TABLE later (a INTEGER)");
  failed.Open();
  stopped.SetOnQueryError({});
  stopped.Open();
  // Both ran their first statement again.
  EXPECT_EQ(Column(stopped, "CustomerID"), (std::vector<std::int32_t>{1, 1, 1, 1}));
}

TEST_F(QueryTest, ExecuteSqlOfAnUpdateStaysClosedAndCountsTheRows) {
  Exec(Insert(1) + "; " + Insert(2) + "; " + Insert(3));
  TTarnQuery& query = NewQuery("UPDATE customer SET Name = 'x' WHERE CustomerID >= 2");
  query.ExecuteSQL();
  EXPECT_FALSE(query.GetActive());
  EXPECT_EQ(query.GetRowsAffected(), 2);
}

TEST_F(QueryTest, DatabaseExecutesThroughItsOwnQueryOrTheGivenOne) {
  Exec(Insert(1) + "; " + Insert(2) + "; " + Insert(3));
  // Closed first so that Execute has to open the database itself, which the check of GetConnected
  // confirms.
  Database->Close();
  EXPECT_EQ(Database->Execute("UPDATE customer SET Name = 'x' WHERE CustomerID >= 2"), 2);
  EXPECT_TRUE(Database->GetConnected());
  // The query it made for the run is gone again, also after a failed run.
  EXPECT_EQ(Database->GetDataSetCount(), 0u);
  EngineErrorOf(11010, [&] { Database->Execute("UPDATE nowhere SET Name = 'x'"); });
  EXPECT_EQ(Database->GetDataSetCount(), 0u);

  // A given query is turned to this database and gets the parameters.
  TTarnQuery given;
  // This name differs from Shop, so the later check shows that Execute changed it. The query
  // belongs to the caller and keeps its SQL and row count after the run.
  given.SetDatabaseName("Elsewhere");
  TTarnParams params;
  params.Add("id").SetAsInteger(3);
  const std::string sql = "UPDATE customer SET Name = 'y' WHERE CustomerID = :id";
  EXPECT_EQ(Database->Execute(sql, &params, &given), 1);
  EXPECT_EQ(given.GetDatabaseName(), "Shop");
  EXPECT_EQ(given.GetSQL(), sql);
  EXPECT_EQ(given.GetRowsAffected(), 1);

  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer WHERE Name = 'y'");
  query.Open();
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{3}));
}

TEST_F(QueryTest, ExecuteSqlOfASelectOpensOverItsResult) {
  Exec(Insert(4));
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer");
  query.ExecuteSQL();
  ASSERT_TRUE(query.GetActive());
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{4}));
}

TEST_F(QueryTest, OpeningAStatementWithoutResultCannotMakeACursor) {
  // Open runs the statement before it finds that there is no result, so the call fails and the row
  // is inserted all the same.
  TTarnQuery& query = NewQuery(Insert(1));
  try {
    query.Open();
    ADD_FAILURE() << "opened";
  } catch (const dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), cmsg::ErrorCreatingTableHandle);
  }
  EXPECT_FALSE(query.GetActive());
  EXPECT_EQ(CustomerIDs(), (std::vector<std::int32_t>{1}));
}

TEST_F(QueryTest, ReadOnlyResultMakesTheQueryReadOnly) {
  Exec(Insert(1));
  // The files must be closed before their modes change, as a file already open keeps the access it
  // was opened with. The query then opens them read-only, and its request for a live result still
  // ends in one that cannot be modified.
  Database->Close();
  for (const char* file : {"customer.dat", "customer.idx", "customer.blb"})
    ::chmod((FolderPath() + "/" + file).c_str(), 0444);
  TTarnQuery& query = NewQuery("SELECT * FROM customer WHERE CustomerID = 1");
  query.SetRequestLive(true);
  query.Open();
  EXPECT_TRUE(query.GetReadOnly());
  EXPECT_FALSE(query.GetCanModify());
}

TEST_F(QueryTest, EmptyScriptHasNoStatement) {
  for (const std::string sql : {"", "  \n "}) {
    TTarnQuery& query = NewQuery(sql);
    // Open and ExecuteSQL are tried in turn on the same query. The failure of the first must leave
    // it closed and able to refuse the second in the same way.
    for (bool execute : {false, true}) {
      try {
        execute ? query.ExecuteSQL() : query.Open();
        ADD_FAILURE() << "ran '" << sql << "'";
      } catch (const dataset::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), cmsg::NoSqlStatement);
      }
      EXPECT_FALSE(query.GetActive());
    }
  }
}

TEST_F(QueryTest, ErrorPositionsCountFromTheStartOfTheScript) {
  TTarnQuery& query = NewQuery("SELECT * FROM customer;\n\n  SELECT FROM customer");
  const std::string message = EngineErrorOf(11949, [&] { query.Open(); });
  EXPECT_NE(message.find("at line 3, column"), std::string::npos) << message;
}

TEST_F(QueryTest, StatementEventsFireForEachStatementInOrder) {
  TTarnQuery& query = NewQuery(Insert(1) + "; SELECT CustomerID FROM customer WHERE CustomerID = :id");
  std::vector<std::string> events;
  // This fires once the statement's parameters are known and before it runs, so a value set here
  // is used by that very run.
  query.SetOnGetParams([&](dataset::TComponent&) {
    events.push_back("params");
    query.ParamByName("id").SetAsInteger(1);
  });
  query.SetBeforeExecute([&](dataset::TComponent&) { events.push_back("before"); });
  query.SetAfterExecute([&](dataset::TComponent&) { events.push_back("after"); });
  query.Open();
  // The INSERT has no parameters to ask for.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after", "params", "before", "after"}));
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{1}));
}

TEST_F(QueryTest, SameTextKeepsTheQueryOpenAnotherClosesAndUnprepares) {
  Exec(Insert(1));
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer");
  query.Open();
  query.SetSQL("SELECT CustomerID FROM customer");
  EXPECT_TRUE(query.GetActive());
  // The parameter list is rebuilt from the new text at once, without a prepare or a run: id is
  // there although GetPrepared is false.
  query.SetSQL("SELECT Name FROM customer WHERE CustomerID = :id");
  EXPECT_FALSE(query.GetActive());
  EXPECT_FALSE(query.GetPrepared());
  ASSERT_EQ(query.GetParams().GetCount(), 1u);
  EXPECT_EQ(query.GetParams().GetItem(0).GetName(), "id");
}

TEST_F(QueryTest, MaxRowCountLimitsTheResult) {
  Exec(Insert(1) + "; " + Insert(2) + "; " + Insert(3));
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer ORDER BY CustomerID");
  query.SetMaxRowCount(2);
  query.Open();
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(QueryTest, ClosingDatabaseUnpreparesItsQueries) {
  // A folder path names a temporary database, which the session frees once
  // nobody uses it; one without KeepConnection closes the same way.
  GetDefaultSession().SetKeepConnections(false);
  Database->SetKeepConnection(false);
  TTarnQuery& temporary = NewQuery("UPDATE customer SET Name = 'x'");
  temporary.SetDatabaseName(FolderPath());
  TTarnQuery& named = NewQuery("UPDATE customer SET Name = 'y'");
  for (TTarnQuery* query : {&temporary, &named}) {
    query->ExecuteSQL();
    ASSERT_TRUE(query->GetPrepared());
    // The database is looked up here and not kept in a variable, since closing may free it, as
    // with the folder path. The loop below asks the query again and gets null.
    query->GetDatabase()->Close();
  }
  for (TTarnQuery* query : {&temporary, &named}) {
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetDatabase(), nullptr);
    query->ExecuteSQL();
    EXPECT_TRUE(query->GetPrepared());
  }
}

TEST_F(QueryTest, OtherDatabaseOnlyWhileClosedAndNotOnTheOldStatement) {
  Exec(Insert(1));
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer");
  query.ExecuteSQL();
  try {
    query.SetDatabaseName(FolderPath());
    ADD_FAILURE() << "renamed while open";
  } catch (const dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), dataset::dsmsg::DataSetOpen);
  }
  // Close keeps the statement prepared; the change of name is what drops it, along with the
  // database. The folder path leads to the same tables, so row 1 is found again.
  query.Close();
  EXPECT_TRUE(query.GetPrepared());
  query.SetDatabaseName(FolderPath());
  EXPECT_FALSE(query.GetPrepared());
  EXPECT_EQ(query.GetDatabase(), nullptr);
  query.Open();
  EXPECT_EQ(Column(query, "CustomerID"), (std::vector<std::int32_t>{1}));
}

TEST_F(QueryTest, LongTextParameterReachesTheStatementWhole) {
  // Past 512 characters a text goes to the engine as a memo, beside the
  // parameter record.
  const std::string notes(600, 'n');
  // The text has 601 characters, and the exclamation mark at its end shows whether the last one
  // got through.
  TTarnQuery& insert = NewQuery("INSERT INTO customer (CustomerID, Notes) VALUES (1, :notes)");
  insert.ParamByName("notes").SetAsString(notes + "!");
  insert.ExecuteSQL();
  TTarnQuery& query = NewQuery("SELECT Notes FROM customer WHERE CustomerID = 1");
  query.Open();
  EXPECT_EQ(query.FieldByName("Notes")->GetAsString(), notes + "!");
}

TEST_F(QueryTest, EachStatementKindReportsToItsOwnEvent) {
  Exec(Insert(1) + "; " + Insert(2));
  TTarnQuery& query = NewQuery("SELECT * FROM customer; CREATE INDEX ByName ON customer (Name)");
  std::vector<std::string> reports;
  query.SetOnQueryProgress([&](dataset::TComponent& sender, std::uint16_t percent, bool&) {
    EXPECT_EQ(&sender, &query);
    reports.push_back("rows " + std::to_string(percent));
  });
  query.GetProgressEvents().SetOnIndexProgress(
      [&](dataset::TComponent&, std::uint16_t percent) { reports.push_back("index " + std::to_string(percent)); });
  query.ExecuteSQL();
  // Two rows, and two records to index.
  EXPECT_EQ(reports, (std::vector<std::string>{"rows 50", "rows 100", "index 50", "index 100"}));
}

TEST_F(QueryTest, PlanIsTheLastStatementsAndOnlyWhenAskedFor) {
  TTarnQuery& query = NewQuery(Insert(1) + "; SELECT CustomerID FROM customer");
  query.Open();
  EXPECT_TRUE(query.GetPlan().empty());
  query.Close();
  query.SetGeneratePlan(true);
  query.Open();
  const std::vector<std::string>& plan = query.GetPlan();
  // Asserted, not just expected, because index 4 is read below. That line holds the SELECT and not
  // the INSERT before it.
  ASSERT_GT(plan.size(), 4u);
  EXPECT_EQ(plan[1], "SQL statement (Executed with 4.24 Build 1)");
  EXPECT_EQ(plan[4], "SELECT CustomerID FROM customer");
}

TEST_F(QueryTest, TransfersWorkOnTheOpenResult) {
  Exec(Insert(2) + "; " + Insert(1));
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer ORDER BY CustomerID");
  const std::string file = FolderPath() + "/ids.txt";
  try {
    query.ExportTable(file, {});
    ADD_FAILURE() << "exported a closed query";
  } catch (const dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), dataset::dsmsg::DataSetClosed);
  }
  query.Open();
  query.ExportTable(file, {});
  FILE* written = std::fopen(file.c_str(), "rb");
  ASSERT_NE(written, nullptr);
  char text[64] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, written);
  std::fclose(written);
  // The rows come in the order of the result, not of insertion, each ended by a carriage return
  // and a line feed, with no header line.
  EXPECT_EQ(std::string(text, length), "1\r\n2\r\n");
}

// ---- Parameters from a master ----

class QueryMasterTest : public QueryTest {
 protected:
  // Customer 1 has invoice 10, customer 2 has 20 and 21, and customer 3 has 30, so the detail's
  // rows tell which master record they follow. Detail takes its parameter CustomerID from the
  // master field of that name. Both queries are left closed; the tests open the master first.
  void SetUp() override {
    QueryTest::SetUp();
    Exec(Insert(1) + "; " + Insert(2) + "; " + Insert(3) +
         "; INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (10, 1, 5)"
         "; INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (20, 2, 6)"
         "; INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (21, 2, 7)"
         "; INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (30, 3, 8)");
    Master = &NewQuery("SELECT CustomerID, Name FROM customer ORDER BY CustomerID");
    Source = new dataset::TDataSource(Owner.get());
    Source->SetDataSet(Master);
    Detail = &NewQuery("SELECT InvoiceID FROM invoice WHERE CustomerID = :CustomerID ORDER BY InvoiceID");
    Detail->SetDataSource(Source);
  }

  TTarnQuery* Master = nullptr;
  dataset::TDataSource* Source = nullptr;
  TTarnQuery* Detail = nullptr;
};

TEST_F(QueryMasterTest, DetailFollowsEveryMasterRecord) {
  Master->Open();
  Detail->Open();
  EXPECT_EQ(Column(*Detail, "InvoiceID"), (std::vector<std::int32_t>{10}));
  const std::vector<std::vector<std::int32_t>> expected{{20, 21}, {30}, {20, 21}};
  // The master goes from customer 1 to 2, 3 and back to 2. The test never reopens Detail: its rows
  // change because the master moved.
  const int moves[] = {1, 1, -1};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Master->MoveBy(moves[i]);
    EXPECT_EQ(Column(*Detail, "InvoiceID"), expected[i]) << "move " << i;
    // The master's value never counts as the program's.
    EXPECT_FALSE(Detail->ParamByName("CustomerID").GetBound());
  }
}

TEST_F(QueryMasterTest, ValueTheProgramBoundIsKept) {
  // Set by the program, 3 wins over the master's field, even though the master stands on 1 at the
  // opening and then on 2.
  Detail->ParamByName("CustomerID").SetAsInteger(3);
  Master->Open();
  Detail->Open();
  Master->Next();
  EXPECT_EQ(Column(*Detail, "InvoiceID"), (std::vector<std::int32_t>{30}));
}

TEST_F(QueryMasterTest, MasterWithoutTheParametersFieldIsRefused) {
  // This master has no CustomerID field and Detail's parameter has no value of its own, so opening
  // must fail and not run with null.
  Master->SetSQL("SELECT Name FROM customer");
  Master->Open();
  try {
    Detail->Open();
    ADD_FAILURE() << "opened";
  } catch (const dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'CustomerID' not found");
  }
}

TEST_F(QueryMasterTest, SourceShowingTheQueryItselfIsACircle) {
  dataset::TDataSource* own = new dataset::TDataSource(Owner.get());
  // Showing Detail through this source is allowed; the circle arises only when Detail takes the
  // same source as its master. The refusal leaves the earlier link in place.
  own->SetDataSet(Detail);
  try {
    Detail->SetDataSource(own);
    ADD_FAILURE() << "linked";
  } catch (const dataset::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), cmsg::CircularDataLink);
  }
  EXPECT_EQ(Detail->GetDataSource(), Source);
}

// A sorted or joined query's rows live in a temporary table of its own; a
// Locate by a column's name must still find them, with and without options.
TEST_F(QueryTest, LocateFindsRowsOfASortedOrJoinedResult) {
  Exec("INSERT INTO customer (CustomerID, Name) VALUES (1, 'Smith')");
  Exec("INSERT INTO customer (CustomerID, Name) VALUES (2, 'Adams')");
  Exec("INSERT INTO customer (CustomerID, Name) VALUES (3, 'O''Brien')");
  Exec("INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (10, 3, 5.5)");
  Exec("INSERT INTO invoice (InvoiceID, CustomerID, Total) VALUES (11, 1, 7.25)");
  // In the sorted result Smith comes before O'Brien; in the joined one, ordered by the totals 5.5
  // and 7.25, he comes after. The second search thus has to go backward in one and forward in the
  // other.
  const std::string texts[] = {
      "SELECT CustomerID, Name FROM customer ORDER BY Name DESC",
      "SELECT C.CustomerID, C.Name, I.Total FROM customer C JOIN invoice I ON I.CustomerID = C.CustomerID "
      "ORDER BY I.Total"};
  for (const std::string& text : texts) {
    TTarnQuery& query = NewQuery(text);
    query.Open();
    ASSERT_TRUE(query.Locate("Name", dataset::TVariant("O'Brien"), {})) << text;
    EXPECT_EQ(query.FieldByName("CustomerID")->GetAsInteger(), 3) << text;
    // "smi" finds Smith only with both options: one for the capital, the other for the missing
    // end.
    ASSERT_TRUE(query.Locate("Name", dataset::TVariant("smi"),
                             {dataset::TLocateOption::CaseInsensitive, dataset::TLocateOption::PartialKey}))
        << text;
    EXPECT_EQ(query.FieldByName("CustomerID")->GetAsInteger(), 1) << text;
    // No customer has 4. A search that fails leaves the current record alone, still customer 1.
    EXPECT_FALSE(query.Locate("CustomerID", dataset::TVariant(std::int32_t{4}), {})) << text;
    EXPECT_EQ(query.FieldByName("CustomerID")->GetAsInteger(), 1) << text;
  }
}

// The customer list of a program whose customers were all deleted: the
// first customer added must show when the list is opened again.
TEST_F(QueryTest, AResultOpenedAgainShowsARowAddedAfterEveryRowWasDeleted) {
  for (int id : {1, 2, 3}) Exec(Insert(id));
  Exec("DELETE FROM customer");
  TTarnQuery& query = NewQuery("SELECT CustomerID FROM customer");
  query.Open();
  EXPECT_TRUE(query.IsEmpty());
  // The row is added while the empty result is still open. Close and Open without a new SQL text
  // must then read the table again and not reuse what the first opening saw.
  Exec(Insert(4));
  query.Close();
  query.Open();
  EXPECT_EQ(Column(query, "CustomerID"), std::vector<std::int32_t>{4});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

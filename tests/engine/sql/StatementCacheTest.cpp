// The session's cache of prepared statements: a statement prepared again
// on the same text takes the parse and checks of the last one, and gives
// the rows and errors a fresh prepare gives after its table changed in
// another process (a column dropped, the table made again with another
// type, only a size or the locale changed). Every part of the key keeps
// its own form: the database, the live request, the line and column.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/StatementCache.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/ParamBuffer.h"
#include "tests/engine/sql/SelectRunFixture.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// What one prepare and run of a statement gave: its rows, or the error.
struct TOutcome {
  std::vector<std::string> Rows;
  // The widths of the result's visible fields.
  std::vector<std::uint16_t> Sizes;
  // What the result's visible fields carry beyond their shape: the
  // description, whether a value is required, the default.
  std::vector<std::string> Attributes;
  bool Live = false;
  int ErrorCode = 0;
  std::string Error;
  int ErrorLine = 0;
  int ErrorColumn = 0;
};

// Runs SQL statements, one after another, in a process of its own with an
// engine of its own on the folder (its result tables in the private
// folder given); the child's exit code is 0 when each ran.
int RunInOtherProcess(const std::string& folder, const std::string& privateFolder,
                      const std::vector<std::string>& statements) {
  return belvane::testing::InEngineChild([&] {
    TDataEngine engine;
    engine.Start("tarn.lck");
    TDataSession& session = engine.CreateSession();
    session.SetPrivateDir(privateFolder);
    TDataDirectory& directory = session.OpenDataDirectory("Shop", folder, false, false);
    for (const std::string& sql : statements) {
      TQueryStatement statement(directory);
      statement.SetMaxRowCount(-1);
      statement.Prepare(sql, 1, 1);
      statement.Execute({}, false);
    }
    return 0;
  });
}

class StatementCacheTest : public ::testing::Test {
 protected:
  StatementCacheTest() {
    Db.Session->SetPrivateDir(Private.Path().string());
    Run("CREATE TABLE customer (CustomerID INTEGER, Name VARCHAR(30), City VARCHAR(20), Visits INTEGER, "
        "PRIMARY KEY (CustomerID))");
    Run("INSERT INTO customer VALUES (1, 'abbot', 'Leeds', 4)");
    Run("INSERT INTO customer VALUES (2, 'Margaret Hughes', 'York', 5)");
    Run("INSERT INTO customer VALUES (3, 'Zoe', 'Hull', 6)");
  }

  void Run(const std::string& sql) {
    TQueryStatement statement(*Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql, 1, 1);
    statement.Execute({}, false);
  }

  // Prepares and runs the statement as the query component does, with the
  // given values for its markers, and reads its result.
  using TValues = std::function<void(TParamBuffer&)>;
  TOutcome Query(const std::string& sql, bool live = true, std::int32_t line = 1, std::int32_t column = 1,
                 const TValues& values = {}, TDataDirectory* directory = nullptr) {
    TOutcome outcome;
    try {
      TQueryStatement statement(directory != nullptr ? *directory : *Db.Directory);
      statement.SetMaxRowCount(-1);
      statement.RequestLive = live;
      statement.Prepare(sql, line, column);
      TParamBuffer params;
      if (values) values(params);
      TDataCursor& result = *statement.Execute(params.Values(), false).ResultCursor;
      outcome.Rows = ReadRows(result);
      for (std::int32_t field = 1; field <= result.GetFieldCount(); ++field)
        if (const TFieldDescriptor& desc = result.GetFieldDesc(field); !desc.Hidden) {
          outcome.Sizes.push_back(desc.Size);
          outcome.Attributes.push_back(desc.Description + "|" + (desc.Required ? "required" : "optional") + "|" +
                                       desc.DefaultValue);
        }
      outcome.Live = statement.RootQuery->ResultIsLive;
    } catch (const ETarnEngineError& error) {
      outcome.ErrorCode = error.ErrorCode;
      outcome.Error = error.what();
      outcome.ErrorLine = error.ErrorLine;
      outcome.ErrorColumn = error.ErrorColumn;
    }
    return outcome;
  }

  std::size_t CachedForms() { return TStatementCache::Of(*Db.Session).Count(); }

  // A statement asking for a live result, prepared on the text, not run.
  std::unique_ptr<TQueryStatement> PrepareLive(const std::string& sql) {
    auto statement = std::make_unique<TQueryStatement>(*Db.Directory);
    statement->SetMaxRowCount(-1);
    statement->RequestLive = true;
    statement->Prepare(sql, 1, 1);
    return statement;
  }

  // The statement prepared on its kept form; between the prepare and the
  // run another process adds a row (its write waits for no reader of
  // ours); the rows of the run.
  std::vector<std::string> RowsAfterAWriteBeforeTheRun(const std::string& sql) {
    const auto statement = PrepareLive(sql);
    EXPECT_EQ(CachedForms(), 0u);
    EXPECT_EQ(RunInOtherProcess(Db.Folder.Path().string(), Private.Path().string(),
                                {"INSERT INTO customer VALUES (4, 'Ann', 'Ely', 7)"}),
              0);
    return ReadRows(*statement->Execute({}, false).ResultCursor);
  }

  // The statement run once (its form kept), the change made by another
  // process, then run again on the same key; a fresh prepare of the same
  // text is the same text one line further down (a key of its own), whose
  // error positions are one line further down as well.
  struct TAfterChange {
    TOutcome Before;
    TOutcome Cached;
    TOutcome Fresh;
  };
  TAfterChange AfterChange(const std::string& sql, const std::vector<std::string>& change) {
    TAfterChange outcome;
    outcome.Before = Query(sql);
    EXPECT_EQ(outcome.Before.ErrorCode, 0) << outcome.Before.Error;
    EXPECT_EQ(CachedForms(), 1u);
    EXPECT_EQ(RunInOtherProcess(Db.Folder.Path().string(), Private.Path().string(), change), 0);
    outcome.Cached = Query(sql);
    outcome.Fresh = Query(sql, true, 2);
    if (outcome.Fresh.ErrorCode != 0) {
      --outcome.Fresh.ErrorLine;
      const std::size_t at = outcome.Fresh.Error.find(" at line 2,");
      if (at != std::string::npos) outcome.Fresh.Error.replace(at, 11, " at line 1,");
    }
    return outcome;
  }

  TSqlTestDatabase Db;
  belvane::testing::TempDir Private;
};

TEST_F(StatementCacheTest, AStatementPreparedAgainTakesTheKeptFormAndGivesItBack) {
  const std::string sql = "SELECT Name FROM customer WHERE CustomerID >= 2";
  const TOutcome first = Query(sql);
  EXPECT_EQ(first.Rows, (std::vector<std::string>{"Margaret Hughes", "Zoe"}));
  EXPECT_TRUE(first.Live);
  ASSERT_EQ(CachedForms(), 1u);
  {
    TQueryStatement statement(*Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.RequestLive = true;
    statement.Prepare(sql, 1, 1);
    // Taken: a second statement of the same key meanwhile prepares afresh.
    EXPECT_EQ(CachedForms(), 0u);
    EXPECT_EQ(Query(sql).Rows, first.Rows);
    EXPECT_EQ(ReadRows(*statement.Execute({}, false).ResultCursor), first.Rows);
  }
  EXPECT_EQ(CachedForms(), 1u);
  // A row written meanwhile is seen: only the parse and checks are kept.
  Run("INSERT INTO customer VALUES (4, 'Ann', 'Ely', 7)");
  EXPECT_EQ(Query(sql).Rows, (std::vector<std::string>{"Margaret Hughes", "Zoe", "Ann"}));
}

TEST_F(StatementCacheTest, ATakenFormHoldsNoReadLockPastItsPrepare) {
  const std::string sql = "SELECT Name FROM customer WHERE CustomerID >= 3";
  Query(sql);
  ASSERT_EQ(CachedForms(), 1u);
  EXPECT_EQ(RowsAfterAWriteBeforeTheRun(sql), (std::vector<std::string>{"Zoe", "Ann"}));
}

// As the program's windows hold their tables: the table stays open in the
// process, so the taken form's open finds it and reads nothing; the run
// still sees what was written between the prepare and the run, by another
// process and by this session's own open transaction.
TEST_F(StatementCacheTest, ATakenFormOnAHeldTableSeesWritesMadeBeforeItsRun) {
  const auto holder = PrepareLive("SELECT * FROM customer");
  const std::string sql = "SELECT Name FROM customer WHERE Visits >= 6";
  EXPECT_EQ(Query(sql).Rows, (std::vector<std::string>{"Zoe"}));
  ASSERT_EQ(CachedForms(), 1u);
  EXPECT_EQ(RowsAfterAWriteBeforeTheRun(sql), (std::vector<std::string>{"Zoe", "Ann"}));
  Db.Directory->StartTransaction({"customer"});
  {
    const auto statement = PrepareLive(sql);
    Run("UPDATE customer SET Visits = 9 WHERE CustomerID = 1");
    Run("DELETE FROM customer WHERE CustomerID = 3");
    EXPECT_EQ(ReadRows(*statement->Execute({}, false).ResultCursor), (std::vector<std::string>{"abbot", "Ann"}));
  }
  Db.Directory->RollbackTransaction();
  EXPECT_EQ(Query(sql).Rows, (std::vector<std::string>{"Zoe", "Ann"}));
}

TEST_F(StatementCacheTest, AKeptFormHoldsNoTableOpen) {
  Query("SELECT Name FROM customer WHERE CustomerID = 1");
  ASSERT_EQ(CachedForms(), 1u);
  // Another process can have the table to itself.
  EXPECT_EQ(RunInOtherProcess(Db.Folder.Path().string(), Private.Path().string(), {"SELECT * FROM customer EXCLUSIVE"}),
            0);
  EXPECT_EQ(Query("SELECT Name FROM customer WHERE CustomerID = 1").Rows, (std::vector<std::string>{"abbot"}));
}

TEST_F(StatementCacheTest, AColumnDroppedByAnotherProcessGivesTheErrorOfAFreshPrepare) {
  const TAfterChange outcome =
      AfterChange("SELECT Name, City FROM customer WHERE CustomerID = 2", {"ALTER TABLE customer DROP City"});
  EXPECT_EQ(outcome.Before.Rows, (std::vector<std::string>{"Margaret Hughes,York"}));
  EXPECT_EQ(outcome.Cached.ErrorCode, err::SqlParseError);
  EXPECT_EQ(outcome.Cached.Error, outcome.Fresh.Error);
  EXPECT_EQ(outcome.Cached.ErrorLine, outcome.Fresh.ErrorLine);
  EXPECT_EQ(outcome.Cached.ErrorColumn, outcome.Fresh.ErrorColumn);
  EXPECT_EQ(outcome.Cached.ErrorColumn, 14);
  EXPECT_NE(outcome.Cached.Error.find("column name"), std::string::npos) << outcome.Cached.Error;
}

TEST_F(StatementCacheTest, AColumnRetypedByAnotherProcessGivesTheErrorOfAFreshPrepare) {
  const TAfterChange outcome = AfterChange("SELECT Name FROM customer WHERE Visits = 5",
                                           {"ALTER TABLE customer REDEFINE Visits Visits VARCHAR(10)"});
  EXPECT_EQ(outcome.Before.Rows, (std::vector<std::string>{"Margaret Hughes"}));
  // A text compared with a number is refused, as a fresh prepare refuses it.
  EXPECT_EQ(outcome.Fresh.ErrorCode, err::SqlParseError) << outcome.Fresh.Error;
  EXPECT_EQ(outcome.Cached.ErrorCode, outcome.Fresh.ErrorCode) << outcome.Cached.Error;
  EXPECT_EQ(outcome.Cached.Error, outcome.Fresh.Error);
}

TEST_F(StatementCacheTest, ATableMadeAgainWithAnotherTypeGivesWhatAFreshPrepareGives) {
  const std::string sql =
      "SELECT CustomerID, UPPER(Name) AS Shout FROM "
      "customer WHERE Name = 'Zoe'";
  const TAfterChange outcome =
      AfterChange(sql, {"DROP TABLE customer", "CREATE TABLE customer (CustomerID INTEGER, Name INTEGER)",
                        "INSERT INTO customer VALUES (7, 70)"});
  EXPECT_EQ(outcome.Before.Rows, (std::vector<std::string>{"3,ZOE"}));
  // A number compared with a text is refused, as a fresh prepare refuses it.
  EXPECT_EQ(outcome.Fresh.ErrorCode, err::SqlParseError) << outcome.Fresh.Error;
  EXPECT_EQ(outcome.Cached.ErrorCode, outcome.Fresh.ErrorCode) << outcome.Cached.Error;
  EXPECT_EQ(outcome.Cached.Error, outcome.Fresh.Error);
  EXPECT_EQ(outcome.Cached.ErrorLine, outcome.Fresh.ErrorLine);
  EXPECT_EQ(outcome.Cached.ErrorColumn, outcome.Fresh.ErrorColumn);
}

TEST_F(StatementCacheTest, ASizeChangedAloneGivesTheResultOfAFreshPrepare) {
  const TAfterChange outcome = AfterChange("SELECT UPPER(Name) AS Shout, City FROM customer WHERE CustomerID = 2",
                                           {"ALTER TABLE customer REDEFINE Name Name VARCHAR(40)"});
  EXPECT_EQ(outcome.Before.Rows, (std::vector<std::string>{"MARGARET HUGHES,York"}));
  EXPECT_EQ(outcome.Before.Sizes, (std::vector<std::uint16_t>{30, 20}));
  EXPECT_EQ(outcome.Fresh.Sizes, (std::vector<std::uint16_t>{40, 20}));
  EXPECT_EQ(outcome.Cached.ErrorCode, 0) << outcome.Cached.Error;
  EXPECT_EQ(outcome.Cached.Rows, outcome.Fresh.Rows);
  // The computed column is as wide as the new field, not the old one.
  EXPECT_EQ(outcome.Cached.Sizes, outcome.Fresh.Sizes);
}

TEST_F(StatementCacheTest, AFieldsChecksChangedAloneGiveTheFieldsOfAFreshPrepare) {
  // The shape stays; the live result's fields must not keep what the
  // table's fields said before.
  const TAfterChange outcome =
      AfterChange("SELECT Name, City FROM customer WHERE CustomerID = 2",
                  {"ALTER TABLE customer REDEFINE City City VARCHAR(20) DESCRIPTION 'Town' NOT NULL DEFAULT 'Leeds'"});
  EXPECT_EQ(outcome.Before.Attributes, (std::vector<std::string>{"|optional|", "|optional|"}));
  ASSERT_EQ(outcome.Fresh.Attributes.size(), 2u);
  EXPECT_EQ(outcome.Fresh.Attributes[0], "|optional|");
  EXPECT_EQ(outcome.Fresh.Attributes[1].rfind("Town|required|", 0), 0u) << outcome.Fresh.Attributes[1];
  EXPECT_NE(outcome.Fresh.Attributes[1].find("Leeds"), std::string::npos) << outcome.Fresh.Attributes[1];
  EXPECT_EQ(outcome.Cached.ErrorCode, 0) << outcome.Cached.Error;
  EXPECT_TRUE(outcome.Cached.Live);
  EXPECT_EQ(outcome.Cached.Attributes, outcome.Fresh.Attributes);
  EXPECT_EQ(outcome.Cached.Rows, outcome.Fresh.Rows);
}

TEST_F(StatementCacheTest, ALocaleChangedAloneGivesTheRowsOfAFreshPrepare) {
  // Under the ANSI order capitals sort before small letters; in English
  // (United States) "Margaret" follows "abbot".
  const TAfterChange outcome =
      AfterChange("SELECT Name FROM customer WHERE Name > 'b'", {"ALTER TABLE customer LOCALE CODE 1033"});
  EXPECT_EQ(outcome.Before.Rows, (std::vector<std::string>{}));
  EXPECT_EQ(outcome.Fresh.Rows, (std::vector<std::string>{"Margaret Hughes", "Zoe"}));
  EXPECT_EQ(outcome.Cached.ErrorCode, 0) << outcome.Cached.Error;
  EXPECT_EQ(outcome.Cached.Rows, outcome.Fresh.Rows);
}

TEST_F(StatementCacheTest, EachPartOfTheKeyKeepsAFormOfItsOwn) {
  const std::string sql = "SELECT Name FROM customer WHERE CustomerID = ?";
  const auto number = [](std::int32_t value) { return [value](TParamBuffer& params) { params.AddInteger(value); }; };
  EXPECT_EQ(Query(sql, true, 1, 1, number(2)).Rows, (std::vector<std::string>{"Margaret Hughes"}));
  // Not live when no live result is asked for.
  const TOutcome canned = Query(sql, false, 1, 1, number(3));
  EXPECT_FALSE(canned.Live);
  EXPECT_EQ(canned.Rows, (std::vector<std::string>{"Zoe"}));
  // An error raised while running names the line and column this
  // statement was prepared at, not those of the kept form.
  const auto text = [](TParamBuffer& params) { params.AddString("not a number"); };
  const TOutcome again = Query(sql, true, 1, 1, text);
  const TOutcome moved = Query(sql, true, 7, 5, text);
  ASSERT_NE(again.ErrorCode, 0);
  ASSERT_NE(moved.ErrorCode, 0);
  // The text is one line: its columns count from the starting column.
  EXPECT_EQ(moved.ErrorLine, again.ErrorLine + 6);
  EXPECT_EQ(moved.ErrorColumn, again.ErrorColumn + 4);
  // Another database of the session reads its own table.
  belvane::testing::TempDir other;
  TDataDirectory& second = Db.Session->OpenDataDirectory("Other", other.Path().string(), false, false);
  EXPECT_EQ(RunInOtherProcess(other.Path().string(), Private.Path().string(),
                              {"CREATE TABLE customer (CustomerID INTEGER, Name VARCHAR(30))",
                               "INSERT INTO customer VALUES (2, 'Elsewhere')"}),
            0);
  EXPECT_EQ(Query(sql, true, 1, 1, number(2), &second).Rows, (std::vector<std::string>{"Elsewhere"}));
  EXPECT_EQ(Query(sql, true, 1, 1, number(2)).Rows, (std::vector<std::string>{"Margaret Hughes"}));
}

TEST_F(StatementCacheTest, AMarkerWithoutAValueReadsNullAsInAFreshStatement) {
  const std::string sql = "SELECT Name FROM customer WHERE CustomerID = ? OR ? IS NULL";
  const auto values = [](TParamBuffer& params) {
    params.AddInteger(1);
    params.AddString("x");
  };
  EXPECT_EQ(Query(sql, true, 1, 1, values).Rows, (std::vector<std::string>{"abbot"}));
  // No values: the markers read null, not the last statement's values.
  EXPECT_EQ(Query(sql).Rows, (std::vector<std::string>{"abbot", "Margaret Hughes", "Zoe"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// UPDATE, DELETE and INSERT ... SELECT on a table that the caller's
// transaction does not cover (START TRANSACTION WITH another table): a
// statement that fails leaves its target as it was and the caller's
// transaction stays, with its pending changes, for the caller's COMMIT or
// ROLLBACK; a statement that succeeds changes its rows for good, whatever
// the caller does with its own transaction afterwards.
//
// SQLite is the oracle for the rows. A statement there is atomic, which is
// the outcome wanted here; the target's tables live on one connection in
// autocommit (so each statement stands alone, as the target does here) and
// the caller's table on another inside BEGIN. Another process, forked with
// an engine of its own, reads what is on disk: never a part of a statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "engine/base/EngineError.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTable.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {

using TIds = std::vector<std::int32_t>;

// Field 1 (an integer) of every record of the table, in ascending order.
TIds ReadIds(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open({.ReadOnly = true, .NaturalOrderOnOpen = true});
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  TIds ids;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    std::int32_t id = 0;
    std::uint8_t value[8] = {};
    if (!cursor.GetFieldValue(1, record, value)) std::memcpy(&id, value, sizeof id);
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string Text(const TIds& ids) {
  std::string text;
  for (const std::int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// One SQLite database in memory.
class TSqlite {
 public:
  TSqlite() { sqlite3_open(":memory:", &FDb); }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  // True when the statement succeeded.
  bool Exec(const std::string& sql) { return sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

  TIds Ids(const std::string& table) {
    TIds ids;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(FDb, ("SELECT * FROM " + table + " ORDER BY 1").c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    return ids;
  }

 private:
  sqlite3* FDb = nullptr;
};

class ChangeBesideTransactionTest : public ::testing::Test {
 protected:
  // c holds 1 .. 8 under a primary key; src feeds INSERT ... SELECT (3
  // comes third: the duplicate meets two rows already inserted); o is the
  // caller's table.
  ChangeBesideTransactionTest() {
    for (const char* sql : {"CREATE TABLE c (id INTEGER, PRIMARY KEY (id))", "CREATE TABLE src (n INTEGER)"})
      OnTargets(sql);
    EXPECT_EQ(Run("CREATE TABLE o (n INTEGER)"), 0);
    EXPECT_TRUE(Callers.Exec("CREATE TABLE o (n INTEGER)"));
    EXPECT_TRUE(Committed.Exec("CREATE TABLE o (n INTEGER)"));
    FillC();
    for (const std::int32_t n : {20, 21, 3, 22}) OnTargets("INSERT INTO src VALUES (" + std::to_string(n) + ")");
  }

  ~ChangeBesideTransactionTest() override { Db.Engine.SetOnTrigger({}); }

  void FillC() {
    OnTargets("DELETE FROM c");
    for (std::int32_t id = 1; id <= 8; ++id) OnTargets("INSERT INTO c VALUES (" + std::to_string(id) + ")");
  }

  // The engine error the statement raised, 0 when none.
  int Run(const std::string& sql) {
    return ErrorCodeOf([&] {
      auto statement = Db.NewStatement();
      statement->Prepare(sql, 1, 1);
      statement->Execute({}, false);
    });
  }

  // A statement on the target's tables, in both engines; the engine's error.
  int OnTargets(const std::string& sql) {
    const int code = Run(sql);
    EXPECT_EQ(Targets.Exec(sql), code == 0) << sql;
    return code;
  }

  void OnCallers(const std::string& engineSql, const std::string& sqliteSql) {
    EXPECT_EQ(Run(engineSql), 0) << engineSql;
    EXPECT_TRUE(Callers.Exec(sqliteSql)) << sqliteSql;
  }

  // c and o as another process reads them from the files.
  std::string ReadInAnotherProcess() {
    const std::string out = Db.Folder.File("seen.txt");
    const std::string folder = Db.Folder.Path().string();
    const int code = belvane::testing::InEngineChild([&] {
      TDataEngine engine;
      engine.Start("tarn.lck");
      TDataDirectory& directory = engine.CreateSession().OpenDataDirectory("Shop", folder, false, false);
      std::ofstream(out) << "c " << Text(ReadIds(directory, "c")) << "; o " << Text(ReadIds(directory, "o"));
      return 0;
    });
    EXPECT_EQ(code, 0);
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The rows the oracle holds; o as the caller sees it, or as it stands on
  // disk (what the caller's transaction has not committed left out).
  std::string Expected(bool pendingOfCaller) {
    return "c " + Text(Targets.Ids("c")) + "; o " + Text(pendingOfCaller ? Callers.Ids("o") : Committed.Ids("o"));
  }
  std::string Seen() { return "c " + Text(ReadIds(*Db.Directory, "c")) + "; o " + Text(ReadIds(*Db.Directory, "o")); }

  TSqlTestDatabase Db;
  TSqlite Targets;
  TSqlite Callers;
  // o as committed: nothing in these tests commits to it before the end.
  TSqlite Committed;
};

// A BEFORE DELETE trigger refuses to delete id 6, in both engines.
void RefuseDeletingSix(TDataEngine& engine, TSqlite& targets) {
  engine.SetOnTrigger([](TTriggerKind kind, THookSession*, std::uint8_t* record, std::uint8_t*, std::int32_t,
                         TDataCursor* cursor, TDataDirectory*) {
    if (kind != TTriggerKind::BeforeDelete || cursor == nullptr || record == nullptr) return;
    std::int32_t id = 0;
    std::uint8_t value[8] = {};
    const std::span<const std::uint8_t> image(record, static_cast<std::size_t>(cursor->GetRecordSize()));
    if (!cursor->GetFieldValue(1, image, value)) std::memcpy(&id, value, sizeof id);
    if (id == 6) RaiseError(err::TriggerError, {.Table = "c", .Message = "id 6 stays"});
  });
  ASSERT_TRUE(targets.Exec("CREATE TRIGGER keep6 BEFORE DELETE ON c WHEN old.id = 6 BEGIN "
                           "SELECT RAISE(ABORT, 'id 6 stays'); END"));
}

TEST_F(ChangeBesideTransactionTest, AFailedStatementLeavesItsTargetAndTheCallersTransactionAsTheyWere) {
  struct TCase {
    const char* Name;
    const char* Sql;
    int Code;
    bool Trigger = false;
  };
  const TCase cases[] = {
      // 1 becomes 11 and 2 becomes 9 before 3 would become 7.
      {"update meets a duplicate", "UPDATE c SET id = 13 - id * 2", err::DuplicateKey},
      {"update succeeds", "UPDATE c SET id = id + 100 WHERE id > 5", 0},
      {"insert select meets a duplicate", "INSERT INTO c SELECT n FROM src", err::DuplicateKey},
      {"insert select succeeds", "INSERT INTO c (id) SELECT n + 100 FROM src", 0},
      {"delete refused midway", "DELETE FROM c WHERE id > 2", err::TriggerError, true},
      {"delete succeeds", "DELETE FROM c WHERE id > 6", 0},
  };
  for (const TCase& c : cases) {
    for (const char* end : {"ROLLBACK", "COMMIT"}) {
      SCOPED_TRACE(std::string(c.Name) + ", then " + end);
      FillC();
      const TIds before = Targets.Ids("c");
      if (c.Trigger) RefuseDeletingSix(Db.Engine, Targets);
      OnCallers("START TRANSACTION WITH o", "BEGIN");
      OnCallers("INSERT INTO o VALUES (1)", "INSERT INTO o VALUES (1)");
      OnCallers("INSERT INTO o VALUES (2)", "INSERT INTO o VALUES (2)");

      EXPECT_EQ(OnTargets(c.Sql), c.Code);
      if (c.Code != 0) {
        EXPECT_EQ(Targets.Ids("c"), before);
      }
      // The caller's transaction goes on, with its pending rows on o.
      EXPECT_TRUE(Db.Directory->InTransaction());
      EXPECT_TRUE(Db.Directory->IsRestricted());
      EXPECT_EQ(Seen(), Expected(true));
      EXPECT_EQ(ReadInAnotherProcess(), Expected(false));

      OnCallers(end, end);
      if (std::string(end) == "COMMIT") {
        ASSERT_TRUE(Committed.Exec("INSERT INTO o SELECT 1 UNION ALL SELECT 2"));
      }
      EXPECT_FALSE(Db.Directory->InTransaction());
      EXPECT_EQ(Seen(), Expected(false));
      EXPECT_EQ(ReadInAnotherProcess(), Expected(false));

      if (c.Trigger) {
        Db.Engine.SetOnTrigger({});
        ASSERT_TRUE(Targets.Exec("DROP TRIGGER keep6"));
      }
    }
  }
}

// While the statement runs, another process sees none of its rows; once it
// ends, all of them, though the caller's transaction is still open. An
// abort through the progress callback takes back every row.
TEST_F(ChangeBesideTransactionTest, AnotherProcessSeesAllOrNothingOfTheStatement) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "run to its end");
    const std::string before = Seen();
    OnCallers("START TRANSACTION WITH o", "BEGIN");
    OnCallers("INSERT INTO o VALUES (5)", "INSERT INTO o VALUES (5)");
    auto statement = Db.NewStatement();
    statement->Prepare("UPDATE c SET id = id * 10", 1, 1);
    std::string midway;
    statement->SetQueryProgressCallback(nullptr, [&](void*, std::uint16_t percent, bool& stop) {
      if (percent < 50 || !midway.empty()) return;
      midway = ReadInAnotherProcess();
      stop = abort;
    });
    statement->Execute({}, false);
    EXPECT_EQ(midway, before);
    if (!abort) {
      ASSERT_TRUE(Targets.Exec("UPDATE c SET id = id * 10"));
    }
    EXPECT_EQ(ReadInAnotherProcess(), Expected(false));
    EXPECT_EQ(Seen(), Expected(true));
    EXPECT_TRUE(Db.Directory->InTransaction());
    OnCallers("ROLLBACK", "ROLLBACK");
    EXPECT_EQ(Seen(), Expected(false));
  }
}

}  // namespace
}  // namespace tarn::testing

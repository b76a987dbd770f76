// A condition no index serves, on a table of many more records than its
// record cache holds: the scan reads the records in runs beside the cache,
// and still sees what reading them through the cache shows. Inside a
// transaction, the transaction's own changes (held in the cache only);
// after a ROLLBACK, what is on disk again; after another process's change,
// that change. So does a join's probe into such a table, which reads the
// records it finds one at a time beside the cache. SQLite, given the same
// statements, is the oracle.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TIds = std::vector<std::int32_t>;

constexpr int kRows = 1200;
// Records the table's cache holds: far fewer than the table's.
constexpr int kCachedRecords = 16;

// Conditions no index serves: the table has none.
const char* const kQueries[] = {
    "SELECT id FROM t WHERE amount > 500 AND name LIKE 'N1%' ORDER BY id",
    "SELECT id FROM t WHERE amount < 40 OR amount > 960 ORDER BY id",
    "SELECT id FROM t WHERE name = 'N77' ORDER BY id",
};

class TOracle {
 public:
  TOracle() { sqlite3_open(":memory:", &FDb); }
  ~TOracle() { sqlite3_close(FDb); }
  TOracle(const TOracle&) = delete;
  TOracle& operator=(const TOracle&) = delete;

  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  TIds Ids(const std::string& sql) {
    TIds ids;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    return ids;
  }

 private:
  sqlite3* FDb = nullptr;
};

// A folder on an engine whose record caches hold kCachedRecords.
struct TSmallCacheDatabase {
  TSmallCacheDatabase() {
    Engine.SetMaxTableDataBufferSize(0);
    Engine.SetMaxTableDataBufferCount(kCachedRecords);
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Directory = &Session->OpenDataDirectory("Shop", Folder.Path().string(), false, false);
  }

  std::unique_ptr<TQueryStatement> NewStatement() { return std::make_unique<TQueryStatement>(*Directory); }

  belvane::testing::TempDir Folder;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;
};

// Statements run here and in the oracle, on an engine of small record
// caches.
class TSmallCacheTest : public ::testing::Test {
 protected:
  void Run(const std::string& sql) {
    auto statement = Db.NewStatement();
    statement->Prepare(sql, 1, 1);
    statement->Execute({}, false);
  }

  void Both(const std::string& sql) {
    Run(sql);
    Oracle.Exec(sql);
  }

  // The integers of the first column of a statement's rows.
  TIds Ids(const std::string& sql) {
    auto statement = Db.NewStatement();
    statement->SetMaxRowCount(-1);
    statement->Prepare(sql, 1, 1);
    statement->Execute({}, false);
    TDataCursor& result = *statement->RootQuery->GetResultCursor();
    std::vector<std::uint8_t> record(result.GetRecordSize());
    TIds ids;
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4] = {};
      result.GetFieldValue(1, record, value);
      ids.push_back(ReadI32LE(value));
    }
    return ids;
  }

  // Runs change in a process of its own, then in the oracle.
  void ChangeInAnotherProcess(const std::string& change) {
    const std::string folder = Db.Folder.Path().string();
    const int code = belvane::testing::InEngineChild([&] {
      TDataEngine engine;
      engine.Start("tarn.lck");
      TDataSession& session = engine.CreateSession();
      TQueryStatement statement(session.OpenDataDirectory("Shop", folder, false, false));
      statement.Prepare(change, 1, 1);
      statement.Execute({}, false);
      return 0;
    });
    ASSERT_EQ(code, 0);
    Oracle.Exec(change);
  }

  TSmallCacheDatabase Db;
  TOracle Oracle;
};

class UnindexedScanTest : public TSmallCacheTest {
 protected:
  UnindexedScanTest() {
    const std::string create = "CREATE TABLE t (id INTEGER, name VARCHAR(20), amount INTEGER)";
    Run(create);
    Oracle.Exec(create);
    for (int id = 1; id <= kRows; ++id) Both(Insert(id, (id * 7919) % 1000));
  }

  static std::string Insert(int id, int amount) {
    return "INSERT INTO t VALUES (" + std::to_string(id) + ", 'N" + std::to_string(id % 150) + "', " +
           std::to_string(amount) + ")";
  }

  // The ids of the records a cursor filter on t lets through: amount > 500.
  TIds FilteredIds() {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("t");
    cursor.Open({.NaturalOrderOnOpen = true});
    TFilter& filter = cursor.AddFilter(
        {.Callback = [&cursor](void*, std::uint16_t size, const std::uint8_t* record, std::int32_t) {
          std::uint8_t value[4] = {};
          const bool isNull = cursor.GetFieldValue(3, std::span<const std::uint8_t>(record, size), value);
          return !isNull && ReadI32LE(value) > 500;
        }});
    cursor.ActivateFilter(&filter);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    TIds ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4] = {};
      cursor.GetFieldValue(1, record, value);
      ids.push_back(ReadI32LE(value));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Every query, here and in the oracle, and a cursor filter's records.
  void ExpectSameRows(const std::string& when) {
    for (const char* sql : kQueries) EXPECT_EQ(Ids(sql), Oracle.Ids(sql)) << when << ": " << sql;
    EXPECT_EQ(FilteredIds(), Oracle.Ids("SELECT id FROM t WHERE amount > 500 ORDER BY id")) << when << ": filter";
  }
};

// The table really is larger than its cache: its scans read in runs.
TEST_F(UnindexedScanTest, TheTableOutgrowsItsCache) {
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open({.NaturalOrderOnOpen = true});
  TDataFile& data = cursor.GetTable().Standard().Data;
  EXPECT_LE(data.CacheLimit(), 2 * kCachedRecords);
  EXPECT_EQ(static_cast<int>(data.GetBufferCount()), kRows);
  ExpectSameRows("as filled");
}

// A statement's scan, as a filter's, reads the records beside the cache:
// the records it passes are not taken into the cache, which a read
// through the cache would leave holding the table's last records.
TEST_F(UnindexedScanTest, AStatementsScanLeavesTheCacheAsItWas) {
  // Keeps the table open, its cache as the open left it, between the
  // statements.
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open({.NaturalOrderOnOpen = true});
  TDataFile& data = cursor.GetTable().Standard().Data;
  const auto cachedTail = [&data] {
    int cached = 0;
    for (int number = kRows - kCachedRecords + 1; number <= kRows; ++number)
      if (data.CachedBuffer(static_cast<std::uint32_t>(number)) != nullptr) ++cached;
    return cached;
  };
  ASSERT_EQ(cachedTail(), 0);
  for (const char* sql : kQueries) {
    EXPECT_EQ(Ids(sql), Oracle.Ids(sql)) << sql;
    EXPECT_EQ(cachedTail(), 0) << sql;
  }
}

TEST_F(UnindexedScanTest, SeesTheTransactionsOwnChangesAndWhatAnEndLeaves) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Changes;
  };
  const TCase cases[] = {
      {"update", {"UPDATE t SET amount = 1000 - amount WHERE id BETWEEN 100 AND 700",
                  "UPDATE t SET name = 'N77' WHERE amount > 990"}},
      // Few enough that the cache holds them all, changed, and the file
      // still the records as they were.
      {"update of a few", {"UPDATE t SET amount = 999, name = 'N77' WHERE id = 3 OR id = 600 OR id = 1199",
                           "UPDATE t SET amount = 1 WHERE id = 601"}},
      {"append", {Insert(5001, 999), Insert(5002, 501), "INSERT INTO t VALUES (5003, 'N77', 20)"}},
      {"delete", {"DELETE FROM t WHERE id BETWEEN 50 AND 650", "DELETE FROM t WHERE name = 'N77'"}},
      {"all three", {"UPDATE t SET amount = 970 WHERE id < 300", Insert(6001, 990),
                     "DELETE FROM t WHERE amount < 10"}},
  };
  for (const TCase& c : cases) {
    for (const char* end : {"ROLLBACK", "COMMIT"}) {
      SCOPED_TRACE(std::string(c.Name) + ", then " + end);
      ExpectSameRows("before");
      Run("START TRANSACTION");
      Oracle.Exec("BEGIN");
      for (const std::string& change : c.Changes) {
        Both(change);
        ExpectSameRows("inside the transaction after " + change);
      }
      Both(end);
      ExpectSameRows(std::string("after ") + end);
    }
  }
}

TEST_F(UnindexedScanTest, SeesAnotherProcesssChange) {
  const std::vector<std::string> changes = {
      "UPDATE t SET amount = 1000 - amount WHERE id > 600",
      Insert(7001, 999),
      "DELETE FROM t WHERE id BETWEEN 10 AND 400",
  };
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    // The caches hold the table as it was.
    ExpectSameRows("before");
    ChangeInAnotherProcess(change);
    if (HasFatalFailure()) return;
    ExpectSameRows("after the other process's change");
  }
}

// A join's probe into a table too large for the probe to keep and larger
// than its record cache reads the records it finds beside the cache, and
// sees what a read through the cache shows: the transaction's own changes,
// what its end leaves, another process's change.
class JoinProbeBesideTest : public TSmallCacheTest {
 protected:
  static constexpr int kWideRows = 1100;  // about 4.5 MB of records
  static constexpr int kRefs = 400;

  JoinProbeBesideTest() {
    std::string create = "CREATE TABLE w (id INTEGER, amount INTEGER";
    for (int p = 1; p <= 8; ++p) create += ", p" + std::to_string(p) + " VARCHAR(512)";
    Run(create + ")");
    Oracle.Exec("CREATE TABLE w (id INTEGER, amount INTEGER)");
    Run("CREATE INDEX wid ON w (id)");
    for (int id = 1; id <= kWideRows; ++id) {
      Both("INSERT INTO w (id, amount) VALUES (" + std::to_string(id) + ", " + std::to_string(id * 37 % 1000) + ")");
    }
    Both("CREATE TABLE k (ref INTEGER)");
    for (int i = 0; i < kRefs; ++i) Both("INSERT INTO k VALUES (" + std::to_string(1 + i * 7919 % kWideRows) + ")");
  }

  // Each row of k with the amount of its w, k first so that w is probed.
  void ExpectSameRows(const std::string& when) {
    const std::string joined = "SELECT k.ref * 10000 + w.amount AS v FROM k LEFT OUTER JOIN w ON w.id = k.ref";
    const TIds expected = Oracle.Ids(joined + " ORDER BY v");
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRefs));
    TIds ours = Ids(joined);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected) << when;
  }
};

TEST_F(JoinProbeBesideTest, SeesTheTransactionsOwnChangesAndAnotherProcesss) {
  // The probe keeps no table of more than 4 MB of records, and w's cache
  // holds a few of them.
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("w");
  cursor.Open({.NaturalOrderOnOpen = true});
  TDataFile& data = cursor.GetTable().Standard().Data;
  ASSERT_GT(static_cast<std::int64_t>(data.GetBufferCount()) * data.GetBufferSize(), std::int64_t{4} << 20);
  ASSERT_LE(data.CacheLimit(), 2 * kCachedRecords);
  ExpectSameRows("as filled");

  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    SCOPED_TRACE(end);
    Run("START TRANSACTION");
    Oracle.Exec("BEGIN");
    Both("UPDATE w SET amount = amount + 1 WHERE id < 300");
    ExpectSameRows("inside the transaction");
    Both(end);
    ExpectSameRows(std::string("after ") + end);
  }

  ChangeInAnotherProcess("UPDATE w SET amount = 5000 + id WHERE id > 700");
  if (HasFatalFailure()) return;
  ExpectSameRows("after the other process's change");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

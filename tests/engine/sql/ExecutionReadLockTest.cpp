// A SELECT's execution reads its tables under one read lock each, the way
// the program runs it (strict change detection on): taken by the first
// read and kept, through the tables' report, the filters, the counts and
// the rows, where each of those operations took and gave back its own
// before. While the rows are made the lock is given back and taken again
// every max(1, driver's records div TableMaxReadLockCount) rows, and no
// lock is held once the execution has returned: another process writes
// the table at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataTable.h"
#include "support/TempDir.h"
#include "tests/engine/storage/LockCountingFile.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::InEngineChild;
using belvane::testing::TempDir;

constexpr int kLockRows = 120;

class ExecutionReadLockTest : public ::testing::Test {
 protected:
  void Open(std::uint16_t maxReadLockCount) {
    Engine.SetPhysicalFileFactory([this](TDataEngine& owner, const std::string& name) {
      return std::make_unique<TLockCountingFile>(owner, name, Locks);
    });
    Engine.SetTableMaxReadLockCount(maxReadLockCount);
    Engine.Start("tarn.lck");
    TDataSession& session = Engine.CreateSession();
    session.SetStrictChangeDetection(true);
    session.SetForceBufferFlush(true);
    session.SetPrivateDir(Private.Path().string());
    Directory = &session.OpenDataDirectory("Shop", Folder.Path().string(), false, false);
    for (const char* name : {"a", "b"}) {
      TTableStructure structure = NumberedTableStructure(
          {MakeField(0, "x", dt::Integer, 0, 0), MakeField(0, "y", dt::Integer, 0, 0)}, {MakeIndex("ByX", {1}, false)});
      CreateTableFiles(*Directory, name, {.IndexPageSize = 1024}, structure, {}, {});
      TDataCursor cursor(*Directory);
      cursor.SetTableName(name);
      cursor.Open();
      std::vector<std::uint8_t> image(cursor.GetRecordSize());
      for (std::int32_t x = 1; x <= kLockRows; ++x) {
        cursor.InitRecord(image);
        const std::int32_t y = x * 10;
        cursor.SetFieldValue(1, image, false, false, reinterpret_cast<const std::uint8_t*>(&x));
        cursor.SetFieldValue(2, image, false, false, reinterpret_cast<const std::uint8_t*>(&y));
        cursor.AppendRecord(image.data(), {.Reposition = false});
      }
    }
  }

  // Prepares the statement, then counts the read locks its execution
  // takes; the result's rows counted after.
  std::int64_t LocksOfExecution(const std::string& sql, bool live, std::int32_t& rows) {
    Statement = std::make_unique<TQueryStatement>(*Directory);
    Statement->SetMaxRowCount(-1);
    Statement->RequestLive = live;
    Statement->Prepare(sql, 1, 1);
    Locks = 0;
    TDataCursor* result = Statement->Execute({}, false).ResultCursor;
    const std::int64_t locks = Locks;
    EXPECT_NE(result, nullptr);
    rows = result != nullptr ? result->GetRecordCount() : -1;
    return locks;
  }

  // The read locks one read of a table takes.
  std::int64_t LocksOfOneRead() {
    TDataCursor cursor(*Directory);
    cursor.SetTableName("a");
    cursor.Open();
    Locks = 0;
    cursor.SetToBegin();
    return Locks;
  }

  bool AnySourceTableReadLocked() const {
    for (const auto& table : Statement->RootQuery->SourceTables) {
      if (table->IsOpen() && table->Cursor->GetTable().HoldsReadLock()) return true;
    }
    return false;
  }

  TempDir Folder;
  TempDir Private;
  std::int64_t Locks = 0;
  TDataEngine Engine;
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TQueryStatement> Statement;
};

TEST_F(ExecutionReadLockTest, ASelectReadsItsTablesUnderOneReadLockEach) {
  // One share of rows: the lock goes back once the last driver row is had,
  // so that the rows of a canned result may take it once more.
  Open(1);
  const std::int64_t perRead = LocksOfOneRead();
  ASSERT_GT(perRead, 0);
  struct TCase {
    const char* Sql;
    bool Live;
    std::int32_t Rows;
    std::int64_t MostLocks;
  };
  // A live result: the table's report, the WHERE filter, positioning and
  // counting, under one lock. A canned one of one table, a canned join, and
  // a grouped one.
  for (const TCase& c : {TCase{"SELECT * FROM a WHERE x > 50 AND x < 100", true, 49, perRead},
                         TCase{"SELECT x, y FROM a WHERE x > 110", false, 10, 2 * perRead},
                         TCase{"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x WHERE a.x <= 2", false, 2,
                               2 * 2 * perRead},
                         TCase{"SELECT y, COUNT(*) FROM a WHERE x > 110 GROUP BY y", false, 10, 2 * perRead}}) {
    SCOPED_TRACE(c.Sql);
    std::int32_t rows = 0;
    const std::int64_t locks = LocksOfExecution(c.Sql, c.Live, rows);
    EXPECT_GE(locks, perRead);
    EXPECT_LE(locks, c.MostLocks);
    EXPECT_EQ(rows, c.Rows);
    EXPECT_FALSE(AnySourceTableReadLocked()) << "the lock went before the execution returned";
  }
}

TEST_F(ExecutionReadLockTest, RowsGiveTheLockBackAtTheirShareAndTheExecutionLetsGo) {
  // Every 120 div 8 = 15 driver rows the two tables' locks go and are
  // taken again: 8 shares of rows, and the lock taken before them.
  Open(8);
  const std::int64_t perRead = LocksOfOneRead();
  std::int32_t rows = 0;
  const std::int64_t locks =
      LocksOfExecution("SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x NOJOINOPTIMIZE", false, rows);
  EXPECT_EQ(rows, kLockRows);
  EXPECT_GE(locks, 2 * 8 * perRead);
  EXPECT_LE(locks, 2 * (8 + 2) * perRead);
  EXPECT_FALSE(AnySourceTableReadLocked());
  // Another process writes the source table at once: nothing of the
  // execution holds it.
  const int code = InEngineChild([&] {
    TDataEngine engine;
    engine.SetTableWriteLockRetryCount(2);
    engine.SetTableWriteLockWaitTime(1);
    engine.Start("tarn.lck");
    TDataCursor cursor(engine.CreateSession().OpenDataDirectory("Shop", Folder.Path().string(), false, false));
    cursor.SetTableName("b");
    cursor.Open();
    std::vector<std::uint8_t> image(cursor.GetRecordSize());
    cursor.InitRecord(image);
    cursor.AppendRecord(image.data());
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

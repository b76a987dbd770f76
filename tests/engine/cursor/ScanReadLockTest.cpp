// An export of many records keeps the table read lock from one record to
// the next and gives it back every max(1, records div
// TableMaxReadLockCount) records: the lock file sees that many read locks,
// where a lock per record missed was taken before. The lock is given back
// by the time the scan returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "support/TempDir.h"
#include "tests/engine/storage/LockCountingFile.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

constexpr int kScanLockRecords = 600;

// An engine with the smallest record cache, so that the export misses
// every few records, and the read-lock count given.
struct TScanLockShop {
  TScanLockShop(const std::string& path, std::uint16_t maxReadLockCount) {
    engine.SetPhysicalFileFactory([this](TDataEngine& owner, const std::string& name) {
      return std::make_unique<testing::TLockCountingFile>(owner, name, Locks);
    });
    engine.SetMaxTableDataBufferSize(1);
    engine.SetMaxTableDataBufferCount(1);
    engine.SetTableMaxReadLockCount(maxReadLockCount);
    engine.Start("tarn.lck");
    folder = &engine.CreateSession().OpenDataDirectory("Shop", path, false, false);
  }

  std::int64_t Locks = 0;
  TDataEngine engine;
  TDataDirectory* folder = nullptr;
};

TEST(ScanReadLockTest, AnExportTakesTheReadLockOncePerShareOfItsRecords) {
  TempDir dir;
  {
    testing::TCursorShop shop(dir.Path().string());
    TDataTable& table = shop.Create();
    testing::TCursorTableWriter writer(table, false);
    for (int i = 1; i <= kScanLockRecords; ++i) writer.Append("N" + std::to_string(i), i);
    table.FlushBuffers(false, false, false, false, false);
    shop.folder->CloseTable(table, false, false, false, false);
  }
  // Read locks per lock count: one per share of the records between two
  // gives back. With a lock per share of one record, the export locks once
  // per record cache miss, as it did without the hold.
  const struct {
    std::uint16_t MaxReadLockCount;
    std::int64_t Least;
    std::int64_t Most;
  } counts[] = {{1, 1, 1}, {10, 10, 11}, {kScanLockRecords, kScanLockRecords / 16, kScanLockRecords}};
  for (const auto& count : counts) {
    SCOPED_TRACE(count.MaxReadLockCount);
    TempDir out;
    TScanLockShop shop(dir.Path().string(), count.MaxReadLockCount);
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    cursor.Open({.NaturalOrderOnOpen = true});
    std::vector<const TFieldDescriptor*> fields;
    for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) fields.push_back(&cursor.GetFieldDesc(i));
    const std::int64_t before = shop.Locks;
    EXPECT_EQ(cursor.ExportTable((out.Path() / "t.txt").string(), {}, fields), kScanLockRecords);
    const std::int64_t locks = shop.Locks - before;
    EXPECT_GE(locks, count.Least);
    EXPECT_LE(locks, count.Most);
    EXPECT_FALSE(cursor.GetTable().HoldsReadLock()) << "given back when the export returns";
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// A scan of many records (export, copy, stream) keeps the table read lock
// from one record to the next and gives it back every max(1, records div
// TableMaxReadLockCount) records: the lock file sees that many read locks,
// where a lock per record missed was taken before. The lock is given back
// by the time the scan returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

constexpr int kScanLockRecords = 600;

// Counts the range locks taken on the folder's lock file.
class TScanLockCountingFile : public TPhysicalFile {
 public:
  TScanLockCountingFile(TDataEngine& engine, const std::string& name, std::int64_t& locks)
      : TPhysicalFile(engine, name), FLocks(locks), FLockFile(std::filesystem::path(name).filename() == "tarn.lck") {}
  bool LockRange(std::int64_t offset, std::int64_t length) override {
    if (FLockFile) ++FLocks;
    return TPhysicalFile::LockRange(offset, length);
  }

 private:
  std::int64_t& FLocks;
  bool FLockFile;
};

// An engine with a record cache of one record, so that every record read
// misses, and the read-lock count given.
struct TScanLockShop {
  TScanLockShop(const std::string& path, std::uint16_t maxReadLockCount) {
    engine.SetPhysicalFileFactory([this](TDataEngine& owner, const std::string& name) {
      return std::make_unique<TScanLockCountingFile>(owner, name, Locks);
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

struct TScanLockCase {
  const char* Name;
  std::function<void(TDataCursor&, const TempDir&)> Scan;
};

TEST(ScanReadLockTest, AScanTakesTheReadLockOncePerShareOfItsRecords) {
  TempDir dir;
  {
    testing::TCursorShop shop(dir.Path().string());
    TDataTable& table = shop.Create();
    testing::TCursorTableWriter writer(table, false);
    for (int i = 1; i <= kScanLockRecords; ++i) writer.Append("N" + std::to_string(i), i);
    table.FlushBuffers(false, false, false, false, false);
    shop.folder->CloseTable(table, false, false, false, false);
  }
  const TScanLockCase scans[] = {
      {"export",
       [](TDataCursor& cursor, const TempDir& where) {
         std::vector<const TFieldDescriptor*> fields;
         for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) fields.push_back(&cursor.GetFieldDesc(i));
         EXPECT_EQ(cursor.ExportTable((where.Path() / "t.txt").string(), {}, fields), kScanLockRecords);
       }},
      {"copy", [](TDataCursor& cursor, const TempDir&) { cursor.CopyTable("", "copy", false); }},
      {"stream", [](TDataCursor& cursor, const TempDir&) { EXPECT_FALSE(cursor.SaveToStream(TDataCursor::TStreamMode::Plain).empty()); }},
  };
  // Read locks per lock count: the share of the records between two gives
  // back, and one lock more or less for the scan's start and end.
  const struct {
    std::uint16_t MaxReadLockCount;
    std::int64_t Expected;
  } counts[] = {{1, 1}, {10, 10}, {100, 100}, {kScanLockRecords, kScanLockRecords}};
  for (const TScanLockCase& scan : scans) {
    for (const auto& count : counts) {
      SCOPED_TRACE(std::string(scan.Name) + " " + std::to_string(count.MaxReadLockCount));
      TempDir out;
      TScanLockShop shop(dir.Path().string(), count.MaxReadLockCount);
      TDataCursor cursor(*shop.folder);
      cursor.SetTableName("T");
      cursor.Open({.NaturalOrderOnOpen = true});
      const std::int64_t before = shop.Locks;
      scan.Scan(cursor, out);
      const std::int64_t locks = shop.Locks - before;
      EXPECT_GE(locks, count.Expected);
      EXPECT_LE(locks, count.Expected + 8) << "the copy's own table takes a few";
      EXPECT_FALSE(cursor.GetTable().HoldsReadLock()) << "given back when the scan returns";
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

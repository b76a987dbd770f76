// Records read through the engine's page cache: with a record cache of one
// record every read misses it, and the records come from cached pages of
// the data file. What this process writes, and what another process writes,
// empties or packs, is what the next read shows, whether the pages were
// read by a scan or by key.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::InEngineChild;
using belvane::testing::TempDir;
using testing::kCode;
using testing::kName;
using testing::TCursorShop;

using TBytes = std::vector<std::uint8_t>;
// Code by name: what the table should hold.
using TBlockCacheModel = std::map<std::string, std::int32_t>;

// More records than fill a run of pages twice.
constexpr int kBlockCacheRecords = 3000;

std::string BlockCacheName(const TBytes& record) {
  return std::string(reinterpret_cast<const char*>(record.data() + kName + 1));
}

std::int32_t BlockCacheCode(const TBytes& record) { return testing::CursorRecordCode(record); }

TBytes BlockCacheImage(const TDataCursor& cursor, const std::string& name, std::int32_t code) {
  return testing::CursorRecordImage(cursor.GetRecordSize(), name, code);
}

// Every record the cursor reaches in natural order.
TBlockCacheModel BlockCacheWalk(TDataCursor& cursor) {
  TBlockCacheModel seen;
  TBytes record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    EXPECT_TRUE(seen.emplace(BlockCacheName(record), BlockCacheCode(record)).second) << BlockCacheName(record);
  }
  return seen;
}

void BlockCacheOpen(TDataCursor& cursor) {
  cursor.SetTableName("T");
  cursor.Open({.NaturalOrderOnOpen = true});
}

// Walks the cursor to each record Pick chooses and hands it to Change.
void BlockCacheChangeEach(TDataCursor& cursor, const std::function<bool(std::int32_t)>& pick,
                          const std::function<void(TBytes&)>& change) {
  TBytes record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    if (!pick(BlockCacheCode(record))) continue;
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);
    change(record);
  }
}

class CursorBlockCache : public ::testing::Test {
 protected:
  void SetUp() override {
    TCursorShop shop(Path());
    TDataTable& table = shop.Create();
    testing::TCursorTableWriter writer(table, false);
    for (int i = 1; i <= kBlockCacheRecords; ++i) {
      const std::string name = "N" + std::to_string(i);
      writer.Append(name, i);
      Model[name] = i;
    }
    table.FlushBuffers(false, false, false, false, false);
    shop.folder->CloseTable(table, false, false, false, false);
  }
  std::string Path() const { return Dir.Path().string(); }

  TempDir Dir;
  TBlockCacheModel Model;
};

TEST_F(CursorBlockCache, EveryRecordComesBackFromTheBlocks) {
  TCursorShop shop(Path(), true);
  TDataCursor cursor(*shop.folder);
  BlockCacheOpen(cursor);
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
  const std::int64_t filePages =
      static_cast<std::int64_t>(cursor.GetRecordSize()) * kBlockCacheRecords / TDataBlockCache::kPageSize + 2;
  EXPECT_LE(shop.engine.DataBlocks().PagesLoaded(), 2) << "the first walk keeps its runs apart";
  EXPECT_LE(shop.engine.DataBlocks().Loads(), filePages / 8) << "the walk read runs of pages";
  // The second walk keeps the pages, each once.
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
  const std::int64_t loaded = shop.engine.DataBlocks().PagesLoaded();
  EXPECT_GE(loaded, filePages - 2);
  EXPECT_LE(loaded, filePages) << "each page is read once";
  // The record cache holds one record: the third walk reads every record
  // from a page the second one left.
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
  EXPECT_EQ(shop.engine.DataBlocks().PagesLoaded(), loaded);
}

TEST_F(CursorBlockCache, WithoutTheBlockCacheEveryRecordIsReadAlone) {
  TDataEngine engine;
  engine.SetMaxTableDataBufferSize(1);
  engine.SetMaxTableDataBufferCount(1);
  engine.SetDataBlockCacheSize(0);
  engine.Start("tarn.lck");
  TDataCursor cursor(engine.CreateSession().OpenDataDirectory("Shop", Path(), false, false));
  BlockCacheOpen(cursor);
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
  EXPECT_EQ(engine.DataBlocks().PagesLoaded(), 0);
}

TEST_F(CursorBlockCache, ThisProcessWritesReachTheCachedBlocks) {
  TCursorShop shop(Path(), true);
  TDataCursor cursor(*shop.folder);
  BlockCacheOpen(cursor);
  // Walked twice, the table's pages are kept.
  ASSERT_EQ(BlockCacheWalk(cursor), Model);
  ASSERT_EQ(BlockCacheWalk(cursor), Model);
  const std::int64_t loaded = shop.engine.DataBlocks().PagesLoaded();

  // Read, write, read back: the written bytes replace the cached ones, no
  // page is read again.
  BlockCacheChangeEach(
      cursor, [](std::int32_t code) { return code % 7 == 0; },
      [&](TBytes& record) {
        WriteI32LE(record.data() + kCode + 1, BlockCacheCode(record) + 100000);
        cursor.ModifyRecord(record.data());
        Model[BlockCacheName(record)] += 100000;
      });
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
  EXPECT_EQ(shop.engine.DataBlocks().PagesLoaded(), loaded);

  BlockCacheChangeEach(
      cursor, [](std::int32_t code) { return code % 5 == 0; },
      [&](TBytes& record) {
        cursor.DeleteRecord(record.data());
        Model.erase(BlockCacheName(record));
      });
  for (int i = 1; i <= 600; ++i) {
    const std::string name = "A" + std::to_string(i);
    TBytes image = BlockCacheImage(cursor, name, -i);
    cursor.AppendRecord(image.data());
    Model[name] = -i;
  }
  EXPECT_EQ(BlockCacheWalk(cursor), Model);
}

// What another process does to the table while this one keeps it open.
struct TBlockCacheChange {
  const char* Name;
  std::function<void(TDataCursor&)> Child;
  std::function<void(TBlockCacheModel&)> Expect;
};

TEST_F(CursorBlockCache, AnotherProcessChangeIsSeenAtTheNextRead) {
  const std::vector<TBlockCacheChange> changes = {
      {"update",
       [](TDataCursor& cursor) {
         BlockCacheChangeEach(
             cursor, [](std::int32_t code) { return code % 3 == 0; },
             [&](TBytes& record) {
               WriteI32LE(record.data() + kCode + 1, -BlockCacheCode(record));
               cursor.ModifyRecord(record.data());
             });
       },
       [](TBlockCacheModel& model) {
         for (auto& [name, code] : model) {
           if (code % 3 == 0) code = -code;
         }
       }},
      {"append",
       [](TDataCursor& cursor) {
         for (int i = 1; i <= 700; ++i) {
           TBytes image = BlockCacheImage(cursor, "C" + std::to_string(i), 500000 + i);
           cursor.AppendRecord(image.data());
         }
       },
       [](TBlockCacheModel& model) {
         for (int i = 1; i <= 700; ++i) model["C" + std::to_string(i)] = 500000 + i;
       }},
      {"delete",
       [](TDataCursor& cursor) {
         BlockCacheChangeEach(
             cursor, [](std::int32_t code) { return code % 4 == 1; },
             [&](TBytes& record) { cursor.DeleteRecord(record.data()); });
       },
       [](TBlockCacheModel& model) { std::erase_if(model, [](const auto& entry) { return entry.second % 4 == 1; }); }},
  };

  TCursorShop shop(Path(), true);
  TDataCursor cursor(*shop.folder);
  BlockCacheOpen(cursor);
  ASSERT_EQ(BlockCacheWalk(cursor), Model);
  for (const TBlockCacheChange& change : changes) {
    SCOPED_TRACE(change.Name);
    const std::int64_t loaded = shop.engine.DataBlocks().PagesLoaded();
    const int code = InEngineChild([&] {
      TCursorShop other(Path());
      TDataCursor writer(*other.folder);
      BlockCacheOpen(writer);
      change.Child(writer);
      return 0;
    });
    ASSERT_EQ(code, 0);
    change.Expect(Model);
    EXPECT_EQ(BlockCacheWalk(cursor), Model);
    EXPECT_GT(shop.engine.DataBlocks().PagesLoaded(), loaded) << "the pages were read again";
  }
}

// Records found by key from all over the table: each miss reads the page
// that holds the record, not the records around it one run at a time; a
// page once read serves every record in it; another process's change to a
// record whose page is cached is what the next search finds.
TEST_F(CursorBlockCache, RecordsFoundByKeyComeFromTheirPagesAndShowAnotherProcessChange) {
  TCursorShop shop(Path(), true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.SetIndexName("ByName");
  // Names in an order that jumps about the file: the records went in by
  // code, and the codes here step by a prime.
  std::vector<std::string> names;
  for (int i = 0; i < kBlockCacheRecords; ++i) names.push_back("N" + std::to_string(1 + (i * 1237) % kBlockCacheRecords));
  const auto findAll = [&] {
    TBlockCacheModel found;
    for (const std::string& name : names) {
      TBytes record = BlockCacheImage(cursor, name, 0);
      EXPECT_TRUE(cursor.FindRecordByKey(record.data(), record.data())) << name;
      found[BlockCacheName(record)] = BlockCacheCode(record);
    }
    return found;
  };
  TDataBlockCache& pages = shop.engine.DataBlocks();
  const std::int64_t loads = pages.Loads();
  ASSERT_EQ(findAll(), Model);
  const std::int64_t filePages =
      static_cast<std::int64_t>(cursor.GetRecordSize()) * kBlockCacheRecords / TDataBlockCache::kPageSize + 2;
  EXPECT_LE(pages.PagesLoaded(), filePages) << "each page is read once";
  EXPECT_LE(pages.Loads() - loads, filePages) << "a read of the record's page for each page";
  EXPECT_GE(pages.Loads() - loads, filePages / 2) << "no runs read ahead for reads by key";
  const std::int64_t loaded = pages.PagesLoaded();
  ASSERT_EQ(findAll(), Model);
  EXPECT_EQ(pages.PagesLoaded(), loaded) << "a second search of every record reads no page";

  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Path());
              TDataCursor writer(*other.folder);
              BlockCacheOpen(writer);
              BlockCacheChangeEach(
                  writer, [](std::int32_t code) { return code % 11 == 0; },
                  [&](TBytes& record) {
                    WriteI32LE(record.data() + kCode + 1, 700000 + BlockCacheCode(record));
                    writer.ModifyRecord(record.data());
                  });
              return 0;
            }),
            0);
  for (auto& [name, code] : Model) {
    if (code % 11 == 0) code += 700000;
  }
  EXPECT_EQ(findAll(), Model);
  EXPECT_GT(pages.PagesLoaded(), loaded) << "the pages were read again";
}

TEST_F(CursorBlockCache, AnotherProcessEmptyingOrPackingTheTableIsSeen) {
  TCursorShop shop(Path(), true);
  const auto walkAgain = [&] {
    TDataCursor cursor(*shop.folder);
    BlockCacheOpen(cursor);
    return BlockCacheWalk(cursor);
  };
  ASSERT_EQ(walkAgain(), Model);

  // Packing: every other record deleted, the rest rewritten into files
  // without the gaps, shorter than the pages this process read.
  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Path());
              {
                TDataCursor writer(*other.folder);
                BlockCacheOpen(writer);
                BlockCacheChangeEach(
                    writer, [](std::int32_t code) { return code % 2 == 0; },
                    [&](TBytes& record) { writer.DeleteRecord(record.data()); });
              }
              TDataCursor packer(*other.folder);
              packer.SetTableName("T");
              packer.OptimizeTable("", true);
              return 0;
            }),
            0);
  std::erase_if(Model, [](const auto& entry) { return entry.second % 2 == 0; });
  EXPECT_EQ(walkAgain(), Model);

  // Emptying: the data file goes back to its header, then a few records.
  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Path());
              TDataCursor writer(*other.folder);
              writer.SetTableName("T");
              writer.Open({.Exclusive = true, .NaturalOrderOnOpen = true});
              writer.EmptyTable();
              for (int i = 1; i <= 5; ++i) {
                TBytes image = BlockCacheImage(writer, "E" + std::to_string(i), i);
                writer.AppendRecord(image.data());
              }
              return 0;
            }),
            0);
  Model.clear();
  for (int i = 1; i <= 5; ++i) Model["E" + std::to_string(i)] = i;
  EXPECT_EQ(walkAgain(), Model);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// The record scan that builds a filter's bitmap, as the table files see
// it: when it gives up the table read lock so that writers of other
// processes get a turn, and how it reads the data file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::TCursorTableWriter;

// What reaches the files, in order: 'L' and 'U' a lock and an unlock of a
// byte of the folder's lock file (a table read lock), 'r' a read of the
// data file. The test adds 't' for every record its filter tests.
struct TFileEvents {
  std::string Log;
  bool Recording = false;
  void Note(char event) {
    if (Recording) Log.push_back(event);
  }
};

class TWatchedFile : public TPhysicalFile {
 public:
  TWatchedFile(TDataEngine& engine, const std::string& name, TFileEvents& events)
      : TPhysicalFile(engine, name), FEvents(events), FExtension(name.substr(name.size() - 4)) {}

  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override {
    if (FExtension == ".dat") FEvents.Note('r');
    return TPhysicalFile::Read(handle, buffer, count);
  }
  bool LockRange(std::int64_t offset, std::int64_t length) override {
    const bool locked = TPhysicalFile::LockRange(offset, length);
    if (locked && FExtension == ".lck" && length == 1) FEvents.Note('L');
    return locked;
  }
  bool UnlockRange(std::int64_t offset, std::int64_t length) override {
    if (FExtension == ".lck" && length == 1) FEvents.Note('U');
    return TPhysicalFile::UnlockRange(offset, length);
  }

 private:
  TFileEvents& FEvents;
  std::string FExtension;
};

// An engine whose files report to Events. SmallCaches: one record buffer,
// so that every read of the scan misses and takes the read lock again.
struct TWatchedShop {
  TWatchedShop(const std::string& path, bool smallCaches) {
    engine.SetPhysicalFileFactory([this](TDataEngine& owner, const std::string& name) -> std::unique_ptr<TBaseFile> {
      return std::make_unique<TWatchedFile>(owner, name, Events);
    });
    if (smallCaches) {
      engine.SetMaxTableDataBufferSize(1);
      engine.SetMaxTableDataBufferCount(1);
    }
    // The reads watched are the record cache's own passes, not the blocks
    // beneath it.
    engine.SetDataBlockCacheSize(0);
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }

  // The test table with records 1 .. count.
  void Fill(int count) {
    TDataTable& created = folder->CreateTable("t", MakeTableWriter(testing::CursorTable()), false);
    folder->CloseTable(created, false, false, false, false);
    TDataTable& table = folder->OpenTable("t", "", true, false, false, false, false, false);
    TCursorTableWriter writer(table);
    for (int i = 1; i <= count; ++i) writer.Append("R" + std::to_string(i), i);
    folder->CloseTable(table, false, false, false, false);
  }

  TFileEvents Events;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The events from the first record tested to the release after the last.
std::string ScanEvents(const std::string& log) {
  const std::size_t first = log.find('t');
  const std::size_t release = log.find('U', log.rfind('t'));
  if (first == std::string::npos || release == std::string::npos) return log;
  return log.substr(first, release - first + 1);
}

std::string Without(std::string events, char event) {
  std::erase(events, event);
  return events;
}

// Tested records come in groups of interval, each group read under one
// read lock that is given back after its last record.
std::string ReleasedEvery(int interval, int records) {
  std::string expected;
  for (int done = 1; done <= records; ++done) {
    expected += 't';
    if (done % interval == 0 || done == records) expected += done == records ? "U" : "UL";
  }
  return expected;
}

// As ReleasedEvery, with the reads of the data file: each interval starts
// with the read lock and the header read of its change check, and every
// passLength records of it come in one read.
std::string ReadInPasses(int interval, int records, int passLength) {
  std::string expected;
  for (int done = 0; done < records; ++done) {
    if (done % interval == 0) expected += "Lr";
    if (done % interval % passLength == 0) expected += 'r';
    expected += 't';
    if ((done + 1) % interval == 0 || done + 1 == records) expected += 'U';
  }
  return ScanEvents(expected);
}

class CursorScanTest : public ::testing::Test {
 protected:
  // A cursor over the filled table, on shop's engine.
  static std::unique_ptr<TDataCursor> Open(TWatchedShop& shop) {
    auto cursor = std::make_unique<TDataCursor>(*shop.folder);
    cursor->SetTableName("T");
    cursor->Open({.NaturalOrderOnOpen = true});
    return cursor;
  }

  // Activates filter from a cold cache, so that the scan misses on its
  // first read after every release and takes the read lock again; the
  // events of its scan.
  static std::string ScanWith(TWatchedShop& shop, TDataCursor& cursor, TFilter& filter) {
    cursor.GetTable().DiscardBuffers(false, false, false);
    shop.Events.Log.clear();
    shop.Events.Recording = true;
    cursor.ActivateFilter(&filter);
    shop.Events.Recording = false;
    return ScanEvents(shop.Events.Log);
  }

  TempDir Dir;
};

TEST_F(CursorScanTest, TheScanGivesUpTheReadLockEveryHundredthOfItsRecords) {
  struct TCase {
    int Slots;
    // The records of every other slot were let through by a filter before.
    bool Restricted;
    int Interval;
    // Strict change detection takes the read lock when a read begins, not
    // when it misses the cache: the scan takes it again itself.
    bool Strict = false;
  };
  const TCase cases[] = {
      {1000, false, 10},        // 1,000 slots / 100 read locks
      {50, false, 1},           // fewer records than read locks: after each
      {1000, true, 5},          // 500 records to visit
      {250, true, 1},           // 125 to visit
      {1000, false, 10, true},  // strict
      {250, true, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Slots) + (c.Restricted ? " restricted" : " all") + (c.Strict ? " strict" : ""));
    TempDir dir;
    TWatchedShop shop(dir.Path().string(), true);
    shop.session->SetStrictChangeDetection(c.Strict);
    ASSERT_EQ(shop.engine.Settings().TableMaxReadLockCount, 100);
    shop.Fill(c.Slots);
    auto cursor = Open(shop);
    std::string* log = &shop.Events.Log;
    TFilter& odd = cursor->AddFilter(
        {.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) { return number % 2 == 1; }});
    if (c.Restricted) cursor->ActivateFilter(&odd);
    std::vector<std::int32_t> tested;
    TFilter& watched = cursor->AddFilter(
        {.Callback = [log, &tested](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) {
           log->push_back('t');
           tested.push_back(number);
           return true;
         },
         .RunsAfterOthers = c.Restricted});
    const std::string events = ScanWith(shop, *cursor, watched);
    const int visits = c.Restricted ? c.Slots / 2 : c.Slots;
    ASSERT_EQ(static_cast<int>(tested.size()), visits);
    EXPECT_EQ(tested.back(), c.Restricted ? c.Slots - 1 : c.Slots);
    EXPECT_EQ(Without(events, 'r'), ReleasedEvery(c.Interval, visits));
    EXPECT_EQ(cursor->GetRecordCount(), visits);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// A miss reads on over the run of records the scan visits next, but never
// past the next release of the read lock: what the pass brings in is read
// under the lock it took.
TEST_F(CursorScanTest, AMissReadsAheadOverTheRecordsTheScanVisitsNext) {
  struct TCase {
    int Slots;
    bool Restricted;
    int Interval;
    // Records per read of the data file.
    int PassLength;
  };
  const TCase cases[] = {
      {1000, false, 10, 10},  // every slot, up to each release
      {1000, true, 5, 1},     // every other slot: no run to read on over
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Slots) + (c.Restricted ? " restricted" : " all"));
    TempDir dir;
    TWatchedShop shop(dir.Path().string(), false);
    shop.Fill(c.Slots);
    auto cursor = Open(shop);
    std::string* log = &shop.Events.Log;
    TFilter& odd = cursor->AddFilter(
        {.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) { return number % 2 == 1; }});
    if (c.Restricted) cursor->ActivateFilter(&odd);
    TFilter& watched = cursor->AddFilter({.Callback =
                                              [log](void*, std::uint16_t, const std::uint8_t*, std::int32_t) {
                                                log->push_back('t');
                                                return true;
                                              },
                                          .RunsAfterOthers = c.Restricted});
    const int visits = c.Restricted ? c.Slots / 2 : c.Slots;
    EXPECT_EQ(ScanWith(shop, *cursor, watched), ReadInPasses(c.Interval, visits, c.PassLength));
    EXPECT_EQ(cursor->GetRecordCount(), visits);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Activating a filter after another writer changed the table brings the
// cursor up to date first, which builds every active filter's records,
// the new one's too: it is not scanned a second time.
TEST_F(CursorScanTest, AFilterActivatedAfterAChangeElsewhereTestsEachRecordOnce) {
  TWatchedShop shop(Dir.Path().string(), false);
  shop.Fill(40);
  auto cursor = Open(shop);
  std::map<std::int32_t, int> tested;
  TFilter& counted = cursor->AddFilter({.Callback = [&tested](void*, std::uint16_t, const std::uint8_t*,
                                                              std::int32_t number) {
    ++tested[number];
    return number % 3 == 0;
  }});
  TDataTable& table = shop.folder->OpenTable("t", "", true, false, false, false, false, false);
  TCursorTableWriter(table).Append("R41", 41);
  shop.folder->CloseTable(table, false, false, false, false);

  cursor->ActivateFilter(&counted);
  EXPECT_EQ(cursor->GetRecordCount(), 13);
  ASSERT_EQ(tested.size(), 41u);
  std::vector<std::int32_t> again;
  for (const auto& [number, times] : tested) {
    if (times != 1) again.push_back(number);
  }
  EXPECT_EQ(again, std::vector<std::int32_t>{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

#include "engine/storage/BufferedFile.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/EngineError.h"
#include "engine/base/FileSystem.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/UnitTable.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TFaultFileSystem;
using testing::TFileCall;
using belvane::testing::TempDir;

constexpr std::int32_t kUnit = 16;
constexpr std::int64_t kHeader = 32;

class TTestTable : public TTableFileOwner {
 public:
  bool InTransaction() const override { return Transaction; }
  bool HasWrittenFiles() const override { return Written; }
  void MarkFilesWritten() override { Written = true; }
  bool ForceBufferFlush() const override { return false; }
  std::string TableName() const override { return "customer"; }
  std::string DatabaseName() const override { return "shop"; }

  bool Transaction = false;
  bool Written = false;
};

class TTestCursor : public TCacheCursor {
 public:
  bool StrictChangeDetection() const override { return Strict; }
  bool AcquireReadLock() override {
    ++LockCalls;
    return std::exchange(ChangedByOther, false);
  }
  std::int32_t GetReadAheadCount(std::int32_t maximum, std::int32_t) override { return std::min(maximum, ReadAhead); }
  std::int32_t GetBlobReadAheadCount(std::int32_t maximum) override { return std::min(maximum, ReadAhead); }

  bool Strict = false;
  bool ChangedByOther = false;
  int LockCalls = 0;
  std::int32_t ReadAhead = 1;
};

// A file of 16-byte units after a 32-byte header, reading ahead like the
// data file, and noting every write it makes.
class TTestFile : public TBufferedFile {
 public:
  TTestFile(TDataEngine& engine, TTestTable& table) : TBufferedFile(engine, &table) {}

  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TBuffer>(*this); }
  [[noreturn]] void RaiseBuffersCorrupt() override {
    Engine.RaiseError(err::DataBuffersCorrupt, {.Database = Table->DatabaseName(), .Table = Table->TableName()});
  }
  void CheckGrowth() override {
    if (Count >= MaxUnits) Engine.RaiseError(err::TableFull, {.Table = Table->TableName()});
  }
  void AfterGrowth() override { ++Count; }
  std::int32_t GetMaxBuffers() override { return MaxBuffers; }
  std::int32_t GetReadAheadSize() override { return std::max(1, CacheLimit() / 2); }
  std::int32_t GetBufferSize() override { return kUnit; }
  std::int32_t GetDataSize() override { return kUnit; }
  std::int64_t GetHeaderSize() override { return kHeader; }
  std::uint32_t GetBufferCount() override { return Count; }
  std::int32_t GetChangeCount() override { return 0; }
  std::int32_t GetMRUScanDepth() override { return 4; }
  std::int32_t GetGrowthStep() override { return 4; }
  std::int32_t GetReadAheadCount(TCacheCursor* cursor, std::int32_t direction) override {
    return cursor->GetReadAheadCount(ReadAheadSize, direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderChanged() override {}
  bool RereadHeader() override { return false; }

  void Write(const void* buffer, std::int64_t count) override {
    Writes.emplace_back(Seek(kSeekCurrent, 0), count);
    TBufferedFile::Write(buffer, count);
  }
  std::int64_t Read(void* buffer, std::int64_t count, bool allowShort) override {
    Reads.emplace_back(Seek(kSeekCurrent, 0), count);
    return TBufferedFile::Read(buffer, count, allowShort);
  }

  std::uint32_t Count = 0;
  std::uint32_t MaxUnits = 1000;
  std::int32_t MaxBuffers = 8;
  std::vector<std::pair<std::int64_t, std::int64_t>> Writes;
  std::vector<std::pair<std::int64_t, std::int64_t>> Reads;
};

// Unit n on disk holds 16 bytes of value n.
std::vector<std::uint8_t> UnitsOnDisk(std::uint32_t units) {
  std::vector<std::uint8_t> bytes(kHeader, 0xEE);
  for (std::uint32_t n = 1; n <= units; ++n) bytes.insert(bytes.end(), kUnit, static_cast<std::uint8_t>(n));
  return bytes;
}

class BufferedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Start("tarn.lck"); }

  // A table file with Units units on disk, opened and ready.
  void OpenWithUnits(std::uint32_t units, std::int32_t maxBuffers) {
    TEngineFile writer(engine);
    writer.FileName = dir.File("customer.dat");
    writer.CreateNew();
    const auto bytes = UnitsOnDisk(units);
    writer.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    writer.Close();
    file.FileName = dir.File("customer.dat");
    file.Open();
    file.Count = units;
    file.MaxBuffers = maxBuffers;
    file.AfterOpen();
  }

  TBuffer* Get(std::uint32_t number, bool readAhead = false, std::int32_t direction = 0) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(&cursor, 0, number, readAhead, direction, buffer));
    return buffer;
  }

  // Fetches a unit, fills it with Value and leaves it dirty and unpinned.
  void Change(std::uint32_t number, std::uint8_t value) {
    TBuffer* b = Get(number);
    std::vector<std::uint8_t> data(kUnit, value);
    b->LoadFromMemory(data.data());
    file.ReleaseBuffer(b);
  }

  std::uint8_t OnDisk(std::uint32_t number) {
    TEngineFile reader(engine);
    reader.FileName = dir.File("customer.dat");
    reader.Open();
    reader.Seek(kSeekStart, kHeader + (number - 1) * kUnit);
    std::uint8_t byte = 0;
    reader.Read(&byte, 1);
    return byte;
  }

  TDataEngine engine;
  TempDir dir;
  TTestTable table;
  TTestCursor cursor;
  TTestFile file{engine, table};
};

TEST_F(BufferedFileTest, UnitZeroIsCorruptionAndCountPlusOneAppends) {
  OpenWithUnits(3, 8);
  TBuffer* buffer = nullptr;
  try {
    file.GetBuffer(&cursor, 0, 0, false, 0, buffer);
    FAIL() << "unit 0 was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 8962 Data record buffers corrupt in the table 'customer'");
  }
  const std::size_t readsBefore = file.Reads.size();
  TBuffer* appended = Get(4);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(file.Reads.size(), readsBefore);  // nothing read from the file
  EXPECT_EQ(appended->Number, 4u);
  EXPECT_FALSE(appended->Dirty);
  EXPECT_EQ(appended->UseCount, 1);
  EXPECT_EQ(appended->Bytes()[0], 0);
  EXPECT_EQ(file.Count, 4u);
  EXPECT_EQ(cursor.LockCalls, 0);

  // A full table refuses to grow.
  file.MaxUnits = 4;
  try {
    file.GetBuffer(&cursor, 0, 5, false, 0, buffer);
    FAIL() << "grew past the limit";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::TableFull);
  }
  // A unit the file does not hold is a read error naming the table.
  try {
    file.GetBuffer(&cursor, 0, 9, false, 0, buffer);
    FAIL() << "read past the end";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::ReadError);
    EXPECT_EQ(e.ErrorTableName, "customer");
  }
}

TEST_F(BufferedFileTest, CreatedFileGrowsItsCacheByTheGrowthStep) {
  file.FileName = dir.File("new.dat");
  file.CreateNew();
  EXPECT_EQ(file.CacheLimit(), 0);
  // Appended units stay dirty in a transaction, so nothing can be reused.
  table.Transaction = true;
  for (std::uint32_t n = 1; n <= 9; ++n) {
    TBuffer* b = Get(n);
    b->Dirty = true;
    file.ReleaseBuffer(b);
    EXPECT_EQ(file.CacheLimit(), n <= 4 ? 4 : (n <= 8 ? 8 : 12)) << n;
  }
  EXPECT_EQ(file.CachedCount(), 9u);
}

TEST_F(BufferedFileTest, DirtyUnitsGoOutInRunsOfConsecutiveNumbers) {
  OpenWithUnits(10, 16);
  for (std::uint32_t n = 1; n <= 10; ++n) file.ReleaseBuffer(Get(n));
  for (std::uint32_t n : {9u, 3u, 5u, 4u}) Change(n, static_cast<std::uint8_t>(0xA0 + n));
  file.Writes.clear();
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{kHeader + 2 * kUnit, 3 * kUnit},
                                                                       {kHeader + 8 * kUnit, kUnit}};
  EXPECT_EQ(file.Writes, expected);
  EXPECT_TRUE(table.Written);
  for (std::uint32_t n = 1; n <= 10; ++n) {
    const bool changed = n == 3 || n == 4 || n == 5 || n == 9;
    EXPECT_EQ(OnDisk(n), changed ? 0xA0 + n : n) << n;
    EXPECT_FALSE(file.CachedBuffer(n)->Dirty);
  }
  EXPECT_FALSE(file.WriteDirtyBuffers(false));  // nothing left
}

TEST_F(BufferedFileTest, PinnedDirtyUnitInAFullFlushIsCorruption) {
  OpenWithUnits(4, 8);
  TBuffer* pinned = Get(2);
  pinned->Dirty = true;
  try {
    file.WriteDirtyBuffers(false);
    FAIL() << "pinned dirty unit was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
  }
  // Making room skips it instead.
  EXPECT_FALSE(file.WriteDirtyBuffers(true));
  EXPECT_TRUE(pinned->Dirty);
}

TEST_F(BufferedFileTest, ReadAheadKeepsDirtyAndPinnedCachedUnits) {
  OpenWithUnits(10, 16);
  Change(5, 0x55);
  TBuffer* pinned = Get(6);
  pinned->Bytes()[0] = 0x66;  // changed in place while pinned
  cursor.ReadAhead = 4;
  file.Reads.clear();
  TBuffer* four = Get(4, true, 1);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(file.Reads.size(), 1u);  // one pass over units 4-7
  EXPECT_EQ(file.Reads[0], std::make_pair(kHeader + 3 * kUnit, std::int64_t{4 * kUnit}));
  EXPECT_EQ(four->Bytes()[0], 4);
  EXPECT_EQ(file.CachedBuffer(5)->Bytes()[0], 0x55);
  EXPECT_TRUE(file.CachedBuffer(5)->Dirty);
  EXPECT_EQ(pinned->Bytes()[0], 0x66);
  EXPECT_EQ(file.CachedBuffer(7)->Bytes()[0], 7);
  EXPECT_EQ(file.MRUOrder().front(), 4u);
}

TEST_F(BufferedFileTest, ARoomMakingWriteDuringAReadPassSparesTheUnitsOfThePass) {
  // A full cache of dirty units: the pass over units 4-7 must make room, and
  // may write unit 9 for it but not unit 5, whose bytes on disk it has just
  // read and whose cached contents must win.
  OpenWithUnits(10, 2);
  Change(9, 0x99);
  Change(5, 0x55);
  file.ReadAheadSize = 4;
  cursor.ReadAhead = 4;
  file.Writes.clear();
  TBuffer* four = Get(4, true, 1);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->Bytes()[0], 4);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{kHeader + 8 * kUnit, kUnit}};
  EXPECT_EQ(file.Writes, expected);
  EXPECT_EQ(OnDisk(9), 0x99);
  ASSERT_NE(file.CachedBuffer(5), nullptr);
  EXPECT_EQ(file.CachedBuffer(5)->Bytes()[0], 0x55);
  EXPECT_TRUE(file.CachedBuffer(5)->Dirty);
  EXPECT_EQ(OnDisk(5), 5);
  EXPECT_EQ(file.MRUOrder().front(), 4u);
}

TEST_F(BufferedFileTest, ALoadThatGivesLessThanTheUnitIsCorruption) {
  // Inside a transaction that has written, a short read is accepted; a pass
  // that did not bring the asked unit whole is then the kind's corruption.
  OpenWithUnits(3, 8);
  file.Count = 5;  // the header claims units the file does not hold
  table.Transaction = true;
  table.Written = true;
  TBuffer* buffer = nullptr;
  try {
    file.GetBuffer(&cursor, 0, 4, false, 0, buffer);
    FAIL() << "unit 4 was made up";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
    EXPECT_EQ(e.ErrorTableName, "customer");
  }
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file.CachedBuffer(4), nullptr);
  // Units read whole in the same pass are kept.
  cursor.ReadAhead = 3;
  file.ReadAheadSize = 3;
  try {
    file.GetBuffer(&cursor, 0, 4, true, 2, buffer);
    FAIL() << "unit 4 was made up";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
  }
  ASSERT_NE(file.CachedBuffer(3), nullptr);
  EXPECT_EQ(file.CachedBuffer(3)->Bytes()[0], 3);
}

TEST_F(BufferedFileTest, ReadAheadStopsAtTheEndsOfTheFile) {
  OpenWithUnits(6, 16);
  cursor.ReadAhead = 8;
  file.ReleaseBuffer(Get(5, true, 1));
  EXPECT_EQ(file.Reads.back().second, 2 * kUnit);  // units 5 and 6
  file.ReleaseBuffer(Get(2, true, 2));
  EXPECT_EQ(file.Reads.back(), std::make_pair(kHeader, std::int64_t{2 * kUnit}));  // units 1 and 2
  EXPECT_NE(file.CachedBuffer(1), nullptr);
  EXPECT_EQ(file.MRUOrder().front(), 2u);
}

TEST_F(BufferedFileTest, PinnedUnitsAreNeverEvicted) {
  OpenWithUnits(6, 2);
  TBuffer* one = Get(1);  // stays pinned
  file.ReleaseBuffer(Get(2));
  file.ReleaseBuffer(Get(3));  // evicts 2, the only clean unpinned unit
  EXPECT_EQ(file.CachedBuffer(1), one);
  EXPECT_EQ(file.CachedBuffer(2), nullptr);
  EXPECT_NE(file.CachedBuffer(3), nullptr);
  // With everything pinned the cache grows by the step.
  TBuffer* three = Get(3);
  TBuffer* four = Get(4);
  EXPECT_EQ(file.CacheLimit(), 6);
  EXPECT_EQ(file.CachedBuffer(1), one);
  EXPECT_EQ(file.CachedBuffer(3), three);
  EXPECT_NE(four, nullptr);
}

TEST_F(BufferedFileTest, APinCountThatWouldWrapIsRefused) {
  OpenWithUnits(2, 8);
  TBuffer* one = Get(1);
  for (int i = 1; i < 65535; ++i) ASSERT_EQ(Get(1), one);
  EXPECT_EQ(one->UseCount, 65535);
  TBuffer* buffer = nullptr;
  try {
    file.GetBuffer(&cursor, 0, 1, false, 0, buffer);
    FAIL() << "pin count wrapped";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
  }
  EXPECT_EQ(one->UseCount, 65535);
  file.ReleaseBuffer(one);
  EXPECT_EQ(Get(1), one);
}

TEST_F(BufferedFileTest, InsideATransactionTheCacheGrowsInsteadOfWriting) {
  OpenWithUnits(6, 2);
  table.Transaction = true;
  Change(1, 0x11);
  Change(2, 0x22);
  file.Writes.clear();
  file.ReleaseBuffer(Get(3));
  EXPECT_TRUE(file.Writes.empty());
  EXPECT_EQ(file.CacheLimit(), 6);
  EXPECT_TRUE(file.CachedBuffer(1)->Dirty);
  EXPECT_TRUE(file.CachedBuffer(2)->Dirty);
  EXPECT_EQ(OnDisk(1), 1);
}

// A cache found full of changed or pinned units grows at once on the next
// miss, but a unit that became reusable since (unpinned clean, or written)
// is taken again before it grows.
TEST_F(BufferedFileTest, AUnitThatBecameReusableIsTakenBeforeTheCacheGrowsAgain) {
  OpenWithUnits(12, 2);
  table.Transaction = true;
  Change(1, 0x11);
  TBuffer* two = Get(2);                        // pinned, clean
  file.ReleaseBuffer(Get(3));                   // nothing reusable: grows to 6
  EXPECT_EQ(file.CacheLimit(), 6);
  Change(3, 0x33);
  Change(4, 0x44);
  Change(5, 0x55);
  Change(6, 0x66);
  file.ReleaseBuffer(Get(7));                   // full of changes again: 10
  EXPECT_EQ(file.CacheLimit(), 10);
  Change(7, 0x77);
  for (std::uint32_t n = 8; n <= 10; ++n) Change(n, static_cast<std::uint8_t>(n));
  file.ReleaseBuffer(two);                      // unit 2 is reusable now
  file.ReleaseBuffer(Get(11));
  EXPECT_EQ(file.CacheLimit(), 10);
  EXPECT_EQ(file.CachedBuffer(2), nullptr);
  Change(11, 0xBB);
  table.Transaction = false;
  file.WriteDirtyBuffers(false);                // everything is clean now
  table.Transaction = true;
  file.ReleaseBuffer(Get(12));
  EXPECT_EQ(file.CacheLimit(), 10);
  EXPECT_EQ(file.CachedBuffer(1), nullptr);     // the least recently used went
  EXPECT_EQ(OnDisk(1), 0x11);
  EXPECT_EQ(OnDisk(11), 0xBB);
}

// Searches for a reusable unit step over changed and pinned units at the
// least recently used end without walking them again each time; a unit
// stepped over that becomes reusable is still the first to go.
TEST_F(BufferedFileTest, AUnitSteppedOverIsTakenFirstOnceItIsReusable) {
  OpenWithUnits(10, 5);
  TBuffer* one = Get(1);                        // pinned, at the tail
  Change(2, 0x22);
  Change(3, 0x33);
  file.ReleaseBuffer(Get(4));
  file.ReleaseBuffer(Get(5));                   // full: 5, 4, 3, 2, 1
  file.Writes.clear();
  file.ReleaseBuffer(Get(6));                   // takes 4 past 1, 2 and 3
  file.ReleaseBuffer(Get(7));                   // takes 5
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{7, 6, 3, 2, 1}));
  file.ReleaseBuffer(one);
  file.ReleaseBuffer(Get(8));                   // 1 is the least recently used
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{8, 7, 6, 3, 2}));
  EXPECT_EQ(file.CacheLimit(), 5);
  EXPECT_TRUE(file.Writes.empty());
  EXPECT_TRUE(file.CachedBuffer(2)->Dirty);
  EXPECT_TRUE(file.CachedBuffer(3)->Dirty);
  EXPECT_EQ(OnDisk(2), 2);
  file.ReleaseBuffer(Get(9));                   // then 6, past 2 and 3 again
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{9, 8, 7, 3, 2}));
}

// Trimming frees the least recently used clean, unpinned units, stepping
// over changed and pinned ones wherever they stand in the list.
TEST_F(BufferedFileTest, TrimStepsOverChangedAndPinnedUnits) {
  OpenWithUnits(8, 8);
  for (std::uint32_t n = 1; n <= 8; ++n) file.ReleaseBuffer(Get(n));
  table.Transaction = true;
  Change(1, 0x11);
  TBuffer* three = Get(3);
  Change(6, 0x66);
  // The list runs 6, 3, 1, 8, 7, 5, 4, 2 from the most recently used.
  file.MaxBuffers = 4;
  file.TrimBuffers();
  EXPECT_EQ(file.CachedCount(), 4u);
  EXPECT_EQ(file.CacheLimit(), 4);
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{6, 3, 1, 8}));
  // Inside the transaction nothing is written to make room: only the
  // clean unpinned unit 8 can go.
  file.MaxBuffers = 1;
  file.TrimBuffers();
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{6, 3, 1}));
  EXPECT_EQ(file.CacheLimit(), 3);
  file.ReleaseBuffer(three);
  table.Transaction = false;
  file.TrimBuffers();                           // 3 goes, then a write frees 1
  EXPECT_EQ(file.MRUOrder(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(file.CacheLimit(), 1);
  EXPECT_EQ(OnDisk(1), 0x11);
  EXPECT_EQ(OnDisk(6), 0x66);
}

TEST_F(BufferedFileTest, OutsideATransactionAFullDirtyCacheWritesThenReuses) {
  OpenWithUnits(6, 2);
  Change(1, 0x11);
  Change(2, 0x22);
  file.Writes.clear();
  TBuffer* three = Get(3);
  EXPECT_EQ(file.Writes.size(), 1u);  // units 1 and 2 in one run
  EXPECT_EQ(file.CacheLimit(), 2);
  EXPECT_EQ(OnDisk(1), 0x11);
  EXPECT_EQ(OnDisk(2), 0x22);
  EXPECT_EQ(file.CachedBuffer(1), nullptr);  // the least recently used went
  EXPECT_NE(file.CachedBuffer(2), nullptr);
  EXPECT_EQ(three->Bytes()[0], 3);
}

TEST_F(BufferedFileTest, AMissAsksTheCursorAndRestartsWhenTheTableChanged) {
  OpenWithUnits(4, 8);
  cursor.ChangedByOther = true;
  TBuffer* buffer = reinterpret_cast<TBuffer*>(1);
  EXPECT_FALSE(file.GetBuffer(&cursor, 0, 2, false, 0, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(cursor.LockCalls, 1);
  file.ReleaseBuffer(Get(2));
  EXPECT_EQ(cursor.LockCalls, 2);
  file.ReleaseBuffer(Get(2));  // a hit takes no lock
  EXPECT_EQ(cursor.LockCalls, 2);
  cursor.Strict = true;
  file.ReleaseBuffer(Get(3));
  EXPECT_EQ(cursor.LockCalls, 2);
}

TEST_F(BufferedFileTest, TrimShrinksToTheLimitAndCloseLosesDirtyUnits) {
  OpenWithUnits(8, 8);
  for (std::uint32_t n = 1; n <= 8; ++n) file.ReleaseBuffer(Get(n));
  Change(8, 0x88);
  file.MaxBuffers = 3;
  file.TrimBuffers();
  EXPECT_EQ(file.CachedCount(), 3u);
  EXPECT_EQ(file.CacheLimit(), 3);
  EXPECT_NE(file.CachedBuffer(8), nullptr);  // most recently used stay
  Change(7, 0x77);
  file.Close();
  EXPECT_EQ(file.CachedCount(), 0u);
  EXPECT_EQ(OnDisk(7), 7);
}

TEST_F(BufferedFileTest, AFailedWriteLeavesUnwrittenUnitsDirty) {
  OpenWithUnits(4, 16);
  for (std::uint32_t n = 5; n <= 7; ++n) {
    TBuffer* b = Get(n);  // appended, beyond the end of the file on disk
    b->Bytes()[0] = static_cast<std::uint8_t>(0x50 + n);
    b->Dirty = true;
    file.ReleaseBuffer(b);
  }
  // The second run (units 5 to 7) fails, whole or after half of its bytes.
  for (const bool shortWrite : {false, true}) {
    SCOPED_TRACE(shortWrite ? "short write" : "no byte written");
    Change(2, shortWrite ? 0x33 : 0x22);
    TFaultFileSystem files;
    TFileSystemGuard guard(files);
    files.Arm({.Call = TFileCall::Write, .Nth = 2, .Error = ENOSPC, .ShortWrite = shortWrite});
    try {
      file.WriteDirtyBuffers(false);
      ADD_FAILURE() << "a failed write went unnoticed";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::WriteError);
      EXPECT_EQ(e.ErrorTableName, "customer");
    }
    EXPECT_EQ(files.Failures(), 1);
    EXPECT_FALSE(file.CachedBuffer(2)->Dirty);
    for (std::uint32_t n = 5; n <= 7; ++n) EXPECT_TRUE(file.CachedBuffer(n)->Dirty) << "unit " << n;
  }
  // Once the disk takes writes again, the units still dirty go out.
  file.WriteDirtyBuffers(false);
  file.Close();
  EXPECT_EQ(OnDisk(2), 0x33);
  for (std::uint32_t n = 5; n <= 7; ++n) EXPECT_EQ(OnDisk(n), 0x50 + n);
}

// The table the cache finds its buffers in, against a plain map: numbers
// that share a home slot, removals from the middle of probe runs, growth
// and the list's gap filled by its last buffer.
TEST_F(BufferedFileTest, TheUnitTableFindsEveryBufferThroughGrowthAndRemovals) {
  TUnitTable units;
  std::map<std::uint32_t, TBuffer*> model;
  std::mt19937 random(7);
  const auto check = [&] {
    ASSERT_EQ(units.size(), model.size());
    for (const auto& [number, buffer] : model) ASSERT_EQ(units.Find(number), buffer) << number;
    std::size_t listed = 0;
    for (const auto& buffer : units) listed += model.count(buffer->Number);
    ASSERT_EQ(listed, model.size());
  };
  for (int step = 0; step < 4000; ++step) {
    // Few distinct numbers, many of them multiples of a power of two.
    const std::uint32_t number = 1 + static_cast<std::uint32_t>(random() % 300) * ((random() % 2) != 0 ? 64 : 1);
    if (random() % 3 != 0) {
      auto buffer = std::make_unique<TBuffer>(file);
      buffer->SetNumber(number);
      TBuffer* raw = buffer.get();
      const bool fresh = model.count(number) == 0;
      ASSERT_EQ(units.Insert(buffer), fresh) << number;
      ASSERT_EQ(buffer == nullptr, fresh) << "a refused buffer stays with the caller";
      if (fresh) model[number] = raw;
    } else {
      std::unique_ptr<TBuffer> taken = units.Take(number);
      const auto found = model.find(number);
      ASSERT_EQ(taken.get(), found == model.end() ? nullptr : found->second) << number;
      if (found != model.end()) model.erase(found);
    }
    if (step % 50 == 0) check();
  }
  check();
  // A cache that grew in a transaction and is trimmed again.
  for (std::uint32_t number = 20000; number < 24000; ++number) {
    auto buffer = std::make_unique<TBuffer>(file);
    buffer->SetNumber(number);
    model[number] = buffer.get();
    ASSERT_TRUE(units.Insert(buffer));
  }
  check();
  for (std::uint32_t number = 20000; number < 23990; ++number) {
    ASSERT_EQ(units.Take(number).get(), model[number]);
    model.erase(number);
  }
  check();
  EXPECT_EQ(units.Find(0), nullptr);
  EXPECT_EQ(units.Take(0), nullptr);
  units.Clear();
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(units.Find(model.begin()->first), nullptr);
}

TEST_F(BufferedFileTest, RandomUseNeverLosesAChangeNorBreaksTheLists) {
  // Random fetches (with read-ahead both ways), changes, appends, pins,
  // flushes, trims and transactions against a model of what every unit must
  // hold: the cache must always show the latest contents and, once flushed,
  // so must the file. The table holds the file exclusively, as only then may
  // appended units stay unwritten across operations (a shared table writes
  // them at the end of each one), and a read pass may end short at them.
  file.Exclusive = true;
  OpenWithUnits(12, 3);
  table.Written = true;
  std::vector<std::uint8_t> model(13);
  for (std::uint32_t n = 1; n <= 12; ++n) model[n] = static_cast<std::uint8_t>(n);
  std::mt19937 random(4711);
  auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  std::vector<TBuffer*> pinned;
  std::uint8_t next = 0x20;
  cursor.ReadAhead = 5;
  for (int step = 0; step < 3000; ++step) {
    const std::uint32_t action = pick(0, 99);
    if (action < 45) {  // fetch, maybe change, maybe keep pinned
      const std::uint32_t n = pick(1, file.Count);
      file.ReadAheadSize = static_cast<std::int32_t>(pick(1, 6));
      TBuffer* b = Get(n, pick(0, 1) == 1, static_cast<std::int32_t>(pick(0, 2)));
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(b->Number, n);
      ASSERT_EQ(b->Bytes()[0], model[n]) << "unit " << n << " at step " << step;
      if (pick(0, 2) == 0) {
        b->Bytes()[0] = model[n] = ++next;
        b->Dirty = true;
      }
      if (pinned.size() < 3 && pick(0, 4) == 0) {
        pinned.push_back(b);
      } else {
        file.ReleaseBuffer(b);
      }
    } else if (action < 55 && file.Count < 200) {  // append a unit, written later
      TBuffer* b = Get(file.Count + 1);
      ASSERT_NE(b, nullptr);
      model.push_back(++next);
      b->Bytes()[0] = next;
      b->Dirty = true;
      file.ReleaseBuffer(b);
    } else if (action < 70 && !pinned.empty()) {  // unpin
      const std::size_t i = pick(0, static_cast<std::uint32_t>(pinned.size() - 1));
      file.ReleaseBuffer(pinned[i]);
      pinned.erase(pinned.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (action < 78) {
      file.WriteDirtyBuffers(true);
    } else if (action < 84 && !table.Transaction) {
      file.MaxBuffers = static_cast<std::int32_t>(pick(1, 6));
      file.TrimBuffers();
    } else if (action < 90) {
      table.Transaction = !table.Transaction;
    }
    // The lists agree: sorted, each unit once, in the MRU list exactly once.
    std::vector<std::uint32_t> order = file.MRUOrder();
    ASSERT_EQ(order.size(), file.CachedCount());
    std::sort(order.begin(), order.end());
    ASSERT_TRUE(std::adjacent_find(order.begin(), order.end()) == order.end());
    for (std::uint32_t n : order) {
      ASSERT_NE(file.CachedBuffer(n), nullptr);
      ASSERT_EQ(file.CachedBuffer(n)->Bytes()[0], model[n]) << "unit " << n << " at step " << step;
    }
    for (TBuffer* b : pinned) ASSERT_EQ(file.CachedBuffer(b->Number), b) << "a pinned unit was evicted";
  }
  for (TBuffer* b : pinned) file.ReleaseBuffer(b);
  table.Transaction = false;
  file.WriteDirtyBuffers(false);
  file.Close();
  for (std::uint32_t n = 1; n <= file.Count; ++n) EXPECT_EQ(OnDisk(n), model[n]) << "unit " << n;
}

TEST(BufferedFileLimits, MaxBuffersFromSizeAndCount) {
  EXPECT_EQ(ComputeMaxBuffers(32768, 8192, 88), 32768 / (88 + kBufferBookkeepingSize));
  EXPECT_EQ(ComputeMaxBuffers(32768, 10, 88), 10);
  EXPECT_EQ(ComputeMaxBuffers(8192, 8192, 65528), 1);
  EXPECT_EQ(ComputeMaxBuffers(0, 8192, 88), 8192);
}

// The engine file beneath the cache.
class EngineFileTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Start("tarn.lck"); }
  TDataEngine engine;
  TempDir dir;
};

TEST_F(EngineFileTest, FailuresRaiseErrorsNamingTheFile) {
  TEngineFile f(engine);
  f.FileName = dir.File("missing.dat");
  try {
    f.Open();
    FAIL() << "opened a missing file";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::FileNotFound);
    EXPECT_EQ(e.ErrorTableName, f.FileName);
  }
  char byte;
  try {
    f.Read(&byte, 1);
    FAIL() << "read from a closed file";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::ReadError);
  }
  EXPECT_EQ(f.Seek(kSeekStart, 5), 0);
  EXPECT_FALSE(f.LockRange(true, 0, 1));

  f.FileName = dir.File("a.dat");
  f.CreateNew();
  f.Write("abcdef", 6);
  f.Seek(kSeekStart, 4);
  char buffer[4];
  EXPECT_EQ(f.Read(buffer, 4, true), 2);
  f.Seek(kSeekStart, 4);
  try {
    f.Read(buffer, 4);
    FAIL() << "short read accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::ReadError);
    EXPECT_STREQ(e.what(), ("Tarn Engine Error # 9217 Error reading from the table or backup file '" + f.FileName +
                            "'").c_str());
  }
  // Writing nothing keeps the file; truncation is asked for explicitly.
  f.Seek(kSeekStart, 2);
  f.Write("", 0);
  EXPECT_EQ(f.GetSize(), 6);
  EXPECT_EQ(f.Seek(kSeekCurrent, 0), 2);  // GetSize keeps the position
  f.Truncate();
  EXPECT_EQ(f.GetSize(), 2);

  // A second engine file on the name shares the registry object; an
  // exclusive one is refused.
  TEngineFile other(engine);
  other.FileName = f.FileName;
  other.Exclusive = true;
  try {
    other.Open();
    FAIL() << "exclusive open of a file in use";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::AccessDenied);
  }
  EXPECT_FALSE(other.IsOpen);
  try {
    f.Delete();
    FAIL() << "deleted an open file";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::AccessDenied);
  }
  f.Close();
  f.Rename(dir.File("b.dat"));
  EXPECT_EQ(f.FileName, dir.File("b.dat"));
  f.Delete();
  EXPECT_FALSE(f.Exists());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

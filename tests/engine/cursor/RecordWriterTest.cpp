#include "engine/cursor/RecordWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MessageOf;

constexpr std::size_t kName = 25;  // String(20)
constexpr std::size_t kCode = 47;  // Integer
constexpr std::size_t kSeq = 52;   // auto-increment Integer

#if BELVANE_ADDRESS_SANITIZER
constexpr int kSteps = 120;  // the sanitizer build runs a shorter sequence
#else
constexpr int kSteps = 600;
#endif

// Primary index unique on Code, ByName not unique, BySeq unique on the
// auto-increment field.
TTableDefinition WriterTable() {
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 20, kName), MakeField(2, "Code", dt::Integer, 0, kCode),
                       MakeField(3, "Seq", dt::Integer, 0, kSeq, st::AutoInc)};
  TIndexDescriptor primary;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 2;
  primary.KeyLength = 1 + 4;
  primary.Unique = true;
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFieldCount = 1;
  byName.KeyFields[0] = 1;
  byName.KeyLength = 1 + 21 + 4;
  TIndexDescriptor bySeq;
  bySeq.Name = "BySeq";
  bySeq.KeyFieldCount = 1;
  bySeq.KeyFields[0] = 3;
  bySeq.KeyLength = 1 + 4;
  bySeq.Unique = true;
  definition.Indexes = {primary, byName, bySeq};
  definition.IndexPageSize = 1024;
  return definition;
}

using TEntries = std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>>;

class RecordWriterTest : public ::testing::Test {
 protected:
  RecordWriterTest() : Shop(Dir.Path().string()) {
    TDataTable& created = Shop.folder->CreateTable("t", MakeTableWriter(WriterTable()), false);
    Shop.folder->CloseTable(created, false, false, false, false);
    Table = &Shop.OpenTable();
  }

  TDataCursor& Open(const TCursorOpenOptions& options = {}) {
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open(options);
    Record.assign(Cursor->GetRecordSize(), 0);
    return *Cursor;
  }

  std::vector<std::uint8_t> Image(const std::string& name, std::int32_t code) const {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    image[kName] = 1;
    std::memcpy(image.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    image[kCode] = 1;
    WriteI32LE(image.data() + kCode + 1, code);
    return image;
  }

  std::int32_t Append(const std::string& name, std::int32_t code) {
    auto image = Image(name, code);
    Cursor->AppendRecord(image.data());
    return ReadI32LE(image.data() + 1);
  }

  // Stands the (natural-order) cursor on record number and reads it.
  void GoTo(std::int32_t number) {
    std::vector<std::uint8_t> bookmark(4);
    WriteI32LE(bookmark.data(), number);
    ASSERT_TRUE(Cursor->SetToBookmark(bookmark, false));
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
  }

  // Every entry of each index as (key bytes, record number), sorted.
  std::vector<TEntries> WalkIndexes() {
    std::vector<TEntries> all;
    const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table->GetFieldDef(n); };
    for (std::uint8_t number = 0; number <= Table->GetSecondaryIndexCount(); ++number) {
      const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(number, Table->GetIndexDef(number), field, 0);
      TIndexFilePageStore store(Table->Standard().Index, number, nullptr);
      TBTreeSearch search(store, keys);
      TEntries entries;
      TCursorPosition position;
      if (search.MoveToFirst(position).Found) {
        do {
          entries.emplace_back(
              std::vector<std::uint8_t>(position.GetCurrentKey(), position.GetCurrentKey() + keys.GetKeyLength()),
              position.GetCurrentRecordNumber());
        } while (search.StepNext(position).Moved);
      }
      EXPECT_TRUE(search.VerifyIndex({.KeyCount = static_cast<std::int64_t>(entries.size())}))
          << "index " << int(number);
      std::sort(entries.begin(), entries.end());
      all.push_back(std::move(entries));
    }
    return all;
  }

  TempDir Dir;
  testing::TCursorShop Shop;
  TDataTable* Table = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<std::uint8_t> Record;
};

TEST_F(RecordWriterTest, DuplicatePrimaryKeyChangesNothing) {
  Open({.NaturalOrderOnOpen = true});
  Append("a", 1);
  const std::int32_t two = Append("b", 2);
  Append("c", 3);
  GoTo(two);
  Cursor->DeleteRecord(Record.data());
  const auto indexesBefore = WalkIndexes();
  const std::int32_t freeBefore = Table->GetFreeRecordNumber();
  const std::uint32_t slotsBefore = Table->GetPhysicalRecordCount();
  const std::int32_t lastIDBefore = Table->GetLastRecordID();
  const std::int32_t lastSeqBefore = Table->GetLastAutoIncValue();
  ASSERT_EQ(freeBefore, two);

  auto duplicate = Image("z", 3);
  EXPECT_EQ(MessageOf([&] { Cursor->AppendRecord(duplicate.data()); }),
            "Tarn Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'T'");
  // A unique secondary index refuses too, naming itself.
  auto seqTaken = Image("z", 9);
  seqTaken[kSeq] = 1;
  WriteI32LE(seqTaken.data() + kSeq + 1, 1);
  EXPECT_EQ(MessageOf([&] { Cursor->AppendRecord(seqTaken.data()); }),
            "Tarn Engine Error # 9729 Duplicate key found in the index 'BySeq' of the table 'T'");

  EXPECT_EQ(Cursor->GetTableRecordCount(), 2);
  EXPECT_EQ(Table->GetFreeRecordNumber(), freeBefore);
  EXPECT_EQ(Table->GetPhysicalRecordCount(), slotsBefore);
  EXPECT_EQ(Table->GetLastRecordID(), lastIDBefore);
  EXPECT_EQ(Table->GetLastAutoIncValue(), lastSeqBefore);
  EXPECT_EQ(WalkIndexes(), indexesBefore);
  // Nothing half-written reaches the disk either.
  Table->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(Table->GetFreeRecordNumber(), freeBefore);
  EXPECT_EQ(WalkIndexes(), indexesBefore);
  // The refused appends left nothing held: the key the last one was refused
  // with goes in with a free Seq, and every index takes it soundly.
  EXPECT_EQ(Append("y", 9), freeBefore);
  const auto after = WalkIndexes();
  for (std::size_t number = 0; number < after.size(); ++number) {
    EXPECT_EQ(after[number].size(), indexesBefore[number].size() + 1) << number;
  }
}

TEST_F(RecordWriterTest, RefusedLaterIndexTakesBackEarlierKeys) {
  Open();
  Append("a", 1);  // Seq 1
  const auto before = WalkIndexes();
  // Code 2 is free in the primary index and ByName takes any key: BySeq,
  // the last index, refuses Seq 1 after both got their keys.
  auto image = Image("b", 2);
  image[kSeq] = 1;
  WriteI32LE(image.data() + kSeq + 1, 1);
  WriteI32LE(image.data() + RecordIDOffset, 77);
  Table->AcquireWriteLock();
  TRecordIndexes indexes(*Table, nullptr, 0, {.Table = "T"});
  EXPECT_EQ(ErrorCodeOf([&] { indexes.InsertKeys(image, 5, true); }), err::DuplicateKey);
  EXPECT_EQ(WalkIndexes(), before);
  Table->ReleaseWriteLock();
}

// A write that fails after taking its slot and inserting some keys (here
// the last index is damaged) takes its own changes back: no key, no record
// and no counter of it is left for a later flush to write.
TEST_F(RecordWriterTest, AppendFailingLateTakesBackItsChanges) {
  Open({.NaturalOrderOnOpen = true});
  Append("a", 1);
  Append("b", 2);
  const auto before = WalkIndexes();
  const std::int32_t root = Table->GetIndexRoot(2);
  Table->SetIndexRoot(2, 1000000);
  auto image = Image("c", 3);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(image.data(), {.SkipUniqueChecks = true}); }),
            err::IndexBuffersCorrupt);
  Table->SetIndexRoot(2, root);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 2);
  EXPECT_EQ(Table->GetLastRecordID(), 2);
  EXPECT_EQ(Table->GetLastAutoIncValue(), 2);
  EXPECT_EQ(WalkIndexes(), before);
  // Nothing of the failed append lingers in the cache for the next write
  // lock to trip over: the slot is taken again.
  EXPECT_EQ(Append("c", 3), 3);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 3);
}

TEST_F(RecordWriterTest, AppendReusesDeletedSlot) {
  Open({.NaturalOrderOnOpen = true});
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(Append("n" + std::to_string(i), i), i);
  GoTo(5);
  Cursor->DeleteRecord(Record.data());
  EXPECT_EQ(Cursor->GetTableRecordCount(), 6);
  // The delete moved the cursor on to the next record.
  EXPECT_EQ(Cursor->GetRecordNumber(), 6);
  EXPECT_EQ(Append("again", 50), 5);
  EXPECT_EQ(Append("next", 51), 8);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 8);
}

TEST_F(RecordWriterTest, CountersWrapToOne) {
  Open();
  Table->AcquireWriteLock();
  Table->SetLastAutoIncValue(2147483646);
  Table->SetLastRecordID(2147483646);
  Table->FlushBuffers(false, true, false, false, false);
  Table->ReleaseWriteLock();
  std::vector<std::pair<std::int32_t, std::int32_t>> given;  // (Seq, RecordID)
  for (int i = 0; i < 3; ++i) {
    auto image = Image("w", i);
    Cursor->AppendRecord(image.data());
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
    given.emplace_back(ReadI32LE(Record.data() + kSeq + 1), ReadI32LE(Record.data() + RecordIDOffset));
  }
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{2147483647, 2147483647}, {1, 1}, {2, 2}};
  EXPECT_EQ(given, expected);
}

// A model of the table (record number -> image) against which every
// index is compared after a random sequence of appends, changes and
// deletes.
TEST_F(RecordWriterTest, IndexesAgreeWithRecords) {
  Open({.NaturalOrderOnOpen = true});
  std::map<std::int32_t, std::vector<std::uint8_t>> model;
  std::mt19937 random(7);
  std::int32_t nextCode = 1;
  const auto expected = [&] {
    TRecordIndexes indexes(*Table, nullptr, 0, {});
    std::vector<TEntries> all(indexes.Count());
    for (std::uint8_t number = 0; number < indexes.Count(); ++number) {
      const std::size_t length = Table->GetIndexDef(number).KeyLength;
      for (const auto& [record, image] : model) {
        TKeyBuffer key;
        indexes.BuildKey(number, image, key.data());
        all[number].emplace_back(std::vector<std::uint8_t>(key.begin(), key.begin() + length), record);
      }
      std::sort(all[number].begin(), all[number].end());
    }
    return all;
  };
  const auto pick = [&] {
    auto it = model.begin();
    std::advance(it, random() % model.size());
    return it->first;
  };
  for (int step = 0; step < kSteps; ++step) {
    const unsigned action = random() % 10;
    // Names repeat, so ByName holds equal keys apart by RecordID.
    const std::string name = "n" + std::to_string(random() % 13);
    if (model.size() < 3 || action < 5) {
      const std::int32_t number = Append(name, nextCode++);
      ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
      ASSERT_EQ(ReadI32LE(Record.data() + 1), number);
      model[number] = Record;
    } else if (action < 8) {
      const std::int32_t number = pick();
      GoTo(number);
      ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
      auto changed = Record;
      std::memset(changed.data() + kName + 1, 0, 21);
      std::memcpy(changed.data() + kName + 1, name.data(), name.size());
      // Half the changes keep the primary key.
      if (random() % 2 == 0) WriteI32LE(changed.data() + kCode + 1, nextCode++);
      Cursor->ModifyRecord(changed.data());
      ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
      ASSERT_EQ(std::memcmp(Record.data() + kName, changed.data() + kName, 32), 0);
      model[number] = Record;
    } else {
      const std::int32_t number = pick();
      GoTo(number);
      Cursor->DeleteRecord(Record.data());
      model.erase(number);
    }
    if (step % 20 == 19 || step == kSteps - 1) {
      ASSERT_EQ(WalkIndexes(), expected()) << "after step " << step;
      ASSERT_EQ(Cursor->GetTableRecordCount(), static_cast<std::int32_t>(model.size()));
    }
  }
}

// A change refused at Post leaves the edit going: its record stays, and
// under the pessimistic protocol so does the record lock, so the corrected
// retry succeeds. Under the optimistic protocol the lock Post took is
// given back.
TEST_F(RecordWriterTest, FailedModifyKeepsTheEdit) {
  for (const TLockProtocol protocol : {TLockProtocol::lpPessimistic, TLockProtocol::lpOptimistic}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    Shop.session->SetLockProtocol(protocol);
    Open({.NaturalOrderOnOpen = true});
    const std::int32_t base = protocol == TLockProtocol::lpPessimistic ? 0 : 100;
    const std::int32_t first = Append("a", base + 1);
    Append("b", base + 2);
    GoTo(first);
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
    const std::vector<std::uint8_t> edit(Cursor->EditRecord().begin(), Cursor->EditRecord().end());
    auto changed = Record;
    WriteI32LE(changed.data() + kCode + 1, base + 2);
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->ModifyRecord(changed.data()); }), err::DuplicateKey);
    EXPECT_EQ(std::vector<std::uint8_t>(Cursor->EditRecord().begin(), Cursor->EditRecord().end()), edit);
    const bool locked = first <= static_cast<std::int32_t>(Table->LockedRecords.Size()) &&
                        Table->LockedRecords.TestBit(first);
    EXPECT_EQ(locked, protocol == TLockProtocol::lpPessimistic);

    WriteI32LE(changed.data() + kCode + 1, base + 3);
    Cursor->ModifyRecord(changed.data());
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
    EXPECT_EQ(ReadI32LE(Record.data() + kCode + 1), base + 3);
    EXPECT_FALSE(first <= static_cast<std::int32_t>(Table->LockedRecords.Size()) &&
                 Table->LockedRecords.TestBit(first));
    EXPECT_TRUE(std::all_of(Cursor->EditRecord().begin(), Cursor->EditRecord().end(),
                            [](std::uint8_t b) { return b == 0; }));
    Cursor->Close();
  }
}

TEST_F(RecordWriterTest, CancelEndsAPessimisticEdit) {
  Open({.NaturalOrderOnOpen = true});
  const std::int32_t number = Append("a", 1);
  GoTo(number);
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  ASSERT_TRUE(Table->LockedRecords.TestBit(number));
  Cursor->CancelRecord();
  EXPECT_FALSE(Table->LockedRecords.TestBit(number));
  // The record can be locked again by a new edit.
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  Cursor->CancelRecord();
}

TEST_F(RecordWriterTest, DeleteEndsAPessimisticEdit) {
  Open({.NaturalOrderOnOpen = true});
  Append("a", 1);
  const std::int32_t number = Append("b", 2);
  GoTo(number);
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  Cursor->DeleteRecord(Record.data());
  EXPECT_FALSE(Table->LockedRecords.TestBit(number));
  EXPECT_EQ(Cursor->GetTableRecordCount(), 1);
  EXPECT_TRUE(std::all_of(Cursor->EditRecord().begin(), Cursor->EditRecord().end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(RecordWriterTest, ReadOnlyCursorIsRefused) {
  Open({.ReadOnly = true});
  auto image = Image("a", 1);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(image.data()); }), err::AccessDenied);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

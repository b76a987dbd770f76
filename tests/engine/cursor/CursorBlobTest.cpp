#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "tests/engine/storage/TableFileCheck.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::CheckTableFiles;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::TTableFileCheck;
using testing::MessageOf;

constexpr std::size_t kName = 25;  // String(20)
constexpr std::size_t kMemo = 47;  // memo: null flag, reference, version
constexpr std::size_t kPic = 56;   // compressed BLOB
constexpr std::int32_t kMemoField = 2;
constexpr std::int32_t kPicField = 3;
constexpr std::int32_t kBlockSize = 128;
constexpr std::int32_t kUsable = kBlockSize - 18;

TTableDefinition BlobTable() {
  TTableDefinition definition;
  TFieldDescriptor pic = MakeField(3, "Pic", dt::Blob, 0, kPic, st::Graphic);
  pic.CompressionLevel = 6;
  definition.Fields = {MakeField(1, "Name", dt::String, 20, kName), MakeField(2, "Memo", dt::Blob, 0, kMemo, st::Memo),
                       pic};
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFieldCount = 1;
  byName.KeyFields[0] = 1;
  byName.KeyLength = 1 + 21 + 4;
  definition.Indexes = {MakeRecordIDPrimaryIndex(), byName};
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = kBlockSize;
  return definition;
}

// Bytes that do not repeat within a block, so a misplaced block shows.
std::string Text(std::size_t length, char seed = 'a') {
  std::string text(length, ' ');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + (i * 7 + i / 26) % 26);
  return text;
}

std::int32_t Reference(const std::vector<std::uint8_t>& record, std::size_t offset) {
  return ReadI32LE(record.data() + offset + 1);
}

class CursorBlobTest : public ::testing::Test {
 protected:
  CursorBlobTest() : Shop(Dir.Path().string()) {
    TDataTable& created = Shop.folder->CreateTable("t", MakeTableWriter(BlobTable()), false);
    Shop.folder->CloseTable(created, false, false, false, false);
    Table = &Shop.OpenTable();
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open({.NaturalOrderOnOpen = true});
  }

  std::vector<std::uint8_t> NewRecord(const std::string& name = "n") const {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    image[kName] = 1;
    std::memcpy(image.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    return image;
  }

  // Opens field read-write in record and writes text over its whole value.
  void Put(std::vector<std::uint8_t>& record, std::int32_t field, const std::string& text) {
    Cursor->OpenBlob(field, record, {.Mode = TBlobOpenMode::ReadWrite});
    Cursor->TruncateBlob(field, record, 0);
    Cursor->PutBlob(field, record, 0, static_cast<std::int32_t>(text.size()),
                    reinterpret_cast<const std::uint8_t*>(text.data()));
  }

  // The value an open field holds.
  std::string Read(std::vector<std::uint8_t>& record, std::int32_t field) {
    const std::uint32_t size = Cursor->GetBlobSize(field, record);
    std::string text(size, '\0');
    EXPECT_EQ(Cursor->GetBlob(field, record, 0, static_cast<std::int32_t>(size),
                              reinterpret_cast<std::uint8_t*>(text.data())),
              size);
    return text;
  }

  // Appends a record with the values given (empty: none) and frees its
  // buffers; its record number.
  std::int32_t Append(const std::string& memo, const std::string& pic = {}) {
    auto record = NewRecord();
    if (!memo.empty()) Put(record, kMemoField, memo);
    if (!pic.empty()) Put(record, kPicField, pic);
    Cursor->AppendRecord(record.data());
    Cursor->FreeRecordBlobs(record);
    Cursor->FreeAllBlobs(true);
    return ReadI32LE(record.data() + 1);
  }

  // Stands on record number and copies it into a fresh buffer.
  std::vector<std::uint8_t> GoTo(std::int32_t number, bool edit = false) {
    std::vector<std::uint8_t> bookmark(4);
    WriteI32LE(bookmark.data(), number);
    EXPECT_TRUE(Cursor->SetToBookmark(bookmark, false));
    std::vector<std::uint8_t> record(Cursor->GetRecordSize(), 0);
    if (edit) std::memcpy(record.data(), Cursor->CurrentRecord().data(), record.size());
    EXPECT_EQ(Cursor->GetCurrentRecord(record.data(), edit), ReadOK);
    return record;
  }

  // The stored value of a field of record number, read through a buffer
  // opened and freed for it.
  std::string Stored(std::int32_t number, std::int32_t field) {
    auto record = GoTo(number);
    Cursor->OpenBlob(field, record);
    const std::string text = Read(record, field);
    Cursor->FreeBlob(field, record);
    return text;
  }

  // Block Number of the BLOB file as cached, changed by Change.
  void DamageBlock(std::int32_t number, const std::function<void(TBlockData&)>& change) {
    TBlobFileStore store(Table->Standard().Blob);
    TBlockData block(static_cast<std::uint32_t>(kBlockSize));
    store.ReadBlock(number, block);
    change(block);
    store.WriteBlock(number, block);
  }

  TTableFileCheck Check() const { return CheckTableFiles(Dir.Path().string(), "t"); }

  TempDir Dir;
  testing::TCursorShop Shop;
  TDataTable* Table = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(CursorBlobTest, NullFlagFollowsTheValue) {
  auto record = NewRecord();
  EXPECT_EQ(Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite}), 0u);
  EXPECT_TRUE(Cursor->GetFieldValue(kMemoField, record));
  EXPECT_LT(Reference(record, kMemo), 0);
  Cursor->PutBlob(kMemoField, record, 0, 1, reinterpret_cast<const std::uint8_t*>("x"));
  EXPECT_FALSE(Cursor->GetFieldValue(kMemoField, record));
  Cursor->TruncateBlob(kMemoField, record, 0);
  EXPECT_TRUE(Cursor->GetFieldValue(kMemoField, record));
  // An empty value is stored as none.
  Cursor->AppendRecord(record.data());
  EXPECT_EQ(Reference(std::vector<std::uint8_t>(Cursor->CurrentRecord().begin(), Cursor->CurrentRecord().end()),
                      kMemo),
            0);
  EXPECT_EQ(Cursor->CurrentRecord()[kMemo], 0);
}

TEST_F(CursorBlobTest, ValuesRoundTripAndRewritesGiveTheirOldBlocksBack) {
  const std::string three = Text(3 * kUsable - 5);
  const std::int32_t number = Append(three, "picture");
  EXPECT_EQ(Stored(number, kMemoField), three);
  EXPECT_EQ(Stored(number, kPicField), "picture");
  EXPECT_EQ(Table->GetBlobBlockCount(), 4u);

  // Shrinking to one block: after the flush the three old blocks are free.
  auto record = GoTo(number, true);
  Put(record, kMemoField, "short");
  Cursor->ModifyRecord(record.data());
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kMemoField), "short");
  TTableFileCheck check = Check();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.FreeBlocks, 3u);

  // Growing to two blocks takes them from the free chain, not the file's end.
  const std::int32_t blocks = static_cast<std::int32_t>(Table->GetBlobBlockCount());
  const std::string two = Text(kUsable + 1, 'c');
  record = GoTo(number, true);
  Put(record, kMemoField, two);
  Cursor->ModifyRecord(record.data());
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kMemoField), two);
  EXPECT_EQ(static_cast<std::int32_t>(Table->GetBlobBlockCount()), blocks);
  check = Check();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.FreeBlocks, 2u);  // 3 free, 2 taken, the short value's 1 given back
  ASSERT_EQ(check.Records.size(), 1u);
}

TEST_F(CursorBlobTest, ReadsAndWritesAtTheEnds) {
  auto record = NewRecord();
  Put(record, kMemoField, "abcdef");
  std::uint8_t out[8] = {};
  EXPECT_EQ(Cursor->GetBlob(kMemoField, record, 6, 4, out), 0u);
  EXPECT_EQ(Cursor->GetBlob(kMemoField, record, 60, 4, out), 0u);
  EXPECT_EQ(Cursor->GetBlob(kMemoField, record, 4, 8, out), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ef");
  // A write past the end leaves zeros between.
  Cursor->PutBlob(kMemoField, record, 8, 2, reinterpret_cast<const std::uint8_t*>("gh"));
  EXPECT_EQ(Read(record, kMemoField), std::string("abcdef\0\0gh", 10));
  Cursor->TruncateBlob(kMemoField, record, 12);
  EXPECT_EQ(Read(record, kMemoField), std::string("abcdef\0\0gh\0\0", 12));
}

// An offset or count below zero, or an end past the largest 32-bit size,
// is refused before the value is touched.
TEST_F(CursorBlobTest, NegativeOrOverflowingRangesRaise9998) {
  auto record = NewRecord();
  Put(record, kMemoField, "abc");
  std::uint8_t out[4] = {};
  const std::uint8_t in[4] = {1, 2, 3, 4};
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* Name;
    std::function<void()> Action;
  } cases[] = {
      {"get at -1", [&] { Cursor->GetBlob(kMemoField, record, -1, 2, out); }},
      {"get -1 bytes", [&] { Cursor->GetBlob(kMemoField, record, 0, -1, out); }},
      {"get past 2^31", [&] { Cursor->GetBlob(kMemoField, record, kMax, 1, out); }},
      {"put at -1", [&] { Cursor->PutBlob(kMemoField, record, -1, 2, in); }},
      {"put -4 bytes", [&] { Cursor->PutBlob(kMemoField, record, 1, -4, in); }},
      {"put past 2^31", [&] { Cursor->PutBlob(kMemoField, record, kMax - 1, 2, in); }},
      {"put at the smallest", [&] { Cursor->PutBlob(kMemoField, record, std::numeric_limits<std::int32_t>::min(), 4, in); }},
      {"truncate to -1", [&] { Cursor->TruncateBlob(kMemoField, record, -1); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf(c.Action), "Tarn Engine Error # 9998 Invalid BLOB offset into the table 'T' specified")
        << c.Name;
    EXPECT_EQ(Read(record, kMemoField), "abc") << c.Name;
  }
}

TEST_F(CursorBlobTest, HandlesNamingNoOpenValueAreRefused) {
  auto record = NewRecord();
  Put(record, kMemoField, "abc");
  auto copy = record;
  Cursor->FreeBlob(kMemoField, record);
  // The copy still holds the handle of the freed buffer.
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetBlobSize(kMemoField, copy); }), err::InvalidBlobHandle);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->FreeBlob(kMemoField, copy); }), err::InvalidBlobHandle);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kMemoField, copy); }), err::InvalidBlobOffset);
  WriteI32LE(copy.data() + kMemo + 1, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kMemoField, copy); }), err::InvalidBlobOffset);
  // A handle a record write would store is refused before anything is written.
  WriteI32LE(copy.data() + kMemo + 1, -77);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(copy.data()); }), err::InvalidBlobHandle);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 0);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

TEST_F(CursorBlobTest, OpeningTwiceSharesOneBufferUntilBothAreFreed) {
  const std::int32_t number = Append("stored");
  auto record = GoTo(number);
  const std::int32_t stored = Reference(record, kMemo);
  EXPECT_EQ(Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite}), 6u);
  const std::int32_t handle = Reference(record, kMemo);
  EXPECT_EQ(Cursor->OpenBlob(kMemoField, record), 6u);
  EXPECT_EQ(Reference(record, kMemo), handle);
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  Cursor->PutBlob(kMemoField, record, 0, 3, reinterpret_cast<const std::uint8_t*>("new"));
  Cursor->FreeBlob(kMemoField, record);
  EXPECT_EQ(Reference(record, kMemo), handle);
  EXPECT_EQ(Read(record, kMemoField), "newred");
  // The last free drops the change: the field holds the stored value again.
  Cursor->FreeBlob(kMemoField, record);
  EXPECT_EQ(Reference(record, kMemo), stored);
  EXPECT_EQ(record[kMemo], 1);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(Stored(number, kMemoField), "stored");
}

// A buffer opened for reading ignores writes; opened again read-write it
// takes them, and the record write stores them.
TEST_F(CursorBlobTest, ReopeningReadWriteLetsAReadBufferBeWritten) {
  const std::int32_t number = Append("before");
  auto record = GoTo(number, true);
  Cursor->OpenBlob(kMemoField, record);
  Cursor->PutBlob(kMemoField, record, 0, 5, reinterpret_cast<const std::uint8_t*>("after"));
  Cursor->TruncateBlob(kMemoField, record, 2);
  EXPECT_EQ(Read(record, kMemoField), "before");
  Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite});
  Cursor->TruncateBlob(kMemoField, record, 0);
  Cursor->PutBlob(kMemoField, record, 0, 5, reinterpret_cast<const std::uint8_t*>("after"));
  EXPECT_EQ(Read(record, kMemoField), "after");
  Cursor->ModifyRecord(record.data());
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kMemoField), "after");
}

TEST_F(CursorBlobTest, The129thOpenValueRaises9494) {
  const std::int32_t number = Append("v");
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 128; ++i) {
    records.push_back(GoTo(number));
    EXPECT_EQ(Cursor->OpenBlob(kMemoField, records.back()), 1u);
  }
  auto record = GoTo(number);
  const auto before = record;
  EXPECT_EQ(MessageOf([&] { Cursor->OpenBlob(kMemoField, record); }),
            "Tarn Engine Error # 9494 Too many BLOBs opened in the table 'T'");
  EXPECT_EQ(record, before);
  EXPECT_EQ(Cursor->OpenBlobCount(), 128u);
  Cursor->FreeBlob(kMemoField, records.front());
  EXPECT_EQ(Cursor->OpenBlob(kMemoField, record), 1u);
}

// The open buffer keeps the plain value while the blocks get it compressed:
// a second write from the same buffer stores the value, not its
// compression compressed again.
TEST_F(CursorBlobTest, CompressedValueReadsBackAfterTwoWrites) {
  const std::string first = Text(700);
  auto record = NewRecord();
  Put(record, kPicField, first);
  Cursor->AppendRecord(record.data());
  const std::int32_t number = ReadI32LE(record.data() + 1);
  EXPECT_EQ(Read(record, kPicField), first);
  EXPECT_LT(Table->GetBlobBlockCount(), 700u / kUsable) << "stored compressed";

  auto edit = GoTo(number, true);
  // The caller's buffer is still open: the edit writes through it again.
  WriteI32LE(edit.data() + kPic + 1, Reference(record, kPic));
  edit[kPic] = 1;
  const std::string second = first + "tail";
  Cursor->PutBlob(kPicField, edit, static_cast<std::int32_t>(first.size()), 4,
                  reinterpret_cast<const std::uint8_t*>("tail"));
  Cursor->ModifyRecord(edit.data());
  EXPECT_EQ(Read(edit, kPicField), second);
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kPicField), second);
}

TEST_F(CursorBlobTest, ABlobOnlyChangeKeepsTheRecordHash) {
  const std::int32_t number = Append("one");
  auto record = GoTo(number, true);
  const std::vector<std::uint8_t> hash(record.begin() + RecordHashOffset,
                                       record.begin() + RecordHashOffset + RecordHashSize);
  Put(record, kMemoField, "two");
  Cursor->ModifyRecord(record.data());
  const auto current = Cursor->CurrentRecord();
  EXPECT_EQ(std::vector<std::uint8_t>(current.begin() + RecordHashOffset,
                                      current.begin() + RecordHashOffset + RecordHashSize),
            hash);
  EXPECT_GT(ReadI32LE(current.data() + kMemo + 1), 0);
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kMemoField), "two");
}

TEST_F(CursorBlobTest, DeletedRecordsBlocksJoinTheFreeChainAfterTheFlush) {
  const std::int32_t kept = Append(Text(kUsable + 3), "p");
  const std::int32_t gone = Append(Text(2 * kUsable + 1, 'd'), "q");
  const std::uint32_t blocks = Table->GetBlobBlockCount();
  auto record = GoTo(gone);
  Cursor->DeleteRecord(record.data());
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  const TTableFileCheck check = Check();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.FreeBlocks, 4u);  // three of the memo, one of the picture
  EXPECT_EQ(check.Records.size(), 1u);
  // The next values take those blocks.
  Append(Text(3 * kUsable, 'e'), "r");
  EXPECT_EQ(Table->GetBlobBlockCount(), blocks);
  EXPECT_EQ(Stored(kept, kMemoField), Text(kUsable + 3));
}

TEST_F(CursorBlobTest, DamagedChainsRaiseTheCorruptionErrors) {
  const std::string value = Text(3 * kUsable);  // blocks 1, 2, 3
  const std::int32_t number = Append(value);
  ASSERT_EQ(Table->GetBlobBlockCount(), 3u);
  const struct {
    const char* Name;
    std::int32_t Block;
    std::int32_t Next;
    TEngineErrorCode Code;
  } cases[] = {
      {"loops back to the first block", 3, 1, err::BlobBuffersCorrupt},
      {"points at itself", 2, 2, err::BlobBuffersCorrupt},
      {"leaves the file", 2, 1000, err::BlobBuffersCorrupt},
      {"is negative", 1, -2, err::BlobBuffersCorrupt},
      {"ends early", 2, 0, err::EndOfBlob},
  };
  for (const auto& c : cases) {
    std::int32_t next = 0;
    DamageBlock(c.Block, [&](TBlockData& block) {
      next = block.GetNextBlock();
      // The last block of a value reads no further: make it claim more.
      if (c.Block == 3) block.SetDataSize(static_cast<std::uint16_t>(kUsable - 1));
      block.SetNextBlock(c.Next);
    });
    auto record = GoTo(number);
    const auto before = record;
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kMemoField, record); }), c.Code) << c.Name;
    EXPECT_EQ(record, before) << c.Name;
    EXPECT_EQ(Cursor->OpenBlobCount(), 0u) << c.Name;
    // Deleting the record reads its values first: it is refused whole.
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->DeleteRecord(record.data()); }), c.Code) << c.Name;
    EXPECT_EQ(Cursor->GetTableRecordCount(), 1) << c.Name;
    EXPECT_EQ(Cursor->OpenBlobCount(), 0u) << c.Name;
    DamageBlock(c.Block, [&](TBlockData& block) {
      if (c.Block == 3) block.SetDataSize(static_cast<std::uint16_t>(kUsable));
      block.SetNextBlock(next);
    });
  }
  EXPECT_EQ(Stored(number, kMemoField), value);
}

// A record write that fails while storing its values (here the second
// value's compression) leaves the record's old values whole. Through an
// exclusive cursor the blocks the first value got go back to the free
// chain; a shared table outside a transaction drops the failed write's
// cached changes instead, so none of its blocks reach the file.
class CursorBlobFailTest : public CursorBlobTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (Exclusive()) {
      Cursor->Close();
      Shop.folder->CloseTable(*Table, false, false, false, false);
      Cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
      Table = &Cursor->GetTable();
    }
    Number = Append("old memo", "old picture");
    Cursor->FlushBuffers({.Force = true});
    Blocks = Table->GetBlobBlockCount();
    Shop.engine.SetOnCompress([](const void*, std::size_t, TByteBuffer&, std::uint8_t) {
      throw std::runtime_error("no room");
    });
  }

  bool Exclusive() const { return GetParam(); }

  // Drops the caller's buffers and flushes what the failed write gave back.
  TTableFileCheck FlushAndCheck() {
    Shop.engine.SetOnCompress(nullptr);
    Cursor->FreeAllBlobs(true);
    Cursor->FlushBuffers({.Force = true});
    if (!Exclusive()) return Check();
    // The files can be read beside the cursor only once it let them go.
    Cursor->Close();
    const TTableFileCheck check = Check();
    Cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    Table = &Cursor->GetTable();
    return check;
  }

  // The names the ByName index holds keys of, in key order.
  std::vector<std::string> NameKeys() {
    const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table->GetFieldDef(n); };
    const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(1, Table->GetIndexDef(1), field, 0);
    TIndexFilePageStore store(Table->Standard().Index, 1, nullptr);
    TBTreeSearch search(store, keys);
    std::vector<std::string> names;
    TCursorPosition position;
    if (search.MoveToFirst(position).Found) {
      do {
        names.emplace_back(reinterpret_cast<const char*>(position.GetCurrentKey() + 1));
      } while (search.StepNext(position).Moved);
    }
    return names;
  }

  std::int32_t Number = 0;
  std::uint32_t Blocks = 0;
};

TEST_P(CursorBlobFailTest, AppendTakesBackTheBlocksItWrote) {
  auto fresh = NewRecord("fresh");
  Put(fresh, kMemoField, Text(2 * kUsable));
  Put(fresh, kPicField, "picture");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(fresh.data()); }), err::CompressError);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 1);
  EXPECT_EQ(NameKeys(), std::vector<std::string>{"n"});
  const TTableFileCheck check = FlushAndCheck();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.Records.size(), 1u);
  EXPECT_EQ(Table->GetBlobBlockCount(), Exclusive() ? Blocks + 2 : Blocks);
  EXPECT_EQ(check.FreeBlocks, Exclusive() ? 2u : 0u);
  // The table takes the next append as if the failed one had never been.
  Cursor->AppendRecord(NewRecord("next").data());
  EXPECT_EQ(Cursor->GetTableRecordCount(), 2);
}

TEST_P(CursorBlobFailTest, ModifyTakesBackTheBlocksItWroteAndKeepsTheOldValues) {
  auto edit = GoTo(Number, true);
  edit[kName + 1] = 'm';
  Put(edit, kMemoField, Text(kUsable, 'k'));
  Put(edit, kPicField, "new picture");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->ModifyRecord(edit.data()); }), err::CompressError);
  Cursor->CancelRecord();
  EXPECT_EQ(NameKeys(), std::vector<std::string>{"n"});
  const TTableFileCheck check = FlushAndCheck();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.FreeBlocks, Exclusive() ? 1u : 0u);
  EXPECT_EQ(Table->GetBlobBlockCount(), Exclusive() ? Blocks + 1 : Blocks);
  EXPECT_EQ(Stored(Number, kMemoField), "old memo");
  EXPECT_EQ(Stored(Number, kPicField), "old picture");
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, CursorBlobFailTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Exclusive" : "Shared";
                         });

// A record buffer read before another cursor rewrote the value carries the
// old version: opening it reads the record again and loads the new value;
// a deleted record raises 8708.
TEST_F(CursorBlobTest, AStaleRecordBufferOpensTheCurrentValue) {
  const std::int32_t number = Append("first");
  auto stale = GoTo(number);
  TDataCursor other(*Shop.folder);
  other.SetTableName("T");
  other.Open({.NaturalOrderOnOpen = true});
  std::vector<std::uint8_t> bookmark(4);
  WriteI32LE(bookmark.data(), number);
  ASSERT_TRUE(other.SetToBookmark(bookmark, false));
  std::vector<std::uint8_t> edit(other.GetRecordSize());
  std::memcpy(edit.data(), other.CurrentRecord().data(), edit.size());
  ASSERT_EQ(other.GetCurrentRecord(edit.data(), true), ReadOK);
  other.OpenBlob(kMemoField, edit, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
  other.TruncateBlob(kMemoField, edit, 0);
  other.PutBlob(kMemoField, edit, 0, 6, reinterpret_cast<const std::uint8_t*>("second"));
  other.ModifyRecord(edit.data());
  // The freed block goes to the next value, stamped with its version.
  Append("third");

  EXPECT_EQ(Cursor->OpenBlob(kMemoField, stale), 6u);
  EXPECT_EQ(Read(stale, kMemoField), "second");
  Cursor->FreeBlob(kMemoField, stale);
  EXPECT_EQ(Reference(stale, kMemo), Reference(GoTo(number), kMemo));

  auto gone = GoTo(number);
  auto doomed = gone;
  Cursor->DeleteRecord(doomed.data());
  Append("fourth");  // takes the deleted record's block
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kMemoField, gone); }), err::RecordChanged);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

// The same between processes: the other process rewrites the value and
// hands its old block to a new record; under strict change detection the
// stale record buffer opens the value the record now holds.
TEST_F(CursorBlobTest, AStaleRecordBufferOpensTheValueAnotherProcessWrote) {
  Shop.session->SetStrictChangeDetection(true);
  const std::int32_t number = Append("first");
  auto stale = GoTo(number);
  ASSERT_EQ(belvane::testing::InEngineChild([&] {
              testing::TCursorShop shop(Dir.Path().string());
              TDataCursor other(*shop.folder);
              other.SetTableName("T");
              other.Open({.NaturalOrderOnOpen = true});
              std::vector<std::uint8_t> bookmark(4);
              WriteI32LE(bookmark.data(), number);
              if (!other.SetToBookmark(bookmark, false)) return 1;
              std::vector<std::uint8_t> edit(other.CurrentRecord().begin(), other.CurrentRecord().end());
              if (other.GetCurrentRecord(edit.data(), true) != ReadOK) return 2;
              other.OpenBlob(kMemoField, edit, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
              other.TruncateBlob(kMemoField, edit, 0);
              other.PutBlob(kMemoField, edit, 0, 6, reinterpret_cast<const std::uint8_t*>("second"));
              other.ModifyRecord(edit.data());
              std::vector<std::uint8_t> fresh(other.GetRecordSize(), 0);
              other.OpenBlob(kMemoField, fresh, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
              other.PutBlob(kMemoField, fresh, 0, 5, reinterpret_cast<const std::uint8_t*>("third"));
              other.AppendRecord(fresh.data());
              return 0;
            }),
            0);
  EXPECT_EQ(Cursor->OpenBlob(kMemoField, stale), 6u);
  EXPECT_EQ(Read(stale, kMemoField), "second");
  Cursor->FreeBlob(kMemoField, stale);
  const TTableFileCheck check = Check();
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  EXPECT_EQ(check.FreeBlocks, 0u);
}

// Under a pessimistic edit the record is this cursor's: another process
// changing other records meanwhile does not make its values unreadable.
// The value's blocks are not cached when the edit starts (the first change
// dropped the cache), and the second change lands before they are read.
TEST_F(CursorBlobTest, APessimisticEditOpensItsValueAfterAnotherProcessChangedTheTable) {
  const std::string memo = Text(3 * kUsable - 5);
  const std::int32_t number = Append(memo);
  const auto appendElsewhere = [&] {
    return belvane::testing::InEngineChild([&] {
      testing::TCursorShop shop(Dir.Path().string());
      TDataCursor other(*shop.folder);
      other.SetTableName("T");
      other.Open({.NaturalOrderOnOpen = true});
      std::vector<std::uint8_t> image(other.GetRecordSize(), 0);
      other.AppendRecord(image.data());
      return 0;
    });
  };
  ASSERT_EQ(appendElsewhere(), 0);
  auto record = GoTo(number, true);
  ASSERT_EQ(appendElsewhere(), 0);

  EXPECT_EQ(Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite}), memo.size());
  EXPECT_EQ(Read(record, kMemoField), memo);
  Cursor->TruncateBlob(kMemoField, record, 0);
  Cursor->PutBlob(kMemoField, record, 0, 6, reinterpret_cast<const std::uint8_t*>("edited"));
  Cursor->ModifyRecord(record.data());
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Stored(number, kMemoField), "edited");
  EXPECT_EQ(Cursor->GetTableRecordCount(), 3);
}

TEST_F(CursorBlobTest, FreeRecordBlobsKeepsChangedValuesOpen) {
  const std::int32_t number = Append("m", "p");
  auto record = GoTo(number);
  Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite});
  Cursor->OpenBlob(kPicField, record, {.Mode = TBlobOpenMode::ReadWrite});
  Cursor->PutBlob(kPicField, record, 1, 1, reinterpret_cast<const std::uint8_t*>("q"));
  Cursor->FreeRecordBlobs(record);
  EXPECT_GT(Reference(record, kMemo), 0);
  EXPECT_LT(Reference(record, kPic), 0);
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  ASSERT_NE(Cursor->OpenBlobOfRecord(kPicField, record), nullptr);
  EXPECT_EQ(Cursor->OpenBlobOfRecord(kMemoField, record), nullptr);
  // Closing the record's values gives back every open count.
  Cursor->CloseRecordBlobs(record);
  EXPECT_GT(Reference(record, kPic), 0);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

TEST_F(CursorBlobTest, OnlyBlobFieldsInsideTheRecordOpen) {
  auto record = NewRecord();
  EXPECT_EQ(MessageOf([&] { Cursor->OpenBlob(1, record); }),
            "Tarn Engine Error # 9985 Invalid field number or name '1' specified for the table 'T'");
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(9, record); }), err::InvalidFieldName);
  // A buffer that ends inside the field's slot is never read past.
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(kPicField, std::span<std::uint8_t>(record).first(kPic + 8)); }),
            err::DataBuffersCorrupt);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

// Snapshots (the values handed to triggers) refuse writes and are never
// written back, but a record written with their handles stores the values
// they hold.
TEST_F(CursorBlobTest, SnapshotsAreNeverWrittenBack) {
  const std::int32_t number = Append("memo", "pic");
  const std::uint32_t blocks = Table->GetBlobBlockCount();
  auto record = GoTo(number, true);
  const auto stored = record;
  Cursor->OpenAllBlobs(record);
  EXPECT_EQ(Cursor->OpenBlobCount(), 2u);
  Cursor->PutBlob(kMemoField, record, 0, 1, reinterpret_cast<const std::uint8_t*>("x"));
  EXPECT_EQ(Read(record, kMemoField), "memo");
  Cursor->ModifyRecord(record.data());
  const auto current = Cursor->CurrentRecord();
  EXPECT_EQ(std::memcmp(current.data() + kMemo, stored.data() + kMemo, 18), 0) << "references and versions";
  EXPECT_EQ(Table->GetBlobBlockCount(), blocks);
  Cursor->CloseRecordBlobs(record);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(Stored(number, kMemoField), "memo");
}

TEST_F(CursorBlobTest, BlocksForBytesRoundsUp) {
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1}, {kUsable, 1}, {kUsable + 1, 2}, {10 * kUsable, 10}};
  for (const auto& [bytes, blocks] : cases) EXPECT_EQ(Cursor->BlocksForBytes(bytes), blocks) << bytes;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

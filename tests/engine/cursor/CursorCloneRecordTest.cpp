// CloneCurrentRecord: a new record that repeats the current one owns copies
// of its BLOB values and leaves its auto-increment field to the append.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::MakeField;

// Clones the current record of a small table and checks that the copy stands apart from its
// source. The fixture creates the table in a temporary directory, closes it, then opens it through
// one cursor that the helpers and tests share. The main test fills a record buffer, appends it,
// clones it, and frees a buffer's open BLOBs after writing it, so the count of open BLOBs can end
// at zero. The offsets below point at a field's null flag; the value starts one byte later.
constexpr std::size_t kName = 25;  // String(20)
// The offsets follow from the field sizes: 25 + 1 flag + 21 string bytes = 47, then 47 + 1 + 8 for
// reference and version = 56, then 56 + 1 + 4 = 61. A change to one field moves those after it.
constexpr std::size_t kMemo = 47;  // memo: null flag, reference, version
constexpr std::size_t kId = 56;    // auto-increment integer
constexpr std::size_t kQty = 61;   // integer
// The field's number in the table definition, which the BLOB calls take, not its byte offset.
constexpr std::int32_t kMemoField = 2;

class CursorCloneRecordTest : public ::testing::Test {
 protected:
  CursorCloneRecordTest() {
    Engine.Start("tarn.lck");
    Folder = &Engine.CreateSession().OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    TTableDefinition definition;
    definition.Fields = {MakeField(1, "Name", dt::String, 20, kName), MakeField(2, "Memo", dt::Blob, 0, kMemo, st::Memo),
                         MakeField(3, "Id", dt::Integer, 0, kId, st::AutoInc), MakeField(4, "Qty", dt::Integer, 0, kQty)};
    definition.Indexes = {MakeRecordIDPrimaryIndex()};
    definition.BlobBlockSize = 128;
    TDataTable& created = Folder->CreateTable("t", MakeTableWriter(definition), false);
    Folder->CloseTable(created, false, false, false, false);
    Cursor = std::make_unique<TDataCursor>(*Folder);
    Cursor->SetTableName("t");
    Cursor->Open();
  }

  std::vector<std::uint8_t> Blank() const { return std::vector<std::uint8_t>(Cursor->GetRecordSize(), 0); }

  // The value buffer is 20 characters plus a terminating zero, so a name may be at most 20 bytes
  // long.
  void SetName(std::vector<std::uint8_t>& record, const std::string& name) {
    std::vector<std::uint8_t> value(21, 0);
    std::memcpy(value.data(), name.data(), name.size());
    Cursor->SetFieldValue(1, record, false, false, value.data());
  }

  // Truncates to zero before writing, so that a shorter text leaves no tail: "changed" is 7 bytes
  // over an earlier 257. The BLOB stays open in the record on return; the caller writes the record
  // and then calls FreeRecordBlobs.
  void SetMemo(std::vector<std::uint8_t>& record, const std::string& text) {
    Cursor->OpenBlob(kMemoField, record, {.Mode = TBlobOpenMode::ReadWrite});
    Cursor->TruncateBlob(kMemoField, record, 0);
    Cursor->PutBlob(kMemoField, record, 0, static_cast<std::int32_t>(text.size()),
                    reinterpret_cast<const std::uint8_t*>(text.data()));
  }

  // Frees the value it opened, so reading a memo adds nothing to the open count checked at the end
  // of the test.
  std::string Memo(std::vector<std::uint8_t>& record) {
    const std::uint32_t size = Cursor->OpenBlob(kMemoField, record);
    std::string text(size, '\0');
    Cursor->GetBlob(kMemoField, record, 0, static_cast<std::int32_t>(size), reinterpret_cast<std::uint8_t*>(text.data()));
    Cursor->FreeBlob(kMemoField, record);
    return text;
  }

  std::vector<std::uint8_t> Current() {
    std::vector<std::uint8_t> record = Blank();
    EXPECT_EQ(Cursor->GetCurrentRecord(record.data()), 0);
    return record;
  }

  // Declared first and so destroyed last, after the cursor and the engine that work in it.
  TempDir Dir;
  TDataEngine Engine;
  TDataDirectory* Folder = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(CursorCloneRecordTest, CopyOwnsItsMemoAndTakesANewNumber) {
  std::vector<std::uint8_t> first = Blank();
  SetName(first, "Ada");
  // 57 bytes of text plus 200 make 257, which needs at least three blocks of 128, so the copy has
  // to follow a chain.
  SetMemo(first, "first memo text, longer than one block of the BLOB file: " + std::string(200, 'x'));
  Cursor->AppendRecord(first.data());
  Cursor->FreeRecordBlobs(first);

  std::vector<std::uint8_t> clone = Blank();
  std::fill(clone.begin(), clone.end(), 0xEE);  // stale bytes are cleared
  // The record just appended is the current one, so the cursor needs no positioning first.
  ASSERT_EQ(Cursor->CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(clone[kQty], 0) << "a null field stays null";
  EXPECT_EQ(clone[kId], 0) << "the auto-increment field is left to the append";
  EXPECT_LT(ReadI32LE(clone.data() + kMemo + 1), 0) << "the memo is an open value of the copy";
  Cursor->AppendRecord(clone.data());
  Cursor->FreeRecordBlobs(clone);

  // Change the source's memo: the copy keeps the text it was given.
  ASSERT_TRUE(Cursor->SetToRecNo(1));
  std::vector<std::uint8_t> source = Current();
  ASSERT_EQ(Cursor->GetCurrentRecord(source.data(), true), 0);
  SetMemo(source, "changed");
  Cursor->ModifyRecord(source.data());
  Cursor->FreeRecordBlobs(source);

  // Both records are read afresh into zeroed buffers, so the checks see what the table stores and
  // not what is left in source or clone.
  ASSERT_TRUE(Cursor->SetToRecNo(1));
  std::vector<std::uint8_t> a = Current();
  ASSERT_TRUE(Cursor->SetToRecNo(2));
  std::vector<std::uint8_t> b = Current();
  EXPECT_EQ(Memo(a), "changed");
  EXPECT_EQ(Memo(b), "first memo text, longer than one block of the BLOB file: " + std::string(200, 'x'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + kName + 1)), "Ada");
  EXPECT_EQ(ReadI32LE(a.data() + kId + 1), 1);
  EXPECT_EQ(ReadI32LE(b.data() + kId + 1), 2) << "the copy was numbered anew";
  EXPECT_NE(ReadI32LE(a.data() + kMemo + 1), ReadI32LE(b.data() + kMemo + 1)) << "separate chains";
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u) << "the source value was given back";
}

TEST_F(CursorCloneRecordTest, NoCurrentRecordLeavesBufferAlone) {
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0x5A);
  EXPECT_EQ(Cursor->CloneCurrentRecord(buffer.data()), 8709);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(Cursor->GetRecordSize(), 0x5A));
  // The result depends on whether there is a current record, not on the buffer, so a null pointer
  // gives the same code.
  EXPECT_EQ(Cursor->CloneCurrentRecord(nullptr), 8709);

  std::vector<std::uint8_t> record = Blank();
  SetName(record, "Bo");
  Cursor->AppendRecord(record.data());
  EXPECT_EQ(Cursor->CloneCurrentRecord(nullptr), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// A table whose index file is gone opens with its built-in indexes: the
// RecordID primary index built from the live records, the default
// text-index descriptor, no secondary indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::TCursorShop;
using testing::TCursorTableWriter;

// Removes the index file of a small table and checks what a later open puts in its place. Each
// test first calls CreateWithoutIndexFile, which leaves data with codes 10, 20, 40 and 50 under
// RecordIDs 1, 2, 4 and 5, then opens the table through a new shop and cursor. The expected count
// of 4 therefore shows both that keys were built and that the deleted record got none.
class DefaultIndexesTest : public ::testing::Test {
 protected:
  // Five records, the third deleted again; then the index file goes.
  void CreateWithoutIndexFile() {
    {
      // The inner scope destroys the writer and the shop before the index file is removed, so
      // nothing still holds the table or writes to it afterwards.
      TCursorShop shop(Dir.Path().string());
      TCursorTableWriter writer(shop.Create());
      for (int i = 1; i <= 5; ++i) writer.Append("R", 10 * i);
      writer.Delete(3);
    }
    // remove returns false when there is no such file, so this also proves that an index file had
    // been there.
    ASSERT_TRUE(std::filesystem::remove(Dir.Path() / "t.idx"));
  }

  TempDir Dir;
};

TEST_F(DefaultIndexesTest, OpenBuildsThePrimaryIndexFromTheLiveRecords) {
  CreateWithoutIndexFile();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  EXPECT_TRUE(cursor.HasRecordIDPrimaryIndex());
  EXPECT_EQ(cursor.GetSecondaryIndexCount(), 0);
  EXPECT_EQ(cursor.GetIndexDesc(TextIndexNumber).Name, "Sys Text");
  EXPECT_EQ(cursor.GetTableRecordCount(), 4);
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::vector<std::int32_t> codes;
  std::vector<std::int32_t> ids;
  // Reads on from where Open left the cursor, so the order seen is that of the rebuilt index; the
  // ids keep their gap at 3.
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    codes.push_back(ReadI32LE(record.data() + kCode + 1));
    ids.push_back(ReadI32LE(record.data() + RecordIDOffset));
  }
  EXPECT_EQ(codes, (std::vector<std::int32_t>{10, 20, 40, 50}));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 5})) << "in RecordID order";
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexName("ByCode"); }), 10022);

  TDataTable& table = cursor.GetTable();
  const auto field = [&](std::int16_t n) -> const TFieldDescriptor* { return table.GetFieldDef(n); };
  const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(0, table.GetIndexDef(0), field, 0);
  // Checks the tree in index 0 from its own pages, apart from the cursor's counts; a key for the
  // deleted record would make 5 and fail.
  TIndexFilePageStore store(table.Standard().Index, 0, nullptr);
  EXPECT_TRUE(TBTreeSearch(store, keys).VerifyIndex({.KeyCount = 4}));
}

TEST_F(DefaultIndexesTest, TheRebuiltIndexFileIsWrittenOnce) {
  CreateWithoutIndexFile();
  {
    TCursorShop shop(Dir.Path().string());
    TDataCursor first(*shop.folder);
    first.SetTableName("T");
    first.Open();
    TDataCursor second(*shop.folder);
    second.SetTableName("T");
    second.Open();
    EXPECT_EQ(second.GetRecordCount(), 4) << "the second cursor builds no second set of keys";
  }
  // Read only after the scope above has closed both cursors and their shop, so the bytes are the
  // finished file.
  const std::string written = FileBytes(Dir.Path() / "t.idx");
  TCursorShop shop(Dir.Path().string());
  TDataCursor again(*shop.folder);
  again.SetTableName("T");
  again.Open();
  EXPECT_EQ(again.GetRecordCount(), 4);
  // Closed before the files are compared, so that anything written at close would show up as a
  // difference.
  again.Close();
  EXPECT_EQ(FileBytes(Dir.Path() / "t.idx"), written) << "a later open finds the index file whole";
}

TEST_F(DefaultIndexesTest, AReadOnlyCursorOfAWritableTableRebuildsToo) {
  CreateWithoutIndexFile();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // Read-only applies to this cursor alone; the directory is opened as in the other tests, and the
  // count still needs the primary index.
  cursor.Open({.ReadOnly = true});
  EXPECT_EQ(cursor.GetRecordCount(), 4);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

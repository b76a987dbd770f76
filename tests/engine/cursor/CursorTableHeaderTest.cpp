// The data header of a cursor's table, read with the table open or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/ChildProcess.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/TableFileFormat.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::TCursorShop;
using testing::TCursorTableWriter;

// Each test gets its own temporary folder holding a table "t" of three records with codes 1 to 3.
// The shop that writes them is local to the constructor, so it is gone before the test body runs
// and every test starts an engine of its own on files left by an earlier one.
class TableHeaderTest : public ::testing::Test {
 protected:
  TableHeaderTest() {
    TCursorShop shop(Dir.Path().string());
    TCursorTableWriter writer(shop.Create());
    for (int i = 1; i <= 3; ++i) writer.Append("R", i);
  }

  // Overwrites one byte in place. The file is opened for reading and writing because output mode
  // alone would truncate it, leaving nothing of the table but the patched byte.
  void PatchData(std::streamoff offset, std::uint8_t value) {
    std::fstream file(Dir.Path() / "t.dat", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.put(static_cast<char>(value));
  }

  TempDir Dir;
};

TEST_F(TableHeaderTest, AClosedTableAnswersAsAnOpenOne) {
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // Starts with a value no answer would give, so that the empty string checked below proves the
  // call wrote it.
  std::string password = "stale";
  const TDataHeader closed = cursor.ReadTableHeader(&password);
  EXPECT_FALSE(cursor.IsOpen()) << "reading the header opens no table";
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  EXPECT_EQ(password, "");
  EXPECT_EQ(closed.Version, TableFormatVersion);
  EXPECT_EQ(closed.FieldCount, 2);
  EXPECT_EQ(closed.RecordCount, 3);
  EXPECT_EQ(closed.IndexPageSize, 1024);
  EXPECT_EQ(closed.NextRecordNumber, 4);
  EXPECT_FALSE(closed.Encrypted);

  // From here the same cursor answers with its table open, and both answers must agree.
  cursor.Open();
  const TDataHeader open = cursor.ReadTableHeader();
  EXPECT_EQ(open.RecordSize, closed.RecordSize);
  EXPECT_EQ(open.RecordCount, closed.RecordCount);
  EXPECT_EQ(open.FieldCount, closed.FieldCount);
  EXPECT_EQ(open.LastRecordID, closed.LastRecordID);
}

TEST_F(TableHeaderTest, AnOpenTableAnswersWithAnotherProcesssChange) {
  TCursorShop shop(Dir.Path().string());
  shop.session->SetStrictChangeDetection(true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  ASSERT_EQ(cursor.ReadTableHeader().RecordCount, 3);
  // The append runs in a child process with an engine of its own, so nothing in this engine's
  // memory learns of it. The cursor has already answered 3, so a 4 below means it looked at the
  // file again.
  ASSERT_EQ(belvane::testing::InEngineChild([&] {
              TCursorShop other(Dir.Path().string());
              TCursorTableWriter(other.OpenTable()).Append("Other", 4);
              return 0;
            }),
            0);
  EXPECT_EQ(cursor.ReadTableHeader().RecordCount, 4);
}

TEST_F(TableHeaderTest, NoTableOfThisEngineIsRefused) {
  struct TCase {
    const char* Name;
    std::streamoff Offset;
    std::uint8_t Value;
  };
  for (const TCase& c : {TCase{"unknown version", HeaderVersionOffset, 9},
                         TCase{"foreign signature", HeaderSignatureOffset + 3, 0x5A}}) {
    SCOPED_TRACE(c.Name);
    // The byte is changed before the shop and cursor exist, so their first look at the header
    // already meets it.
    PatchData(c.Offset, c.Value);
    TCursorShop shop(Dir.Path().string());
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadTableHeader(); }), err::InvalidFile);
  }
}

TEST_F(TableHeaderTest, AFileShorterThanAHeaderIsRefused) {
  // Cuts the fixture's valid file down to its first 100 bytes. The header read then runs short and
  // must end in the same error as a header with wrong contents.
  std::filesystem::resize_file(Dir.Path() / "t.dat", 100);
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadTableHeader(); }), err::InvalidFile);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

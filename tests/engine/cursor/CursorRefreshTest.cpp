// Refresh shows a cursor what another session wrote to its table: without
// strict change detection nothing else looks past the counters in memory.
#include <gtest/gtest.h>

#include <memory>

#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::TCursorTableWriter;

TEST(CursorRefreshTest, ShowsAnotherSessionsWrites) {
  TempDir dir;
  testing::TCursorShop shop(dir.Path().string());
  TCursorTableWriter(shop.Create()).Append("A", 1);
  // A second session has a folder, and with it a table object, of its own.
  TDataDirectory& other = shop.engine.CreateSession().OpenDataDirectory("Other", dir.Path().string(), false, false);
  TDataTable& otherTable = other.OpenTable("t", "", true, false, false, false, false, false);

  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 1);

  TCursorTableWriter(otherTable).Append("B", 2);
  cursor.Refresh();
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0) << "the other session's record is the next";
  EXPECT_EQ(ReadI32LE(record.data() + testing::kCode + 1), 2);
  other.CloseTable(otherTable, false, false, false, false);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

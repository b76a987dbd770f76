// The files a crash-loop round left when its writer was killed with an
// append under way (fixtures/killed-append: the shop table, copied as the
// kill left it). The kill cut the write of the new record's slot, which
// spans a memory page boundary: slot 39 is live with the new record's
// first 32 bytes (RecordID 842, the header's last, and the start of its
// name) over the rest of the record deleted there before (Code 861,
// Generation 2), so its digest fails. No index holds a key of it: those
// bytes were never a record, and repair must drop the slot rather than
// restamp the digest and revive a record with values it never held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tests/durability/ShopWorkload.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

TEST(KilledAppendFixture, RepairDropsTheHalfWrittenRecordTheKillLeftInsteadOfRestampingIt) {
  belvane::testing::TempDir dir;
  const fs::path fixture = fs::path(BELVANE_SOURCE_DIR) / "tests/durability/fixtures/killed-append";
  for (const char* file : {"shop.dat", "shop.idx", "shop.blb"}) fs::copy(fixture / file, dir.Path() / file);
  TShop shop(dir.Path().string());

  const std::string finding =
      "Checksum for physical record # 39 (logical record ID of 842) is invalid and the data is most likely corrupted";
  std::vector<std::string> lines;
  EXPECT_FALSE(VerifyShopTable(*shop.folder, &lines));
  EXPECT_NE(std::find(lines.begin(), lines.end(), finding), lines.end());
  const std::size_t before = ReadShopRows(*shop.folder).size();

  lines.clear();
  EXPECT_FALSE(RepairShopTable(*shop.folder, &lines));
  EXPECT_NE(std::find(lines.begin(), lines.end(), finding + ", error fixed but physical record deleted"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Invalid total record count of 45, error fixed"), lines.end());

  const std::vector<TShopRow> rows = ReadShopRows(*shop.folder);
  EXPECT_EQ(rows.size(), before - 1);
  for (const TShopRow& row : rows) {
    EXPECT_TRUE(row.HoldsItsValues()) << "code " << row.Code;
    EXPECT_NE(row.RecordNumber, 39);
    EXPECT_NE(row.RecordID, 842);
    EXPECT_NE(row.Code, 861);
  }
  lines.clear();
  EXPECT_TRUE(VerifyShopTable(*shop.folder, &lines)) << (lines.empty() ? "" : lines.front());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

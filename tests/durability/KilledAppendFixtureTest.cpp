// The files a crash-loop round left when its writer was killed with an
// append under way (fixtures/killed-append: the shop table, copied as the
// kill left it). Slot 39 holds a live record whose digest does not match
// its bytes: RecordID 842 (the header's last), Code 861, Generation 2, its
// BLOB fields empty. Code 861 had been deleted; a kill may leave a record
// without its keys or a unit nobody owns, but never a live record made of
// bytes that were never posted together. Repair stores the digest and
// revives the record with values it never held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tests/durability/ShopWorkload.h"

namespace tarn::durability {
namespace {

namespace fs = std::filesystem;

// Disabled: the write path that leaves this slot is not found yet; the
// test shows the damage the kill left, and passes once it no longer can.
TEST(KilledAppendFixture, DISABLED_TheFilesAKillLeftHoldNoLiveRecordWithAForeignDigest) {
  belvane::testing::TempDir dir;
  const fs::path fixture = fs::path(BELVANE_SOURCE_DIR) / "tests/durability/fixtures/killed-append";
  for (const char* file : {"shop.dat", "shop.idx", "shop.blb"}) fs::copy(fixture / file, dir.Path() / file);
  TShop shop(dir.Path().string());
  std::vector<std::string> lines;
  VerifyShopTable(*shop.folder, &lines);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Checksum for physical record"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tarn::durability

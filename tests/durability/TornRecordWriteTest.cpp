// A writer killed while the slot of its new record goes out. The kernel
// copies a write into its cache a memory page at a time and stops between
// two pages when the process is killed, so a record slot that spans a page
// boundary can be cut in two. Whatever write the kill cuts, the slot must
// afterwards be unused or hold the whole new record: never the new
// record's first bytes, live, over what the slot held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/DataHeader.h"
#include "engine/storage/FieldDescriptor.h"
#include "support/TempDir.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/storage/CutFiles.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using testing::TFileCut;

constexpr std::int32_t kNewCode = 5000;

// The shop table of the folder at path, over files that stop as Cut says.
struct TCutShop {
  TCutShop(const std::string& path, TFileCut& cut) {
    cut.Install(engine);
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    session->SetForceBufferFlush(true);
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The first record slot of the data file at path that spans a memory page
// boundary.
std::uint32_t FirstSlotAcrossAPage(const fs::path& dataFile) {
  std::ifstream in(dataFile, std::ios::binary);
  std::vector<std::uint8_t> image(DataHeaderSize);
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  TDataHeader header;
  ReadDataHeader(image.data(), header);
  const std::int64_t start = DataHeaderSize + static_cast<std::int64_t>(FieldDescriptorSize) * header.FieldCount;
  for (std::uint32_t slot = 1;; ++slot) {
    const std::int64_t offset = start + static_cast<std::int64_t>(slot - 1) * header.RecordSize;
    if (offset / TFileCut::kMemoryPageSize != (offset + header.RecordSize - 1) / TFileCut::kMemoryPageSize) {
      return slot;
    }
  }
}

std::set<std::int32_t> Codes(const std::vector<TShopRow>& rows) {
  std::set<std::int32_t> codes;
  for (const TShopRow& row : rows) codes.insert(row.Code);
  return codes;
}

// Fills the table so that the next append takes the first slot across a
// page: appended at the end of the file, or taken back from the chain of
// deleted slots after the record there was deleted.
std::set<std::int32_t> MakeTable(const fs::path& folderPath, bool reuseDeletedSlot) {
  TShop shop(folderPath.string());
  CreateShopTable(*shop.folder);
  const std::uint32_t slot = FirstSlotAcrossAPage(folderPath / "shop.dat");
  {
    TShopWriter writer(*shop.folder);
    const std::uint32_t count = reuseDeletedSlot ? slot : slot - 1;
    for (std::uint32_t code = 1; code <= count; ++code) writer.Append(static_cast<std::int32_t>(code), 3);
    // The record in that slot is deleted after the others were written, so
    // that its slot heads the chain.
    if (reuseDeletedSlot) {
      EXPECT_TRUE(writer.Delete(static_cast<std::int32_t>(slot)));
    }
  }
  std::vector<TShopRow> rows = ReadShopRows(*shop.folder);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(slot - 1));
  return Codes(rows);
}

TEST(TornRecordWrite, AKillThatCutsAnyWriteOfAnAppendLeavesTheSlotUnusedOrTheWholeRecord) {
  for (const bool reuseDeletedSlot : {false, true}) {
    SCOPED_TRACE(reuseDeletedSlot ? "slot from the chain of deleted slots" : "slot at the end of the file");
    TempDir original;
    const std::set<std::int32_t> before = MakeTable(original.Path(), reuseDeletedSlot);
    std::set<std::int32_t> after = before;
    after.insert(kNewCode);

    bool completed = false;
    for (std::int64_t stop = 0; !completed && stop < 200; ++stop) {
      SCOPED_TRACE("killed at write " + std::to_string(stop + 1));
      TempDir dir;
      for (const char* file : {"shop.dat", "shop.idx", "shop.blb"}) fs::copy(original.Path() / file, dir.Path() / file);
      const std::string path = dir.Path().string();
      const int result = RunInChild([&path, stop] {
        TFileCut cut;
        cut.StopAfter = stop;
        cut.TearAtPage = true;
        TCutShop shop(path, cut);
        TShopWriter writer(*shop.folder);
        try {
          writer.Append(kNewCode, 1);
        } catch (...) {
        }
        return cut.Dead ? 0 : 1;
      });
      ASSERT_LE(result, 1);
      completed = result == 1;

      TShop shop(path);
      std::vector<std::string> lines;
      const bool clean = VerifyShopTable(*shop.folder, &lines);
      for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Checksum for physical record"), std::string::npos) << line;
      }
      if (completed) {
        EXPECT_TRUE(clean);
      }
      if (!clean) RepairShopTable(*shop.folder);
      const std::vector<TShopRow> rows = ReadShopRows(*shop.folder);
      for (const TShopRow& row : rows) EXPECT_TRUE(row.HoldsItsValues()) << "code " << row.Code;
      const std::set<std::int32_t> codes = Codes(rows);
      if (completed) {
        EXPECT_EQ(codes, after);
      } else {
        EXPECT_TRUE(codes == before || codes == after) << rows.size() << " records";
      }
      EXPECT_TRUE(VerifyShopTable(*shop.folder));
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

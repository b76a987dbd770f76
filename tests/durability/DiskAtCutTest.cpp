// The disk a logged run leaves after a kill or a power cut at any of its
// calls, checked on a run of plain file calls whose outcome is known.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "support/TempDir.h"
#include "tests/durability/DiskAtCut.h"
#include "tests/durability/FileCallLog.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;

std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void Put(TOSHandle handle, std::int64_t offset, const std::string& bytes) {
  ASSERT_EQ(WriteOSFileAt(handle, offset, bytes.data(), static_cast<std::int64_t>(bytes.size())),
            static_cast<std::int64_t>(bytes.size()));
}

class DiskAtCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Work = Dir.Path() / "work";
    Cut = Dir.Path() / "cut";
    fs::create_directories(Work);
    std::ofstream(Work / "old.txt", std::ios::binary) << "start";
  }

  std::map<std::string, std::string> At(const TFileCallLog& log, std::int64_t calls, TCutKind kind,
                                        std::uint32_t seed = 1) {
    TDiskAtCut disk(log);
    disk.AdvanceTo(calls);
    disk.WriteTo(kind, seed, Cut.string());
    return FilesIn(Cut);
  }

  TempDir Dir;
  fs::path Work;
  fs::path Cut;
};

TEST_F(DiskAtCutTest, AKillKeepsEveryCallMadeAndAPowerCutOnlyWhatWasSynced) {
  TFileCallLog log(Work.string());
  {
    TFileSystemGuard guard(log);
    const std::string path = (Work / "new.dat").string();
    const TOSHandle file = CreateOSFile(path, false, false);  // 1
    ASSERT_GE(file, 0);
    Put(file, 0, "first");                                     // 2
    ASSERT_TRUE(FlushOSFile(file));                            // 3
    ASSERT_TRUE(SyncFolder(Work.string()));                    // 4
    Put(file, 0, "FIRST and more");                            // 5
    CloseOSFile(file);
    ASSERT_TRUE(RenameOSFile((Work / "old.txt").string(), (Work / "renamed.txt").string()));  // 6
    ASSERT_TRUE(RemoveFile(path));                                                            // 7
  }
  ASSERT_EQ(log.Calls(), 7);
  EXPECT_EQ(log.Describe(5), "write new.dat at 0, 14 bytes");

  using TFiles = std::map<std::string, std::string>;
  EXPECT_EQ(At(log, 0, TCutKind::Kill), (TFiles{{"old.txt", "start"}}));
  EXPECT_EQ(At(log, 2, TCutKind::Kill), (TFiles{{"new.dat", "first"}, {"old.txt", "start"}}));
  // Nothing synced the folder yet: the create is undone.
  EXPECT_EQ(At(log, 3, TCutKind::PowerCut), (TFiles{{"old.txt", "start"}}));
  EXPECT_EQ(At(log, 4, TCutKind::PowerCut), (TFiles{{"new.dat", "first"}, {"old.txt", "start"}}));
  EXPECT_EQ(At(log, 5, TCutKind::Kill), (TFiles{{"new.dat", "FIRST and more"}, {"old.txt", "start"}}));
  EXPECT_EQ(At(log, 5, TCutKind::PowerCut), (TFiles{{"new.dat", "first"}, {"old.txt", "start"}}));
  EXPECT_EQ(At(log, 7, TCutKind::Kill), (TFiles{{"renamed.txt", "start"}}));
  // The rename and the remove are undone; the removed file comes back as
  // it was synced.
  EXPECT_EQ(At(log, 7, TCutKind::PowerCut), (TFiles{{"new.dat", "first"}, {"old.txt", "start"}}));
}

TEST_F(DiskAtCutTest, APartialPowerCutKeepsWholeSectorsOldOrNewAndAPrefixOfTheFolderChanges) {
  const std::string before(3 * TDiskAtCut::kSectorSize, 'o');
  {
    std::ofstream(Work / "sectors.dat", std::ios::binary) << before;
  }
  TFileCallLog log(Work.string());
  {
    TFileSystemGuard guard(log);
    const TOSHandle file = OpenOSFile((Work / "sectors.dat").string(), false, false, false, false);
    ASSERT_GE(file, 0);
    Put(file, 0, std::string(4 * TDiskAtCut::kSectorSize, 'n'));
    CloseOSFile(file);
    const TOSHandle a = CreateOSFile((Work / "a").string(), false, false);
    CloseOSFile(a);
    const TOSHandle b = CreateOSFile((Work / "b").string(), false, false);
    CloseOSFile(b);
  }
  std::set<std::string> sectorsSeen;
  std::set<std::size_t> lengths;
  std::set<std::string> namesSeen;
  for (std::uint32_t seed = 1; seed <= 64; ++seed) {
    const auto files = At(log, log.Calls(), TCutKind::PartialPowerCut, seed);
    const std::string& bytes = files.at("sectors.dat");
    lengths.insert(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += TDiskAtCut::kSectorSize) {
      const std::string sector = bytes.substr(at, TDiskAtCut::kSectorSize);
      // Past the synced length the old bytes are none.
      const char old = at < before.size() ? 'o' : '\0';
      ASSERT_TRUE(sector == std::string(TDiskAtCut::kSectorSize, old) ||
                  sector == std::string(TDiskAtCut::kSectorSize, 'n'))
          << "sector " << at / TDiskAtCut::kSectorSize << " is torn within";
      sectorsSeen.insert(sector.substr(0, 1));
    }
    std::string names;
    for (const auto& [name, unused] : files) names += name + " ";
    // b is made after a: a cut that keeps b keeps a.
    ASSERT_FALSE(files.count("b") != 0 && files.count("a") == 0);
    namesSeen.insert(names);
  }
  EXPECT_EQ(sectorsSeen, (std::set<std::string>{std::string(1, '\0'), "o", "n"}));
  EXPECT_EQ(lengths, (std::set<std::size_t>{3 * TDiskAtCut::kSectorSize, 4 * TDiskAtCut::kSectorSize}));
  EXPECT_EQ(namesSeen.size(), 3u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

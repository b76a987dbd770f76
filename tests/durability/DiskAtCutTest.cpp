// The disk a logged run leaves after a kill or a power cut at any of its
// calls, checked on a run of plain file calls whose outcome is known.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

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
    if (!entry.is_regular_file()) continue;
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

// A power cut keeps file bytes and lengths as their last sync left them
// (an emptying create, a truncate and a growth undone too) and the folder
// changes a sync of their folder covered; a synced file whose name no
// folder sync covered is gone.
TEST_F(DiskAtCutTest, APowerCutKeepsWhatSyncsCoveredInEachFile) {
  const std::string synced(3 * TDiskAtCut::kSectorSize, 's');
  std::ofstream(Work / "changed.dat", std::ios::binary) << "zz";
  std::ofstream(Work / "emptied.dat", std::ios::binary) << "old contents";
  fs::create_directories(Work / "other");
  TFileCallLog log(Work.string());
  {
    TFileSystemGuard guard(log);
    const TOSHandle changed = OpenOSFile((Work / "changed.dat").string(), false, false, false, false);
    ASSERT_GE(changed, 0);
    Put(changed, 0, synced);
    ASSERT_TRUE(FlushOSFile(changed));
    Put(changed, 10, "overwritten");
    ASSERT_TRUE(TruncateOSFileAt(changed, TDiskAtCut::kSectorSize + 5));
    Put(changed, 4 * TDiskAtCut::kSectorSize, "grown");
    CloseOSFile(changed);
    const TOSHandle emptied = CreateOSFile((Work / "emptied.dat").string(), false, false);
    Put(emptied, 0, "new");
    CloseOSFile(emptied);
    const TOSHandle unsynced = CreateNewOSFile((Work / "unsynced.dat").string(), false, false);
    Put(unsynced, 0, "never synced");
    ASSERT_TRUE(FlushOSFile(unsynced));  // the file's bytes, not its name
    CloseOSFile(unsynced);
    const std::string other = (Work / "other").string();
    const TOSHandle durable = CreateNewOSFile(other + "/durable.dat", false, false);
    Put(durable, 0, "durable");
    ASSERT_TRUE(FlushOSFile(durable));
    CloseOSFile(durable);
    ASSERT_TRUE(SyncFolder(other));
    CloseOSFile(CreateNewOSFile(other + "/late.dat", false, false));
  }
  TDiskAtCut disk(log);
  disk.AdvanceTo(log.Calls());
  EXPECT_EQ(disk.Unsynced(), (std::vector<std::string>{"written since its last sync: changed.dat",
                                                       "written since its last sync: emptied.dat",
                                                       "created, its folder not synced: unsynced.dat",
                                                       "created, its folder not synced: other/late.dat"}));
  disk.WriteTo(TCutKind::PowerCut, 1, Cut.string());
  using TFiles = std::map<std::string, std::string>;
  EXPECT_EQ(FilesIn(Cut), (TFiles{{"changed.dat", synced}, {"emptied.dat", "old contents"}, {"old.txt", "start"}}));
  EXPECT_EQ(FilesIn(Cut / "other"), (TFiles{{"durable.dat", "durable"}}));
}

// A rename from one folder to another lasts in each folder with that
// folder's sync alone: the new folder synced leaves the file under both
// names, the old one synced leaves it under none.
TEST_F(DiskAtCutTest, ARenameAcrossFoldersLastsInEachFolderOnItsOwn) {
  fs::create_directories(Work / "to");
  using TFiles = std::map<std::string, std::string>;
  const struct {
    const char* Synced;  // the folder synced after the rename, "" for none
    TFiles Old;
    TFiles New;
  } cases[] = {
      {"-", {{"moved.dat", "moved"}, {"old.txt", "start"}}, {}},
      {"to", {{"moved.dat", "moved"}, {"old.txt", "start"}}, {{"moved.dat", "moved"}}},
      {"", {{"old.txt", "start"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Synced);
    std::ofstream(Work / "moved.dat", std::ios::binary | std::ios::trunc) << "moved";
    fs::remove(Work / "to" / "moved.dat");
    TFileCallLog log(Work.string());
    {
      TFileSystemGuard guard(log);
      ASSERT_TRUE(RenameOSFile((Work / "moved.dat").string(), (Work / "to" / "moved.dat").string()));
      if (std::string(c.Synced) != "-") {
        ASSERT_TRUE(SyncFolder((Work / c.Synced).string()));
      }
    }
    TDiskAtCut disk(log);
    disk.AdvanceTo(log.Calls());
    EXPECT_EQ(disk.Unsynced().size(), 1u);
    disk.WriteTo(TCutKind::PowerCut, 1, Cut.string());
    EXPECT_EQ(FilesIn(Cut), c.Old);
    EXPECT_EQ(FilesIn(Cut / "to"), c.New);
    disk.WriteTo(TCutKind::Kill, 1, Cut.string());
    EXPECT_EQ(FilesIn(Cut), (TFiles{{"old.txt", "start"}}));
    EXPECT_EQ(FilesIn(Cut / "to"), (TFiles{{"moved.dat", "moved"}}));
  }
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

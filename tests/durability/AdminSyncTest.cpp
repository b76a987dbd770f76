// With forced flush, every administrative request is on disk when it
// returns: no write it made waits for a sync of its file, and no file it
// created, renamed or removed waits for a sync of its folder. And a swap
// of a table's files makes each step's folder changes durable before the
// next step relies on them: the copy's bytes before a rename gives them a
// table's name, and every old file's move aside before a new file takes
// its name, so that a file system keeping folder changes out of order
// never has a new file in a table's name while the old one's move aside is
// lost (which would lose the old file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/storage/DataTable.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"
#include "tests/durability/CutSupport.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;
using testing::TFaultFileSystem;

constexpr std::int32_t kRecords = 12;

// One call that changes a folder or syncs a file, as the test sees it.
struct TCall {
  enum class TKind { Rename, FolderSync, FileSync };
  TKind Kind;
  std::string From;  // a rename's old name, a synced file's name
  std::string To;    // a rename's new name
};

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// The fault-injecting file system, recording the renames and syncs it
// passes on.
class TCallLog : public TFaultFileSystem {
 public:
  bool Rename(const std::string& from, const std::string& to) override {
    const bool renamed = TFaultFileSystem::Rename(from, to);
    if (renamed) Calls.push_back({TCall::TKind::Rename, BaseName(from), BaseName(to)});
    return renamed;
  }
  bool SyncFolder(const std::string& folder) override {
    const bool synced = TFaultFileSystem::SyncFolder(folder);
    if (synced) Calls.push_back({TCall::TKind::FolderSync, {}, {}});
    return synced;
  }
  bool Sync(TOSHandle handle) override {
    char target[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    const bool synced = TFaultFileSystem::Sync(handle);
    if (synced && n > 0) Calls.push_back({TCall::TKind::FileSync, BaseName(std::string(target, static_cast<std::size_t>(n))), {}});
    return synced;
  }

  std::vector<TCall> Calls;
};

struct TRequest {
  const char* Name;
  // The table before the request: the shop table, or the older one.
  bool Legacy = false;
  std::function<void(TDataDirectory&)> Run;
  // The request swaps the table's files (some of them, at least):
  // AdminSwapOrder looks at these.
  bool Swaps = false;
};

const std::vector<TRequest>& Requests() {
  static const std::vector<TRequest> requests = {
      {"create", false, [](TDataDirectory& folder) { CreateShopTable(folder); }, true},
      {"rename", false, [](TDataDirectory& folder) { folder.RenameTable(kShopTable, folder, TTableFileExtensions::Table, "store"); }},
      {"delete", false, [](TDataDirectory& folder) { folder.DeleteTable(kShopTable); }},
      {"optimise", false, [](TDataDirectory& folder) { ShopCursor(folder)->OptimizeTable("ByName", false); }, true},
      {"alteration adding a field", false,
       [](TDataDirectory& folder) {
         AlterShopTable(folder, [](TTableStructure& s) { s.Fields.push_back(testing::MakeField(7, "Extra", dt::Integer, 0, 0)); });
       },
       true},
      {"alteration through the indexes", false,
       [](TDataDirectory& folder) {
         AlterShopTable(folder, [](TTableStructure& s) { s.Indexes.push_back(testing::MakeIndex("ByGeneration", {3}, false)); });
       },
       true},
      {"added index", false,
       [](TDataDirectory& folder) {
         auto cursor = ShopCursor(folder);
         cursor->Open({.Exclusive = true});
         cursor->AddSecondaryIndex(testing::MakeIndex("ByGeneration", {3}, false), false);
         cursor->Close();
       },
       true},
      {"forced index rebuild", false, [](TDataDirectory& folder) { ShopCursor(folder)->RepairTable(false, true); },
       true},
      {"upgrade", true, [](TDataDirectory& folder) { ShopCursor(folder)->UpgradeTable(false, false); }, true},
      {"open re-making a lost index file", false,
       [](TDataDirectory& folder) {
         fs::remove(fs::path(folder.Path) / "shop.idx");
         auto cursor = ShopCursor(folder);
         cursor->Open();
         cursor->Close();
       }},
      {"index backup copy", false,
       [](TDataDirectory& folder) {
         auto cursor = ShopCursor(folder);
         cursor->Open({.Exclusive = true});
         cursor->GetTable().BackupIndexFile(folder.Path);
         cursor->Close();
       }},
      {"index backup copy removed", false,
       [](TDataDirectory& folder) {
         auto cursor = ShopCursor(folder);
         cursor->Open({.Exclusive = true});
         {
           // Made past the log: only the removal is the request.
           TFaultFileSystem real(RealFileSystem());
           const TFileSystemGuard guard(real);
           cursor->GetTable().BackupIndexFile(folder.Path);
         }
         cursor->GetTable().FinishIndexBackup(folder.Path, true, true);
         cursor->Close();
       }},
  };
  return requests;
}

class AdminSync : public ::testing::TestWithParam<std::size_t> {
 protected:
  // The request over the table through a session with forced flush; its
  // renames and syncs, and whether anything was left unsynced.
  void RunRequest(const TRequest& request) {
    if (request.Legacy) {
      WriteLegacyShopTable(Dir.Path(), kRecords);
    } else if (std::string(request.Name) != "create") {
      const TChildResult made = RunChild([&](std::string&) {
        TShop shop(Dir.Path().string());
        CreateShopTable(*shop.folder);
        TShopWriter writer(*shop.folder, true);
        for (std::int32_t code = 1; code <= kRecords; ++code) writer.Append(code, 1);
        writer.Delete(5);
        return 0;
      });
      ASSERT_EQ(made.Status, 0) << made.Output;
    }
    TShop shop(Dir.Path().string(), true);
    TCallLog files;
    files.SetRealSync(false);
    {
      const TFileSystemGuard guard(files);
      request.Run(*shop.folder);
    }
    Unsynced = files.HasUnsyncedChanges();
    Calls = files.Calls;
  }

  TempDir Dir;
  bool Unsynced = true;
  std::vector<TCall> Calls;
};

TEST_P(AdminSync, NothingTheRequestChangedWaitsForASyncWhenItReturns) {
  const TRequest& request = Requests()[GetParam()];
  RunRequest(request);
  EXPECT_FALSE(Unsynced) << request.Name;
}

// The renames that give a copy's file a table's name come after the sync
// of that file under the copy's name, and after a folder sync that follows
// every rename of an old file away from a table's name.
class AdminSwapOrder : public AdminSync {};

TEST_P(AdminSwapOrder, EachStepOfASwapIsOnDiskBeforeTheNextReliesOnIt) {
  const TRequest& request = Requests()[GetParam()];
  ASSERT_TRUE(request.Swaps) << request.Name;
  RunRequest(request);
  const std::set<std::string> tableNames = {"shop.dat", "shop.idx", "shop.blb"};
  bool folderSyncedSinceAside = true;
  std::set<std::string> synced;
  int moves = 0;
  for (const TCall& call : Calls) {
    switch (call.Kind) {
      case TCall::TKind::FolderSync:
        folderSyncedSinceAside = true;
        break;
      case TCall::TKind::FileSync:
        synced.insert(call.From);
        break;
      case TCall::TKind::Rename:
        if (tableNames.count(call.From) != 0) folderSyncedSinceAside = false;
        if (tableNames.count(call.To) != 0) {
          ++moves;
          EXPECT_TRUE(folderSyncedSinceAside) << request.Name << ": " << call.From << " took the name " << call.To
                                              << " before the moves aside were on disk";
          EXPECT_EQ(synced.count(call.From), 1u)
              << request.Name << ": " << call.From << " took the name " << call.To << " unsynced";
        }
        synced.erase(call.From);
        break;
    }
  }
  EXPECT_GT(moves, 0) << request.Name;
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name = Requests()[info.param].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Requests, AdminSync, ::testing::Range<std::size_t>(0, 12), CaseName);

// The requests that swap files: create, optimise, the alterations, the
// added index, the forced rebuild and the upgrade.
INSTANTIATE_TEST_SUITE_P(Requests, AdminSwapOrder, ::testing::Values<std::size_t>(0, 3, 4, 5, 6, 7, 8), CaseName);

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

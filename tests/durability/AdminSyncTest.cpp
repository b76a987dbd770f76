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

#include <cctype>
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
#include "support/TempDir.h"
#include "tests/durability/CutSupport.h"
#include "tests/durability/DiskAtCut.h"
#include "tests/durability/FileCallLog.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;

constexpr std::int32_t kRecords = 12;

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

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
           const TFileSystemGuard guard(RealFileSystem());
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
  // file calls, and what it left unsynced.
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
    Log = std::make_unique<TFileCallLog>(Dir.Path().string());
    {
      const TFileSystemGuard guard(*Log);
      request.Run(*shop.folder);
    }
    TDiskAtCut disk(*Log);
    disk.AdvanceTo(Log->Calls());
    Unsynced = disk.Unsynced();
  }

  TempDir Dir;
  std::unique_ptr<TFileCallLog> Log;
  std::vector<std::string> Unsynced;
};

TEST_P(AdminSync, NothingTheRequestChangedWaitsForASyncWhenItReturns) {
  const TRequest& request = Requests()[GetParam()];
  RunRequest(request);
  EXPECT_EQ(Unsynced, std::vector<std::string>()) << request.Name;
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
  for (std::int64_t n = 1; n <= Log->Calls(); ++n) {
    const TFileCall& call = Log->Call(n);
    const std::string name = BaseName(call.Path);
    const std::string from = BaseName(call.From);
    switch (call.Kind) {
      case TLoggedCall::FolderSync:
        folderSyncedSinceAside = true;
        break;
      case TLoggedCall::Sync:
        synced.insert(name);
        break;
      case TLoggedCall::Rename:
        if (tableNames.count(from) != 0) folderSyncedSinceAside = false;
        if (tableNames.count(name) != 0) {
          ++moves;
          EXPECT_TRUE(folderSyncedSinceAside) << request.Name << ": " << from << " took the name " << name
                                              << " before the moves aside were on disk";
          EXPECT_EQ(synced.count(from), 1u) << request.Name << ": " << from << " took the name " << name << " unsynced";
        }
        synced.erase(from);
        break;
      default:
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

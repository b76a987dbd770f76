// The administrative requests (a create followed by appends, optimise
// keeping or discarding the old files, an alteration that adds, drops or
// retypes a field or only adds an index, an added index, repair's forced
// index rebuild, on a small table and on one whose rebuild writes many
// pages, and the upgrade of an older table) each run once with forced flush
// while every file call is logged (FileCallLog.h); then the disk is rebuilt
// as a cut after each call would leave it (DiskAtCut.h): a kill, a power
// cut losing every write and folder change no sync covered, and one
// keeping a random subset of the unsynced sectors and a prefix of the
// unsynced folder changes.
//
// After each cut a fresh engine opens the table with the real file system,
// as a user's next start would, before any repair: the table opens, reads
// in natural order and through every index the same records, each holding
// the values it was written with, verify is clean, and the folder holds
// nothing but the table's files and the old files a request keeps. The
// table is the old one or the new one; the new one once the request
// returned. A create leaves no table or a whole one, and every post that
// returned after it (the one under way whole or not at all).
//
// CI cuts at the points CutsToTry gives: before every folder change and
// truncate, after every step that returned, and a sample of the rest;
// BELVANE_DURABILITY_FULL=1 cuts at every call. A failing cut's folder is
// kept under $BELVANE_CUT_KEEP when set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FileSystem.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/storage/TableFileFormat.h"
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

// Posts after the create.
constexpr std::int32_t kAppends = 8;
constexpr std::int16_t kGenerationField = 3;

// Marks a step returned.
using TMark = std::function<void()>;

// What the table must look like once the request returned, over what it
// was before.
using TIsNew = std::function<bool(TDataCursor&)>;

struct TAdminRequest {
  const char* Name;
  // The table before the request, in the folder at the path.
  std::function<void(const std::string&)> Prepare;
  // The request, over a folder whose session forces its flushes; marks
  // each step whose return a cut after it must keep (the request's own
  // return is marked by the sweep).
  std::function<void(TDataDirectory&, const TMark&)> Run;
  TIsNew IsNew;
  // The files a request keeps beside the table.
  std::set<std::string> Kept;
  // A create: no table before it, and each later mark one more record.
  bool Creates = false;
  bool Legacy = false;
  // The table before the request: records 1 .. Records, those of Deleted
  // gone (an older table holds every record).
  std::int32_t Records = kRequestRecords;
  std::set<std::int32_t> Deleted = kRequestDeleted;
};

// ---- The tables and the requests ------------------------------------------------------------

void FillShopTable(const std::string& path, std::int32_t records, const std::set<std::int32_t>& deleted) {
  TShop shop(path);
  durability::FillShopTable(*shop.folder, records, deleted);
}

void FillShopTable(const std::string& path) { FillShopTable(path, kRequestRecords, kRequestDeleted); }

// The table's field of name, by position; 0 when it has none.
std::int32_t FieldNamed(const TDataCursor& cursor, const std::string& name) {
  for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    if (cursor.GetFieldDesc(i).FieldName == name) return i;
  }
  return 0;
}

bool HasIndex(TDataCursor& cursor, const std::string& name) { return cursor.IndexExists(name); }

TIndexDescriptor ByGeneration() { return testing::MakeIndex("ByGeneration", {kGenerationField}, false); }

void ForcedIndexRebuild(TDataDirectory& folder, const TMark&) {
  if (!ShopCursor(folder)->RepairTable(false, true)) throw std::runtime_error("the rebuild found damage");
}

const std::vector<TAdminRequest>& Requests() {
  static const std::vector<TAdminRequest> requests = {
      {.Name = "create with appends",
       .Prepare = [](const std::string&) {},
       .Run =
           [](TDataDirectory& folder, const TMark& mark) {
             CreateShopTable(folder);
             mark();
             TShopWriter writer(folder);
             for (std::int32_t code = 1; code <= kAppends; ++code) {
               writer.Append(code, 1);
               mark();
             }
           },
       .IsNew = [](TDataCursor&) { return true; },
       .Creates = true},
      {.Name = "optimise keeping the old files",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->OptimizeTable("ByName", false); },
       .IsNew = [](TDataCursor& cursor) { return cursor.GetPhysicalRecordCount() == kRequestRecords - 4; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "optimise discarding the old files",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->OptimizeTable("", true); },
       .IsNew = [](TDataCursor& cursor) { return cursor.GetPhysicalRecordCount() == kRequestRecords - 4; }},
      {.Name = "alteration adding a field",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) {
               structure.Fields.push_back(testing::MakeField(7, "Extra", dt::Integer, 0, 0));
             });
           },
       .IsNew = [](TDataCursor& cursor) { return FieldNamed(cursor, "Extra") != 0; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "alteration dropping a field",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) { structure.Fields.pop_back(); });
           },
       .IsNew = [](TDataCursor& cursor) { return FieldNamed(cursor, "Picture") == 0; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "alteration changing a field's type",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) {
               structure.Fields[kGenerationField - 1].DataType = dt::LargeInt;
             });
           },
       .IsNew =
           [](TDataCursor& cursor) {
             return cursor.GetFieldDesc(FieldNamed(cursor, "Generation")).DataType == dt::LargeInt;
           },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "alteration through the indexes",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) { structure.Indexes.push_back(ByGeneration()); });
           },
       .IsNew = [](TDataCursor& cursor) { return HasIndex(cursor, "ByGeneration"); }},
      {.Name = "added index",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             auto cursor = ShopCursor(folder);
             cursor->Open({.Exclusive = true});
             cursor->AddSecondaryIndex(ByGeneration(), false);
             cursor->Close();
           },
       .IsNew = [](TDataCursor& cursor) { return HasIndex(cursor, "ByGeneration"); }},
      {.Name = "forced index rebuild",
       .Prepare = [](const std::string& path) { FillShopTable(path); },
       .Run = ForcedIndexRebuild,
       .IsNew = [](TDataCursor&) { return true; }},
      {.Name = "forced index rebuild of 600 records",
       .Prepare = [](const std::string& path) { FillShopTable(path, kRebuildRecords, EverySeventh(kRebuildRecords)); },
       .Run = ForcedIndexRebuild,
       .IsNew = [](TDataCursor&) { return true; },
       .Records = kRebuildRecords,
       .Deleted = EverySeventh(kRebuildRecords)},
      {.Name = "upgrade",
       .Prepare = [](const std::string& path) { WriteLegacyShopTable(path, kRequestRecords); },
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->UpgradeTable(false, false); },
       .IsNew = [](TDataCursor&) { return true; },
       .Kept = {"shop.dup", "shop.iup", "shop.bup"},
       .Legacy = true},
  };
  return requests;
}

// ---- The look after a cut ------------------------------------------------------------------

// The look of a fresh engine at the folder a cut left, returned steps of
// the request having returned: the faults found, one a line.
std::string LookAfterCut(const std::string& path, const TAdminRequest& request, std::int64_t returnedSteps,
                         const std::map<std::string, std::string>& before) {
  std::string faults;
  const auto fault = [&faults](const std::string& line) { faults += line + "\n"; };
  const std::int64_t steps = request.Creates ? kAppends + 1 : 0;
  // Every mark but the sweep's own last one is a step of the request.
  const bool returned = returnedSteps > steps;
  TShop shop(path);
  try {
    if (request.Legacy) {
      auto cursor = ShopCursor(*shop.folder);
      if (cursor->ReadTableHeader().Version < TableFormatVersion) {
        if (returned) fault("the upgrade returned and the table is still of the older version");
        // The older table as it was, which its upgrade then reads.
        const auto now = FolderFiles(path);
        for (const char* name : {"shop.dat", "shop.idx", "shop.blb"}) {
          if (now.count(name) == 0 || now.at(name) != before.at(name)) fault(std::string(name) + " changed");
        }
        ShopCursor(*shop.folder)->UpgradeTable(false, false);
      }
    }
    std::vector<TShopRow> rows;
    try {
      rows = ReadShopRows(*shop.folder);
    } catch (const ETarnEngineError& error) {
      // A create cut short before it returned may leave no table.
      if (!request.Creates || returnedSteps > 0 || error.ErrorCode != err::FileNotFound) throw;
      for (const auto& [name, bytes] : FolderFiles(path)) {
        if (name != "tarn.lck") fault("no table, and left in the folder: " + name);
      }
      return faults;
    }
    // The records there must be (a create's posts that returned, else
    // every record the table held) and the one that may be (the post under
    // way after a create).
    std::set<std::int32_t> codes;
    std::int32_t mayBe = 0;
    if (request.Creates) {
      for (std::int32_t code = 1; code < returnedSteps && code <= kAppends; ++code) codes.insert(code);
      if (returnedSteps >= 1 && returnedSteps <= kAppends) mayBe = static_cast<std::int32_t>(returnedSteps);
    } else {
      for (std::int32_t code = 1; code <= request.Records; ++code) {
        if (request.Legacy || request.Deleted.count(code) == 0) codes.insert(code);
      }
    }
    std::set<std::int32_t> seen;
    for (const TShopRow& row : rows) {
      if (!seen.insert(row.Code).second) fault("record " + std::to_string(row.Code) + " twice");
      if (row.Generation != 1 || !row.HoldsItsValues()) {
        fault("record " + std::to_string(row.Code) + " does not hold its values");
      }
    }
    if (mayBe != 0) seen.erase(mayBe);
    if (seen != codes) {
      fault("the table holds " + std::to_string(seen.size()) + " records, not the " + std::to_string(codes.size()) +
            " that must be there");
    }
    for (const std::string& difference : WalkIndexes(*shop.folder)) fault(difference);
    if (returned) {
      auto cursor = ShopCursor(*shop.folder);
      cursor->Open();
      if (!request.IsNew(*cursor)) fault("the request returned and the table is the old one");
    }
    std::vector<std::string> lines;
    if (!VerifyShopTable(*shop.folder, &lines)) {
      fault("verify at the open:");
      for (const std::string& line : lines) fault("  " + line);
    }
  } catch (const std::exception& error) {
    fault(std::string("raised: ") + error.what());
  }
  std::set<std::string> allowed = {"tarn.lck", "shop.dat", "shop.idx", "shop.blb"};
  allowed.insert(request.Kept.begin(), request.Kept.end());
  for (const auto& entry : fs::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (allowed.count(name) == 0) fault("left in the folder: " + name);
  }
  return faults;
}

// ---- The sweep ------------------------------------------------------------------------------

const std::vector<TCutKind> kCutKinds = {TCutKind::Kill, TCutKind::PowerCut, TCutKind::PartialPowerCut};

// The folder a failing cut left, before the look, kept under
// $BELVANE_CUT_KEEP when set.
void KeepFiles(const TDiskAtCut& disk, TCutKind kind, std::uint32_t seed, std::string name) {
  const char* keep = std::getenv("BELVANE_CUT_KEEP");
  if (keep == nullptr) return;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  disk.WriteTo(kind, seed, (fs::path(keep) / name).string());
}

class AdminPowerCut : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AdminPowerCut, TheNextOpenReadsTheOldOrTheNewTableWhole) {
  const TAdminRequest& request = Requests()[GetParam()];
  TempDir dir;
  const fs::path work = dir.Path() / "work";
  const fs::path cut = dir.Path() / "cut";
  fs::create_directories(work);
  request.Prepare(work.string());
  const std::map<std::string, std::string> before = FolderFiles(work);
  TFileCallLog log(work.string());
  // The calls made when each step returned, the request's own return last.
  std::vector<std::int64_t> marks;
  {
    const TFileSystemGuard guard(log);
    TShop shop(work.string(), true);
    const TMark mark = [&] { marks.push_back(log.Calls()); };
    request.Run(*shop.folder, mark);
    mark();
  }
  TDiskAtCut disk(log);
  std::vector<int> failed(kCutKinds.size(), 0);
  int points = 0;
  for (const std::int64_t point : CutsToTry(log, marks)) {
    disk.AdvanceTo(point);
    ++points;
    const auto returned = std::upper_bound(marks.begin(), marks.end(), point) - marks.begin();
    for (std::size_t k = 0; k < kCutKinds.size(); ++k) {
      const std::uint32_t seed = static_cast<std::uint32_t>(point * 7919 + 17);
      disk.WriteTo(kCutKinds[k], seed, cut.string());
      const std::string faults = LookAfterCut(cut.string(), request, returned, before);
      if (faults.empty()) continue;
      const std::string where = std::string(request.Name) + ", " + CutKindName(kCutKinds[k]) + " after call " +
                                std::to_string(point) + " of " + std::to_string(log.Calls()) + " (" +
                                (point > 0 ? log.Describe(point) : std::string("before any")) + ")" +
                                (kCutKinds[k] == TCutKind::PartialPowerCut ? ", seed " + std::to_string(seed) : "");
      if (++failed[k] <= 5) {
        ADD_FAILURE() << where << ":\n" << Indented(faults);
        KeepFiles(disk, kCutKinds[k], seed, where);
      }
    }
  }
  for (std::size_t k = 0; k < kCutKinds.size(); ++k) {
    EXPECT_EQ(failed[k], 0) << CutKindName(kCutKinds[k]) << ": cuts after which the table was not whole";
    std::printf("admin power cut: %s, %s: %d cuts of %lld calls, %d failed\n", request.Name,
                CutKindName(kCutKinds[k]), points, static_cast<long long>(log.Calls()), failed[k]);
  }
  EXPECT_GT(points, 0);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name = Requests()[info.param].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Requests, AdminPowerCut, ::testing::Range<std::size_t>(0, Requests().size()), CaseName);

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

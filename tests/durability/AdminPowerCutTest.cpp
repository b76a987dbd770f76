// The administrative requests (a create followed by appends, optimise, an
// alteration that adds, drops or retypes a field or only adds an index, an
// added index, repair's forced index rebuild and the upgrade of an older
// table) run with forced flush over a file system that ends the process at
// one of their calls that change the disk, before that call: as a kill
// (everything written so far stays), as a power cut losing every write and
// folder change no sync covered, or as one keeping a random subset of the
// unsynced sectors and of the newest unsynced folder changes (a prefix of
// them). A cut is also made just after the request returned.
//
// After each cut a fresh process opens the table with the real file system,
// as a user's next start would, before any repair: the table opens, reads
// in natural order and through every index the same records, each holding
// the values it was written with, verify is clean, and the folder holds
// nothing but the table's files and the old files a request keeps. The
// table is the old one or the new one; the new one once the request
// returned. A create leaves no table or a whole one, and every post that
// returned after it.
//
// CI cuts at a sample of each request's calls (BELVANE_ADMIN_CUT_POINTS of
// them, fewer under the sanitizer); BELVANE_DURABILITY_FULL=1 cuts at every
// call.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FileSystem.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/OSFiles.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCopy.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"
#include "tests/durability/CutSupport.h"
#include "tests/durability/RunSize.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;
using testing::TCutModel;
using testing::TFaultFileSystem;
using testing::TFileCall;

constexpr std::int32_t kRecords = 24;
// Deleted before the request: optimise has slots to drop.
const std::set<std::int32_t> kDeleted = {3, 10, 11, 19};
// Posts after the create.
constexpr std::int32_t kAppends = 8;
constexpr std::int16_t kGenerationField = 3;
constexpr std::size_t kMaxMarks = 64;

// What a request's process tells the test as it goes: how many of its
// steps returned, and at which call count each one did.
struct TMarks {
  std::int64_t Returned = 0;
  std::array<std::int64_t, kMaxMarks> CallsAt{};
};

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
  // return is marked by the loop).
  std::function<void(TDataDirectory&, const TMark&)> Run;
  TIsNew IsNew;
  // The files a request keeps beside the table.
  std::set<std::string> Kept;
  // A create: no table before it, and each later mark one more record.
  bool Creates = false;
  bool Legacy = false;
};

// ---- The tables and the requests ------------------------------------------------------------

void FillShopTable(const std::string& path) {
  TShop shop(path);
  CreateShopTable(*shop.folder);
  TShopWriter writer(*shop.folder, true);
  for (std::int32_t code = 1; code <= kRecords; ++code) writer.Append(code, 1);
  for (const std::int32_t code : kDeleted) writer.Delete(code);
}

// The table's field of name, by position; 0 when it has none.
std::int32_t FieldNamed(const TDataCursor& cursor, const std::string& name) {
  for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    if (cursor.GetFieldDesc(i).FieldName == name) return i;
  }
  return 0;
}

bool HasIndex(TDataCursor& cursor, const std::string& name) { return cursor.IndexExists(name); }

TIndexDescriptor ByGeneration() { return testing::MakeIndex("ByGeneration", {kGenerationField}, false); }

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
       .Prepare = FillShopTable,
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->OptimizeTable("ByName", false); },
       .IsNew = [](TDataCursor& cursor) { return cursor.GetPhysicalRecordCount() == kRecords - 4; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "optimise discarding the old files",
       .Prepare = FillShopTable,
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->OptimizeTable("", true); },
       .IsNew = [](TDataCursor& cursor) { return cursor.GetPhysicalRecordCount() == kRecords - 4; }},
      {.Name = "alteration adding a field",
       .Prepare = FillShopTable,
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) {
               structure.Fields.push_back(testing::MakeField(7, "Extra", dt::Integer, 0, 0));
             });
           },
       .IsNew = [](TDataCursor& cursor) { return FieldNamed(cursor, "Extra") != 0; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "alteration dropping a field",
       .Prepare = FillShopTable,
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) { structure.Fields.pop_back(); });
           },
       .IsNew = [](TDataCursor& cursor) { return FieldNamed(cursor, "Picture") == 0; },
       .Kept = {"shop.dbk", "shop.ibk", "shop.bbk"}},
      {.Name = "alteration changing a field's type",
       .Prepare = FillShopTable,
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
       .Prepare = FillShopTable,
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             AlterShopTable(folder, [](TTableStructure& structure) { structure.Indexes.push_back(ByGeneration()); });
           },
       .IsNew = [](TDataCursor& cursor) { return HasIndex(cursor, "ByGeneration"); }},
      {.Name = "added index",
       .Prepare = FillShopTable,
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             auto cursor = ShopCursor(folder);
             cursor->Open({.Exclusive = true});
             cursor->AddSecondaryIndex(ByGeneration(), false);
             cursor->Close();
           },
       .IsNew = [](TDataCursor& cursor) { return HasIndex(cursor, "ByGeneration"); }},
      {.Name = "forced index rebuild",
       .Prepare = FillShopTable,
       .Run =
           [](TDataDirectory& folder, const TMark&) {
             if (!ShopCursor(folder)->RepairTable(false, true)) throw std::runtime_error("the rebuild found damage");
           },
       .IsNew = [](TDataCursor&) { return true; }},
      {.Name = "upgrade",
       .Prepare = [](const std::string& path) { WriteLegacyShopTable(path, kRecords); },
       .Run = [](TDataDirectory& folder, const TMark&) { ShopCursor(folder)->UpgradeTable(false, false); },
       .IsNew = [](TDataCursor&) { return true; },
       .Kept = {"shop.dup", "shop.iup", "shop.bup"},
       .Legacy = true},
  };
  return requests;
}

// ---- The look after a cut ------------------------------------------------------------------

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t Code = 0;
  std::int64_t Generation = 0;
  std::string Name;
  std::string Notes;
  std::optional<std::string> Picture;
};

std::int64_t IntegerValue(const TDataCursor& cursor, std::int32_t field, std::span<const std::uint8_t> record) {
  std::uint8_t value[8] = {};
  if (field == 0 || cursor.GetFieldValue(field, record, value)) return 0;
  return cursor.GetFieldDesc(field).DataType == dt::LargeInt ? ReadI64LE(value) : ReadI32LE(value);
}

// Every live record in natural order, each field found by its name (an
// alteration renumbers and retypes them).
std::vector<TRow> ReadRows(TDataDirectory& folder) {
  auto cursor = ShopCursor(folder);
  cursor->Open({.NaturalOrderOnOpen = true});
  const std::int32_t code = FieldNamed(*cursor, "Code");
  const std::int32_t generation = FieldNamed(*cursor, "Generation");
  const std::int32_t name = FieldNamed(*cursor, "Name");
  const std::int32_t notes = FieldNamed(*cursor, "Notes");
  const std::int32_t picture = FieldNamed(*cursor, "Picture");
  std::vector<TRow> rows;
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == ReadOK) {
    TRow row;
    row.RecordNumber = cursor->GetRecordNumber();
    row.Code = static_cast<std::int32_t>(IntegerValue(*cursor, code, record));
    row.Generation = IntegerValue(*cursor, generation, record);
    char text[64] = {};
    if (!cursor->GetFieldValue(name, record, reinterpret_cast<std::uint8_t*>(text))) row.Name = text;
    std::vector<std::uint8_t> value;
    if (cursor->ReadStoredBlob(cursor->GetFieldDesc(notes), record, value)) row.Notes.assign(value.begin(), value.end());
    if (picture != 0) {
      row.Picture.emplace();
      if (cursor->ReadStoredBlob(cursor->GetFieldDesc(picture), record, value)) {
        row.Picture->assign(value.begin(), value.end());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every index reaches exactly the records natural order reads, each once;
// one line per difference.
std::vector<std::string> WalkEveryIndex(TDataDirectory& folder, const std::vector<TRow>& rows) {
  std::vector<std::string> differences;
  std::vector<std::int32_t> natural;
  for (const TRow& row : rows) natural.push_back(row.RecordNumber);
  std::sort(natural.begin(), natural.end());
  auto cursor = ShopCursor(folder);
  cursor->Open();
  const std::int32_t indexes = cursor->GetSecondaryIndexCount();
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  for (std::int32_t n = 0; n <= indexes; ++n) {
    cursor->SetIndexNumber(static_cast<std::uint8_t>(n));
    std::vector<std::int32_t> reached;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) reached.push_back(cursor->GetRecordNumber());
    std::sort(reached.begin(), reached.end());
    if (reached != natural) {
      differences.push_back("index " + std::to_string(n) + " reaches " + std::to_string(reached.size()) +
                            " records, natural order " + std::to_string(natural.size()));
    }
  }
  return differences;
}

// The look of a fresh process: returns the faults found, one a line.
std::string LookAfterCut(const std::string& path, const TAdminRequest& request, const TMarks& marks,
                         const std::map<std::string, std::string>& before) {
  std::string faults;
  const auto fault = [&faults](const std::string& line) { faults += line + "\n"; };
  const std::int64_t steps = request.Creates ? kAppends + 1 : 0;
  // Every mark but the loop's own last one is a step of the request.
  const bool returned = marks.Returned > steps;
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
    std::vector<TRow> rows;
    try {
      rows = ReadRows(*shop.folder);
    } catch (const ETarnEngineError& error) {
      // A create cut short before it returned may leave no table.
      if (!request.Creates || marks.Returned > 0 || error.ErrorCode != err::FileNotFound) throw;
      const auto now = FolderFiles(path);
      for (const auto& [name, bytes] : now) {
        if (name != "tarn.lck") fault("no table, and left in the folder: " + name);
      }
      return faults;
    }
    // The records there must be: a create's posts that returned, else every
    // record the table held.
    std::set<std::int32_t> codes;
    if (request.Creates) {
      for (std::int32_t code = 1; code < marks.Returned && code <= kAppends; ++code) codes.insert(code);
    } else {
      for (std::int32_t code = 1; code <= kRecords; ++code) {
        if (request.Legacy || kDeleted.count(code) == 0) codes.insert(code);
      }
    }
    std::set<std::int32_t> seen;
    for (const TRow& row : rows) {
      if (!seen.insert(row.Code).second) fault("record " + std::to_string(row.Code) + " twice");
      const bool whole = row.Generation == 1 && row.Name == ShopName(row.Code, 1) &&
                         row.Notes == ShopNotes(row.Code, 1) && (!row.Picture || *row.Picture == ShopPicture(row.Code, 1));
      if (!whole) fault("record " + std::to_string(row.Code) + " does not hold its values");
    }
    if (seen != codes) {
      fault("the table holds " + std::to_string(seen.size()) + " records, not the " + std::to_string(codes.size()) +
            " that must be there");
    }
    for (const std::string& difference : WalkEveryIndex(*shop.folder, rows)) fault(difference);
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

// ---- The loop ------------------------------------------------------------------------------

const char* ModelName(TCutModel model) {
  switch (model) {
    case TCutModel::Kill: return "kill";
    case TCutModel::LoseUnsynced: return "power cut losing what was not synced";
    case TCutModel::KeepSomeUnsynced: return "power cut keeping some of it";
  }
  return "?";
}

class AdminPowerCut : public ::testing::TestWithParam<std::tuple<std::size_t, TCutModel>> {
 protected:
  void SetUp() override {
    void* shared = ::mmap(nullptr, sizeof(TMarks), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Marks = new (shared) TMarks();
  }
  void TearDown() override { ::munmap(Marks, sizeof(TMarks)); }

  // Runs the request in a process of its own over the file system, armed
  // with plan, or counting its calls when plan is null. Once the request
  // returned, one more call that changes the disk (a file made beside the
  // table) stands for what comes after it: the cut there is just after
  // the return.
  TChildResult RunRequest(const TAdminRequest& request, const testing::TFaultPlan* plan) {
    *Marks = TMarks();
    return RunChild([&](std::string&) {
      TShop shop(Dir.Path().string(), true);
      TFaultFileSystem files;
      files.SetRealSync(false);
      const TFileSystemGuard guard(files);
      if (plan != nullptr) files.Arm(*plan);
      const TMark mark = [&] {
        if (Marks->Returned < static_cast<std::int64_t>(kMaxMarks)) {
          Marks->CallsAt[static_cast<std::size_t>(Marks->Returned)] = files.Calls(TFileCall::Any);
        }
        ++Marks->Returned;
      };
      request.Run(*shop.folder, mark);
      mark();
      const TOSHandle after = CreateNewOSFile((Dir.Path() / "after").string(), false, false);
      if (after >= 0) CloseOSFile(after);
      return 0;
    });
  }

  // The calls to cut at: every one with the full run, else a spread of
  // them, first and last included, and each call just after a step that
  // returned. A create is cut while it runs and between its posts only:
  // what a post cut half way leaves is the flush's to keep whole.
  std::vector<std::int64_t> CutPoints(const TAdminRequest& request, std::int64_t calls, const TMarks& marks) {
    const int spread = RunSize("BELVANE_ADMIN_CUT_POINTS", 16, 5);
    const bool full = std::getenv("BELVANE_DURABILITY_FULL") != nullptr;
    const std::int64_t last = request.Creates ? marks.CallsAt[0] : calls;
    std::set<std::int64_t> points;
    if (full || last <= spread) {
      for (std::int64_t n = 1; n <= last; ++n) points.insert(n);
    } else {
      for (int i = 0; i < spread; ++i) points.insert(1 + (last - 1) * i / (spread - 1));
    }
    for (std::int64_t m = 0; m < std::min<std::int64_t>(marks.Returned, kMaxMarks); ++m) {
      points.insert(marks.CallsAt[static_cast<std::size_t>(m)] + 1);
    }
    return {points.begin(), points.end()};
  }

  // The folder a cut left, before the look, is kept in
  // $BELVANE_ADMIN_CUT_KEEP when set.
  void KeepFiles(std::string name) const {
    const char* keep = std::getenv("BELVANE_ADMIN_CUT_KEEP");
    if (keep == nullptr) return;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    PutFolderFiles(fs::path(keep) / name, Left);
  }

  TempDir Dir;
  TMarks* Marks = nullptr;
  // The folder as the last cut left it.
  std::map<std::string, std::string> Left;
};

TEST_P(AdminPowerCut, TheNextOpenReadsTheOldOrTheNewTableWhole) {
  const TAdminRequest& request = Requests()[std::get<0>(GetParam())];
  const TCutModel model = std::get<1>(GetParam());
  const TChildResult made = RunChild([&](std::string&) {
    request.Prepare(Dir.Path().string());
    return 0;
  });
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::map<std::string, std::string> before = FolderFiles(Dir.Path());
  const TChildResult counted = RunRequest(request, nullptr);
  ASSERT_EQ(counted.Status, 0) << "the request without a cut: " << counted.Output;
  const TMarks marks = *Marks;
  ASSERT_GT(marks.Returned, 0);
  const std::int64_t calls = marks.CallsAt[static_cast<std::size_t>(marks.Returned - 1)];
  int cuts = 0;
  int failed = 0;
  for (const std::int64_t nth : CutPoints(request, calls, marks)) {
    PutFolderFiles(Dir.Path(), before);
    const testing::TFaultPlan plan{.Call = TFileCall::Any,
                                   .Nth = nth,
                                   .Exit = true,
                                   .Cut = model,
                                   .CutSeed = static_cast<std::uint32_t>(nth * 7919 + 17)};
    const TChildResult cut = RunRequest(request, &plan);
    const std::string where = std::string(request.Name) + ", " + ModelName(model) + " before call " +
                              std::to_string(nth) + " of " + std::to_string(calls);
    if (cut.Status != TFaultFileSystem::kExitCode) {
      ADD_FAILURE() << where << ": the request ended with " << cut.Status << "\n" << Indented(cut.Output);
      continue;
    }
    ++cuts;
    const TMarks reached = *Marks;
    if (std::getenv("BELVANE_ADMIN_CUT_KEEP") != nullptr) Left = FolderFiles(Dir.Path());
    const TChildResult looked = RunChild([&](std::string& faults) {
      faults = LookAfterCut(Dir.Path().string(), request, reached, before);
      return faults.empty() ? 0 : 1;
    });
    if (looked.Status != 0 && ++failed <= 5) {
      ADD_FAILURE() << where << ":\n" << Indented(looked.Output);
      KeepFiles(where);
    }
  }
  EXPECT_EQ(failed, 0) << "cuts after which the table was not whole";
  EXPECT_GT(cuts, 0);
  std::printf("admin power cut: %s, %s: %d cuts of %lld calls\n", request.Name, ModelName(model), cuts,
              static_cast<long long>(calls));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, TCutModel>>& info) {
  std::string name = Requests()[std::get<0>(info.param)].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  switch (std::get<1>(info.param)) {
    case TCutModel::Kill: return name + "_Kill";
    case TCutModel::LoseUnsynced: return name + "_LoseUnsynced";
    case TCutModel::KeepSomeUnsynced: return name + "_KeepSomeUnsynced";
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Requests, AdminPowerCut,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 10),
                                            ::testing::Values(TCutModel::Kill, TCutModel::LoseUnsynced,
                                                              TCutModel::KeepSomeUnsynced)),
                         CaseName);

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

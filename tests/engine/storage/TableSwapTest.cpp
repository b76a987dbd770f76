// The marker of a table swap and what the open of a table does with one a
// killed process left: every state a swap can stop in, set up by hand from
// a table and a copy, comes back as one whole set (the old one before the
// marker says swapped, the new one after) with nothing else left; a marker
// that is damaged stops the open without touching a file; one that a live
// process holds makes the open wait and then refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/TableSwapMarker.h"
#include "support/EngineErrorCode.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempDir.h"
#include "tests/engine/storage/NotesTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MessageOf;
using testing::Notes;
using testing::TNotesShop;
using testing::TNotesWriter;

using TFiles = std::map<std::string, std::string>;

TFiles FolderFiles(const fs::path& folder) {
  TFiles files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == "tarn.lck") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteMarker(const fs::path& path, const TSwapPlan& plan) {
  const std::vector<std::uint8_t> bytes = EncodeSwapPlan(plan);
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// A plan as a swap writes it: the copy under "12340", the old files aside
// under the backup extensions when kept, else under the swap's own.
TSwapPlan SwapPlan(TSwapStep step, bool keep) {
  TSwapPlan plan;
  plan.Step = step;
  plan.KeepAside = keep;
  const char* kinds[] = {"dat", "idx", "blb"};
  const char* kept[] = {"dbk", "ibk", "bbk"};
  const char* aside[] = {"dsw", "isw", "bsw"};
  for (std::size_t k = 0; k < 3; ++k) {
    plan.Kinds[k].Table = std::string("notes.") + kinds[k];
    plan.Kinds[k].Copy = std::string("12340.") + kinds[k];
    plan.Kinds[k].Aside = std::string("notes.") + (keep ? kept[k] : aside[k]);
  }
  return plan;
}

class TableSwapTest : public ::testing::Test {
 protected:
  // The table "notes" with 3 records, and beside it the files of a table
  // with 5 records under the copy's name: the old set and the new.
  void SetUp() override {
    MakeNotes("notes", 3);
    MakeNotes("fresh", 5);
    const TFiles files = FolderFiles(Dir.Path());
    for (const char* kind : {"dat", "idx", "blb"}) {
      Old[std::string("notes.") + kind] = files.at(std::string("notes.") + kind);
      New[std::string("notes.") + kind] = files.at(std::string("fresh.") + kind);
      fs::rename(Dir.Path() / (std::string("fresh.") + kind), Dir.Path() / (std::string("12340.") + kind));
    }
  }

  void MakeNotes(const std::string& name, int records) {
    TNotesShop shop(Dir.Path().string());
    TDataTable& table = shop.folder->CreateTable(name, MakeTableWriter(Notes()), false);
    TNotesWriter writer(table);
    for (int i = 0; i < records; ++i) writer.Append(1);
    table.FlushBuffers(false, true, true, true, true);
    shop.folder->CloseTable(table, false, false, false, false);
  }

  // Opens the table in a fresh engine; its record count.
  std::int32_t OpenedRecordCount() {
    TNotesShop shop(Dir.Path().string());
    TDataTable& table = shop.Open();
    const std::int32_t count = table.GetRecordCount();
    shop.folder->CloseTable(table, false, false, false, false);
    return count;
  }

  // The table's three files as the folder holds them.
  TFiles TableFiles() const {
    TFiles files = FolderFiles(Dir.Path());
    TFiles table;
    for (const char* name : {"notes.dat", "notes.idx", "notes.blb"}) {
      if (files.count(name) != 0) table[name] = files.at(name);
    }
    return table;
  }

  fs::path PathOf(const std::string& name) const { return Dir.Path() / name; }

  TempDir Dir;
  TFiles Old;
  TFiles New;
};

// The moves of steps 3 in their order; a swap stopped after the first
// `done` of them. Before the marker says swapped, the open undoes them.
TEST_F(TableSwapTest, AnInterruptedSwapComesBackAsTheOldSetUntilTheMarkerSaysSwapped) {
  const std::vector<std::pair<std::string, std::string>> moves = {
      {"notes.dat", "notes.dsw"}, {"notes.idx", "notes.isw"}, {"notes.blb", "notes.bsw"},
      {"12340.dat", "notes.dat"}, {"12340.idx", "notes.idx"}, {"12340.blb", "notes.blb"}};
  const TFiles start = FolderFiles(Dir.Path());
  for (std::size_t done = 0; done <= moves.size(); ++done) {
    SCOPED_TRACE("after " + std::to_string(done) + " moves");
    for (const auto& [name, bytes] : start) WriteBytes(PathOf(name), bytes);
    for (std::size_t i = 0; i < done; ++i) fs::rename(PathOf(moves[i].first), PathOf(moves[i].second));
    WriteMarker(PathOf("notes.swp"), SwapPlan(TSwapStep::Swapping, false));
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(TableFiles(), Old);
    EXPECT_EQ(FolderFiles(Dir.Path()).size(), 3u) << "the copy, the marker and the aside files are gone";
  }
}

TEST_F(TableSwapTest, ASwapTheMarkerSaysIsSwappedIsFinished) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping the old files" : "discarding them");
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      if (entry.path().filename() != "tarn.lck" && entry.path().extension() != ".dat" &&
          entry.path().extension() != ".idx" && entry.path().extension() != ".blb") {
        fs::remove(entry.path());
      }
    }
    const TSwapPlan plan = SwapPlan(TSwapStep::Swapped, keep);
    for (const auto& [table, bytes] : Old) WriteBytes(PathOf(table), bytes);
    for (const TSwapKindFiles& kind : plan.Kinds) {
      fs::rename(PathOf(kind.Table), PathOf(kind.Aside));
      WriteBytes(PathOf(kind.Table), New.at(kind.Table));
      fs::remove(PathOf(kind.Copy));
    }
    // A kill after the first aside file went.
    if (!keep) fs::remove(PathOf("notes.dsw"));
    WriteMarker(PathOf("notes.swp"), plan);
    EXPECT_EQ(OpenedRecordCount(), 5);
    EXPECT_EQ(TableFiles(), New);
    TFiles expected = New;
    if (keep) {
      expected["notes.dbk"] = Old.at("notes.dat");
      expected["notes.ibk"] = Old.at("notes.idx");
      expected["notes.bbk"] = Old.at("notes.blb");
    }
    EXPECT_EQ(FolderFiles(Dir.Path()), expected);
  }
}

TEST_F(TableSwapTest, AClaimOrACopyCutShortLeavesNothingOfItself) {
  struct TCase {
    const char* What;
    TSwapStep Step;
    bool StubThere;
    // The candidate's data file belongs to another process: it stays.
    bool CandidateStays;
  };
  const TCase cases[] = {
      {"a stub not yet renamed", TSwapStep::Claiming, true, true},
      {"a stub renamed to the candidate", TSwapStep::Claiming, false, false},
      {"a copy half written", TSwapStep::Copying, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* kind : {"12340.dat", "12340.idx", "12340.blb"}) fs::remove(PathOf(kind));
    // Until the swap step the marker names only the copy (and the stub).
    TSwapPlan plan = SwapPlan(c.Step, false);
    for (TSwapKindFiles& kind : plan.Kinds) kind = {.Copy = kind.Copy};
    if (c.Step == TSwapStep::Claiming) plan.Stub = "notes.swn";
    if (c.StubThere) WriteBytes(PathOf("notes.swn"), "");
    WriteBytes(PathOf("12340.dat"), "candidate");
    if (!c.CandidateStays) WriteBytes(PathOf("12340.idx"), New.at("notes.idx"));
    WriteMarker(PathOf("notes.swp"), plan);
    EXPECT_EQ(OpenedRecordCount(), 3);
    TFiles expected = Old;
    if (c.CandidateStays) expected["12340.dat"] = "candidate";
    EXPECT_EQ(FolderFiles(Dir.Path()), expected);
  }
}

TEST_F(TableSwapTest, AnEmptyMarkerStandsForASwapNotBegun) {
  for (const char* kind : {"12340.dat", "12340.idx", "12340.blb"}) fs::remove(PathOf(kind));
  WriteBytes(PathOf("notes.swp"), "");
  EXPECT_EQ(OpenedRecordCount(), 3);
  EXPECT_EQ(FolderFiles(Dir.Path()), Old);
}

// A damaged marker says nothing of which files are the table. Beside the
// table's own files, whole, with no old file standing aside, nothing can
// have moved: the open sets the marker aside and reads the table, and
// moves or removes nothing else. With an old file aside, the table's names
// may hold a mix: the open refuses it and every file stays.
TEST_F(TableSwapTest, ADamagedMarkerIsSetAsideBesideAWholeTableAndStopsTheOpenOtherwise) {
  const std::vector<std::uint8_t> good = EncodeSwapPlan(SwapPlan(TSwapStep::Swapping, false));
  for (const std::size_t at : {std::size_t{0}, std::size_t{10}, std::size_t{13}, good.size() - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bytes(good.begin(), good.end());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    WriteBytes(PathOf("notes.swp"), bytes);
    TFiles expected = FolderFiles(Dir.Path());
    expected.erase("notes.swp");
    expected["notes.swp.bad"] = bytes;
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(FolderFiles(Dir.Path()), expected);
    fs::remove(PathOf("notes.swp.bad"));

    WriteBytes(PathOf("notes.swp"), bytes);
    WriteBytes(PathOf("notes.isw"), Old.at("notes.idx"));
    const TFiles before = FolderFiles(Dir.Path());
    TNotesShop shop(Dir.Path().string());
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open(); }), err::InvalidFile);
    EXPECT_NE(MessageOf([&] { shop.Open(); }).find("notes.swp' is not valid"), std::string::npos)
        << MessageOf([&] { shop.Open(); });
    EXPECT_EQ(FolderFiles(Dir.Path()), before);
    fs::remove(PathOf("notes.isw"));
    fs::remove(PathOf("notes.swp"));
  }
}

// A marker whose digest fits but whose names are other files of the folder
// (another table's, the table's own data file in a role a swap never gives
// it) was not written by a swap of this table: nothing moves by it. Beside
// the table whole it is set aside; with an old file aside the open refuses
// it, and every file stays.
TEST_F(TableSwapTest, AMarkerNamingFilesOutsideTheTablesSetMovesNothing) {
  MakeNotes("other", 2);
  const struct {
    const char* What;
    TSwapStep Step;
    std::function<void(TSwapPlan&)> Change;
  } cases[] = {
      {"another table's file as an aside to remove", TSwapStep::Swapped,
       [](TSwapPlan& p) { p.Kinds[0].Aside = "other.dat"; }},
      {"another table's file as the copy to remove", TSwapStep::Swapping,
       [](TSwapPlan& p) { p.Kinds[2].Copy = "other.blb"; }},
      {"another table's file as the table's", TSwapStep::Swapping,
       [](TSwapPlan& p) { p.Kinds[0].Table = "other.dat"; }},
      {"the table's data file as an aside to remove", TSwapStep::Swapped,
       [](TSwapPlan& p) { p.Kinds[1].Aside = "notes.dat"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSwapPlan plan = SwapPlan(c.Step, false);
    c.Change(plan);
    WriteMarker(PathOf("notes.swp"), plan);
    WriteBytes(PathOf("notes.bsw"), Old.at("notes.blb"));
    const TFiles before = FolderFiles(Dir.Path());
    TNotesShop shop(Dir.Path().string());
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open(); }), err::InvalidFile);
    EXPECT_NE(MessageOf([&] { shop.Open(); }).find("notes.swp' is not valid"), std::string::npos);
    EXPECT_EQ(FolderFiles(Dir.Path()), before);

    fs::remove(PathOf("notes.bsw"));
    TFiles expected = FolderFiles(Dir.Path());
    expected["notes.swp.bad"] = expected.at("notes.swp");
    expected.erase("notes.swp");
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(FolderFiles(Dir.Path()), expected);
    fs::remove(PathOf("notes.swp.bad"));
  }
}

// A marker whose first record never reached the disk whole (a power cut
// kept its length but not its bytes, or only some of its sectors) stands
// for a swap not begun: the open removes it and reads the table, every
// other file as it was.
TEST_F(TableSwapTest, AMarkerWhoseFirstStepNeverReachedTheDiskStandsForNothingBegun) {
  for (const char* kind : {"12340.dat", "12340.idx", "12340.blb"}) fs::remove(PathOf(kind));
  TSwapPlan claim;
  claim.Step = TSwapStep::Claiming;
  claim.Stub = "notes.swn";
  const std::vector<std::uint8_t> record = EncodeSwapPlan(claim);
  // A record whose names fill more than one sector, its second sector lost.
  TSwapPlan longer;
  longer.Step = TSwapStep::Copying;
  for (TSwapKindFiles& kind : longer.Kinds) kind.Copy = std::string(200, 'n') + ".dat";
  const std::vector<std::uint8_t> twoSectors = EncodeSwapPlan(longer);
  ASSERT_GT(twoSectors.size(), 512u);
  std::string secondLost(twoSectors.begin(), twoSectors.begin() + 512);
  secondLost.append(twoSectors.size() - 512, '\0');
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"the record's length in zeros", std::string(record.size(), '\0')},
      {"a sector of zeros", std::string(512, '\0')},
      {"the record cut short", std::string(record.begin(), record.begin() + 20)},
      {"the record's first bytes only", std::string(record.begin(), record.begin() + 9)},
      {"the record's second sector lost", secondLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(PathOf("notes.swp"), c.Bytes);
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(FolderFiles(Dir.Path()), Old);
  }
}

// Each step appends its record: a step whose write was cut short leaves
// the step before it whole, and that one is what the open goes by.
TEST_F(TableSwapTest, AStepWhoseRecordWasCutShortLeavesTheStepBefore) {
  const std::vector<std::uint8_t> swapping = EncodeSwapPlan(SwapPlan(TSwapStep::Swapping, false));
  const std::vector<std::uint8_t> swapped = EncodeSwapPlan(SwapPlan(TSwapStep::Swapped, false));
  for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, swapped.size() / 2, swapped.size() - 1}) {
    SCOPED_TRACE(std::to_string(kept) + " bytes of the last step");
    for (const auto& [name, bytes] : Old) WriteBytes(PathOf(name), bytes);
    for (const auto& [name, bytes] : New) WriteBytes(PathOf("12340" + name.substr(5)), bytes);
    // Every file moved; the swapped step never reached the disk whole.
    for (const char* kind : {"dat", "idx", "blb"}) {
      fs::rename(PathOf(std::string("notes.") + kind), PathOf(std::string("notes.") + kind[0] + "sw"));
      fs::rename(PathOf(std::string("12340.") + kind), PathOf(std::string("notes.") + kind));
    }
    std::string bytes(swapping.begin(), swapping.end());
    bytes.append(swapped.begin(), swapped.begin() + static_cast<std::ptrdiff_t>(kept));
    // What a sector never written leaves: zeros.
    bytes.append(swapped.size() - kept, '\0');
    WriteBytes(PathOf("notes.swp"), bytes);
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(FolderFiles(Dir.Path()), Old);
  }
  // Whole, the last step is the one that counts.
  for (const auto& [name, bytes] : New) WriteBytes(PathOf(name), bytes);
  WriteBytes(PathOf("notes.dsw"), Old.at("notes.dat"));
  std::string bytes(swapping.begin(), swapping.end());
  bytes.append(swapped.begin(), swapped.end());
  WriteBytes(PathOf("notes.swp"), bytes);
  EXPECT_EQ(OpenedRecordCount(), 5);
  EXPECT_EQ(FolderFiles(Dir.Path()), New);
}

// The index file rebuilt beside the table (".inw") under a marker of its
// own: cut short before the marker says swapped, the open brings back the
// old index file; after, it keeps the new one. The other files are never
// touched.
TEST_F(TableSwapTest, AnIndexFileRebuildCutShortLeavesOneWholeIndexFile) {
  for (const char* kind : {"12340.dat", "12340.idx", "12340.blb"}) fs::remove(PathOf(kind));
  const TFiles start = FolderFiles(Dir.Path());
  const std::vector<std::pair<std::string, std::string>> moves = {{"notes.idx", "notes.isw"},
                                                                  {"notes.inw", "notes.idx"}};
  TFiles rebuilt = Old;
  rebuilt["notes.idx"] = New.at("notes.idx");
  struct TCase {
    TSwapStep Step;
    std::size_t Done;
    bool AsideGone;
  };
  for (const TCase c : {TCase{TSwapStep::Copying, 0, false}, TCase{TSwapStep::Swapping, 0, false},
                        TCase{TSwapStep::Swapping, 1, false}, TCase{TSwapStep::Swapping, 2, false},
                        TCase{TSwapStep::Swapped, 2, false}, TCase{TSwapStep::Swapped, 2, true}}) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.Step)) + " after " + std::to_string(c.Done) + " moves");
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      if (entry.path().filename() != "tarn.lck") fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : start) WriteBytes(PathOf(name), bytes);
    WriteBytes(PathOf("notes.inw"), New.at("notes.idx"));
    for (std::size_t i = 0; i < c.Done; ++i) fs::rename(PathOf(moves[i].first), PathOf(moves[i].second));
    if (c.AsideGone) fs::remove(PathOf("notes.isw"));
    TSwapPlan plan;
    plan.Step = c.Step;
    plan.Kinds[1].Copy = "notes.inw";
    if (c.Step != TSwapStep::Copying) {
      plan.Kinds[1].Table = "notes.idx";
      plan.Kinds[1].Aside = "notes.isw";
    }
    WriteMarker(PathOf("notes.swp"), plan);
    EXPECT_EQ(OpenedRecordCount(), 3);
    EXPECT_EQ(FolderFiles(Dir.Path()), c.Step == TSwapStep::Swapped ? rebuilt : Old);
  }
}

// A live swapper holds its marker: the open waits as for a locked table,
// then refuses, and moves nothing.
TEST_F(TableSwapTest, AMarkerAnotherProcessHoldsMakesTheOpenWaitThenRefuse) {
  WriteMarker(PathOf("notes.swp"), SwapPlan(TSwapStep::Swapping, false));
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const TOSHandle held = OpenOSFile(PathOf("notes.swp").string(), false, true, false, false);
    const char answer = held >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    char ignored;
    (void)!::read(done[0], &ignored, 1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  const TFiles before = FolderFiles(Dir.Path());
  {
    TNotesShop shop(Dir.Path().string());
    shop.session->SetLockRetryCount(3);
    shop.session->SetLockWaitTime(5);
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open(); }), err::TableInUse);
    EXPECT_NE(MessageOf([&] { shop.Open(); }).find("The table 'notes' is already in use"), std::string::npos);
  }
  EXPECT_EQ(FolderFiles(Dir.Path()), before);
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Once the swapper is gone, the next open finishes its swap.
  EXPECT_EQ(OpenedRecordCount(), 3);
  EXPECT_EQ(FolderFiles(Dir.Path()), Old);
}

// The real file system, except that the first marker made is taken and
// removed by "another process" before the maker holds it, as an open that
// found the new, empty marker would do.
class TMarkerSnatcher : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    const TOSHandle handle = Real.Create(folder, path, mustBeNew);
    if (handle >= 0 && !Snatched && path.ends_with(".swp")) {
      Snatched = true;
      fs::remove(path);
    }
    return handle;
  }

  bool Snatched = false;
};

// A swap whose new marker another process removed before it was held makes
// a marker again: a swap journalled in a removed file would leave nothing
// for the next open to recover from.
TEST_F(TableSwapTest, AMarkerRemovedBeforeItWasHeldIsMadeAgain) {
  TNotesShop shop(Dir.Path().string());
  TMarkerSnatcher files;
  const TFileSystemGuard guard(files);
  {
    TTableSwap swap(*shop.folder, "notes");
    EXPECT_TRUE(files.Snatched);
    EXPECT_TRUE(fs::exists(PathOf("notes.swp")));
    // Held: an open meanwhile waits and refuses.
    TNotesShop other(Dir.Path().string());
    other.session->SetLockRetryCount(1);
    other.session->SetLockWaitTime(1);
    EXPECT_EQ(ErrorCodeOf([&] { other.Open(); }), err::TableInUse);
  }
  EXPECT_FALSE(fs::exists(PathOf("notes.swp")));
}

// A complete set of files of a table written in another folder takes the
// table's place; the old files are kept as backups and
// nothing else is left in either folder.
TEST_F(TableSwapTest, ACompleteSetFromAnotherFolderTakesTheTablesPlace) {
  for (const char* kind : {"12340.dat", "12340.idx", "12340.blb"}) fs::remove(PathOf(kind));
  TempDir other;
  {
    TNotesShop shop(other.Path().string());
    TDataTable& table = shop.folder->CreateTable("restored", MakeTableWriter(Notes()), false);
    TNotesWriter writer(table);
    for (int i = 0; i < 4; ++i) writer.Append(2);
    table.FlushBuffers(false, true, true, true, true);
    shop.folder->CloseTable(table, false, false, false, false);
  }
  const TFiles restored = FolderFiles(other.Path());
  {
    TNotesShop shop(Dir.Path().string());
    TDataDirectory& from = shop.session->OpenDataDirectory("Other", other.Path().string(), false, false);
    SwapInTableCopy(*shop.folder, "notes", from, "restored", {.KeepOld = true});
  }
  EXPECT_EQ(OpenedRecordCount(), 4);
  EXPECT_EQ(FolderFiles(Dir.Path()),
            (TFiles{{"notes.dat", restored.at("restored.dat")}, {"notes.idx", restored.at("restored.idx")},
                    {"notes.blb", restored.at("restored.blb")}, {"notes.dbk", Old.at("notes.dat")},
                    {"notes.ibk", Old.at("notes.idx")}, {"notes.bbk", Old.at("notes.blb")}}));
  EXPECT_TRUE(FolderFiles(other.Path()).empty());
}

// ---- The marker's bytes ----------------------------------------------------------------

// The names a swap of table "notes" gives its files, and names it never
// gives: checked against the table's own set with the engine's default
// extensions, letter case aside.
TEST(TableSwapMarkerTest, OnlyNamesOfTheTablesOwnSetAreItsSwaps) {
  const TEngineSettings settings;
  struct TCase {
    const char* What;
    bool Own;
    std::function<void(TSwapPlan&)> Change;
  };
  const TCase cases[] = {
      {"a swap discarding the old files", true, [](TSwapPlan&) {}},
      {"a swap keeping them", true, [](TSwapPlan& p) { p = SwapPlan(TSwapStep::Swapped, true); }},
      {"the upgrade's kept names", true,
       [](TSwapPlan& p) {
         p = SwapPlan(TSwapStep::Swapped, true);
         p.Kinds[0].Aside = "notes.dup";
         p.Kinds[1].Aside = "notes.iup";
         p.Kinds[2].Aside = "notes.bup";
       }},
      {"an adopted copy", true,
       [](TSwapPlan& p) {
         p.Kinds[0].Copy = "notes.dnw";
         p.Kinds[1].Copy = "notes.inw";
         p.Kinds[2].Copy = "notes.bnw";
       }},
      {"the index file alone", true,
       [](TSwapPlan& p) {
         p.Kinds[0] = {};
         p.Kinds[2] = {};
         p.Kinds[1].Copy = "notes.inw";
       }},
      {"names in capitals", true, [](TSwapPlan& p) { p.Kinds[0].Table = "NOTES.DAT"; }},
      {"the claim's stub", true, [](TSwapPlan& p) { p.Stub = "notes.swn"; }},
      {"an index backup's staging copy", true, [](TSwapPlan& p) { p.Stub = "notes.tmp"; }},
      {"another table's file", false, [](TSwapPlan& p) { p.Kinds[1].Table = "other.idx"; }},
      {"a table file as an aside", false, [](TSwapPlan& p) { p.Kinds[1].Aside = "notes.dat"; }},
      {"another table's aside", false, [](TSwapPlan& p) { p.Kinds[2].Aside = "other.bsw"; }},
      {"a copy under a table's name", false, [](TSwapPlan& p) { p.Kinds[0].Copy = "other.dat"; }},
      {"a copy under another extension", false, [](TSwapPlan& p) { p.Kinds[0].Copy = "12340.dbk"; }},
      {"copies of two names", false, [](TSwapPlan& p) { p.Kinds[1].Copy = "12341.idx"; }},
      {"a claimed and an adopted copy", false, [](TSwapPlan& p) { p.Kinds[1].Copy = "notes.inw"; }},
      {"kept names for old files not kept", false, [](TSwapPlan& p) { p.Kinds[0].Aside = "notes.dbk"; }},
      {"the swap's aside for old files kept", false,
       [](TSwapPlan& p) {
         p = SwapPlan(TSwapStep::Swapped, true);
         p.Kinds[0].Aside = "notes.dsw";
       }},
      {"another table's stub", false, [](TSwapPlan& p) { p.Stub = "other.swn"; }},
      {"the data file as the stub", false, [](TSwapPlan& p) { p.Stub = "notes.dat"; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSwapPlan plan = SwapPlan(TSwapStep::Swapping, false);
    c.Change(plan);
    EXPECT_EQ(NamesOnlyOwnFiles(plan, "notes", settings), c.Own);
  }
}

// With a backup extension set to a table's, a kept plan names one file in
// two roles, whatever the letter case: no swap of the table may write it.
TEST(TableSwapMarkerTest, OneNameInTwoRolesIsRefused) {
  TEngineSettings settings;
  settings.TableDataBackupExtension = ".DAT";
  TSwapPlan plan = SwapPlan(TSwapStep::Swapping, true);
  plan.Kinds[0].Aside = "notes.DAT";
  EXPECT_EQ(NameInTwoRoles(plan), "notes.dat");
  EXPECT_FALSE(NamesOnlyOwnFiles(plan, "notes", settings));
  EXPECT_EQ(NameInTwoRoles(SwapPlan(TSwapStep::Swapping, true)), "");
}

TEST(TableSwapMarkerTest, APlanComesBackAsItWasWritten) {
  TSwapPlan plan = SwapPlan(TSwapStep::Swapped, true);
  plan.Kinds[2] = {};
  plan.Stub = "notes.swn";
  const std::optional<TSwapPlan> read = DecodeSwapPlan(EncodeSwapPlan(plan));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, plan);
  // A marker written over a longer one keeps the longer one's tail.
  std::vector<std::uint8_t> bytes = EncodeSwapPlan(plan);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(DecodeSwapPlan(bytes), plan);
}

TEST(TableSwapMarkerTest, EveryChangedByteAndEveryCutIsRefused) {
  const std::vector<std::uint8_t> good = EncodeSwapPlan(SwapPlan(TSwapStep::Swapping, false));
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const std::uint8_t flip : {0x01, 0x80}) {
      std::vector<std::uint8_t> bytes = good;
      bytes[at] ^= flip;
      EXPECT_FALSE(DecodeSwapPlan(bytes).has_value()) << "byte " << at << " flipped by " << int{flip};
    }
  }
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(DecodeSwapPlan(std::vector<std::uint8_t>(good.begin(), good.begin() + size)).has_value())
        << size << " bytes";
  }
}

// Names and steps that no swap writes are refused even under a digest
// that fits them.
TEST(TableSwapMarkerTest, NamesThatLeadOutOfTheFolderAndPlansWithoutTheirTableAreRefused) {
  struct TCase {
    const char* What;
    std::function<void(TSwapPlan&)> Change;
  };
  const TCase cases[] = {
      {"a folder in a name", [](TSwapPlan& p) { p.Kinds[0].Aside = "../notes.dsw"; }},
      {"a name of two dots", [](TSwapPlan& p) { p.Kinds[1].Copy = ".."; }},
      {"a back slash", [](TSwapPlan& p) { p.Kinds[2].Table = "a\\b"; }},
      {"a name of 256 characters", [](TSwapPlan& p) { p.Stub = std::string(256, 'n'); }},
      {"a swap without the table's data file", [](TSwapPlan& p) { p.Kinds[0].Table.clear(); }},
      {"a swap without the copy's data file", [](TSwapPlan& p) { p.Kinds[0].Copy.clear(); }},
      {"a step past the last", [](TSwapPlan& p) { p.Step = static_cast<TSwapStep>(5); }},
      {"no step", [](TSwapPlan& p) { p.Step = static_cast<TSwapStep>(0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSwapPlan plan = SwapPlan(TSwapStep::Swapping, false);
    c.Change(plan);
    EXPECT_FALSE(DecodeSwapPlan(EncodeSwapPlan(plan)).has_value());
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

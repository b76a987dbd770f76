// Record workloads on the shop table, each run once with forced flush on
// while every file call is logged (FileCallLog.h), then cut short after
// each of its calls in three ways (DiskAtCut.h): a kill, a power cut that
// loses everything unsynced, and a power cut that keeps a random part of
// it. After each cut a fresh engine opens the files with the real file
// system, as a user's next start does, before anything is verified or
// repaired: the table opens, natural order reads the records of every step
// that returned (the step under way whole or not at all), every index
// reaches exactly those records, and verify then finds nothing, no leaked
// block or page either.
//
// The workloads: appends with forced flush; edits rewriting the memo and
// picture of records of a table of 300, and deletes; emptying a table, then
// appending; a transaction appending, editing and deleting several records.
//
// CI tries the cut points CutsToTry gives (DiskAtCut.h): every folder
// change, every step's return and a sample of the rest;
// BELVANE_DURABILITY_FULL=1 tries every one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/durability/DiskAtCut.h"
#include "tests/durability/FileCallLog.h"
#include "tests/durability/ShopModel.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;

// One step of a workload: what it does, the calls made before it began and
// when it returned, and what the table holds once it returned.
struct TStep {
  std::string What;
  std::int64_t Begun = 0;
  std::int64_t Done = 0;
  TShopModel After;
};

// A workload run under the log: the table as it started and its steps.
class TLoggedRun {
 public:
  TLoggedRun(const fs::path& folder, const TFileCallLog& log) : FFolder(folder), FLog(log) {}

  // Runs change, which tells the model what it did, as one step.
  void Step(const std::string& what, const std::function<void(TShopModel&)>& change) {
    TStep step{.What = what, .Begun = FLog.Calls()};
    step.After = Steps.empty() ? Start : Steps.back().After;
    change(step.After);
    step.Done = FLog.Calls();
    Steps.push_back(std::move(step));
  }

  TShopModel Start;
  std::vector<TStep> Steps;

 private:
  fs::path FFolder;
  const TFileCallLog& FLog;
};

TChangeNote NoteOf(TOp op, const TShopRow& row) {
  return {.Stage = TStage::Done, .Op = op, .Code = row.Code, .Generation = row.Generation, .RecordID = row.RecordID,
          .Serial = row.Serial};
}

void Append(TShopWriter& writer, TShopModel& model, std::int32_t code) {
  model.Commit(NoteOf(TOp::Append, writer.Append(code, 1)));
}

void Edit(TShopWriter& writer, TShopModel& model, std::int32_t code) {
  TShopRow stored;
  ASSERT_TRUE(writer.Edit(code, stored)) << "no record " << code;
  model.Commit(NoteOf(TOp::Edit, stored));
}

void Delete(TShopWriter& writer, TShopModel& model, std::int32_t code) {
  ASSERT_TRUE(writer.Delete(code)) << "no record " << code;
  model.Commit({.Stage = TStage::Done, .Op = TOp::Delete, .Code = code});
}

// What one cut left, as a user meets it and as verify then sees it.
struct TCutFindings {
  bool Unreadable = false;
  bool IndexDisagrees = false;
  bool Lost = false;
  bool VerifyFound = false;
  std::vector<std::string> Lines;

  bool Failed() const { return Unreadable || IndexDisagrees || Lost || VerifyFound; }
};

// Opens the table in folder and compares it with the states it may hold.
TCutFindings Check(const fs::path& folder, const std::vector<const TShopModel*>& states) {
  TCutFindings findings;
  TShop shop(folder.string());
  std::vector<TShopRow> rows;
  try {
    rows = ReadShopRows(*shop.folder);
  } catch (const ETarnEngineError& error) {
    findings.Unreadable = true;
    findings.Lines.push_back(std::string("the table does not open: ") + error.what());
    return findings;
  }
  for (const std::string& line : WalkIndexes(*shop.folder)) {
    findings.IndexDisagrees = true;
    findings.Lines.push_back(line);
  }
  std::vector<std::string> closest;
  bool matched = false;
  for (const TShopModel* state : states) {
    std::vector<std::string> faults;
    state->Compare(rows, std::nullopt, faults);
    if (faults.empty()) {
      matched = true;
      break;
    }
    if (closest.empty() || faults.size() < closest.size()) closest = faults;
  }
  if (!matched) {
    findings.Lost = true;
    findings.Lines.insert(findings.Lines.end(), closest.begin(), closest.end());
  }
  std::vector<std::string> lines;
  if (!VerifyShopTable(*shop.folder, &lines)) {
    findings.VerifyFound = true;
    // The first and last lines say only that verify ran.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) findings.Lines.push_back("verify: " + lines[i]);
  }
  return findings;
}

// A workload: Prepare fills the table before the log starts, Run makes the
// logged steps.
struct TWorkload {
  std::function<void(TDataDirectory&)> Prepare;
  std::function<void(TDataDirectory&, TLoggedRun&)> Run;
};

struct TTally {
  int Cuts = 0;
  int Unreadable = 0;
  int IndexDisagrees = 0;
  int Lost = 0;
  int VerifyFound = 0;
};

// A workload run once under the log, in a folder of its own.
struct TLoggedWorkload {
  TLoggedWorkload(const TWorkload& workload, const fs::path& work) : Work(work) {
    fs::create_directories(work);
    {
      TShop shop(work.string());
      CreateShopTable(*shop.folder);
      if (workload.Prepare) workload.Prepare(*shop.folder);
    }
    Log = std::make_unique<TFileCallLog>(work.string());
    Run = std::make_unique<TLoggedRun>(work, *Log);
    {
      TShop shop(work.string());
      Run->Start.Reset(ReadShopRows(*shop.folder));
    }
    TFileSystemGuard guard(*Log);
    TShop shop(work.string(), true);
    workload.Run(*shop.folder, *Run);
  }

  // The states the table may hold after point calls: the one the last
  // step that returned left, and the one the step under way leaves (named
  // in inFlight).
  std::vector<const TShopModel*> States(std::int64_t point, std::string& inFlight) const {
    std::vector<const TShopModel*> states = {&Run->Start};
    inFlight.clear();
    for (const TStep& step : Run->Steps) {
      if (step.Done <= point) {
        states = {&step.After};
      } else if (step.Begun <= point) {
        states.push_back(&step.After);
        inFlight = step.What;
        break;
      }
    }
    return states;
  }

  fs::path Work;
  std::unique_ptr<TFileCallLog> Log;
  std::unique_ptr<TLoggedRun> Run;
};

const std::vector<TCutKind> kCutKinds = {TCutKind::Kill, TCutKind::PowerCut, TCutKind::PartialPowerCut};

// Checks the disk each way of cutting leaves after point calls of log, in
// cut, against states; counts into tallies and reports every failing cut,
// prefixed with what.
void CheckCut(const TDiskAtCut& disk, const TFileCallLog& log, std::int64_t point,
              const std::vector<const TShopModel*>& states, const fs::path& cut, const std::string& what,
              std::vector<TTally>& tallies) {
  for (std::size_t k = 0; k < kCutKinds.size(); ++k) {
    const std::uint32_t seed = static_cast<std::uint32_t>(point) * 7919u + 17u;
    disk.WriteTo(kCutKinds[k], seed, cut.string());
    const TCutFindings findings = Check(cut, states);
    TTally& tally = tallies[k];
    ++tally.Cuts;
    tally.Unreadable += findings.Unreadable ? 1 : 0;
    tally.IndexDisagrees += findings.IndexDisagrees ? 1 : 0;
    tally.Lost += findings.Lost ? 1 : 0;
    tally.VerifyFound += findings.VerifyFound ? 1 : 0;
    if (!findings.Failed()) continue;
    std::string report;
    for (const std::string& line : findings.Lines) report += "\n  " + line;
    ADD_FAILURE() << what << ": " << CutKindName(kCutKinds[k]) << " after call " << point << " of " << log.Calls()
                  << " (" << (point > 0 ? log.Describe(point) : std::string("before any")) << ")"
                  << (kCutKinds[k] == TCutKind::PartialPowerCut ? ", seed " + std::to_string(seed) : std::string())
                  << report;
  }
}

void PrintTallies(const std::vector<TTally>& tallies, const std::string& name, std::int64_t points) {
  for (std::size_t k = 0; k < kCutKinds.size(); ++k) {
    const TTally& t = tallies[k];
    std::printf("%s, %s: %d of %lld cut points; unreadable %d, indexes disagreeing %d, changes lost %d, verify "
                "findings %d\n",
                name.c_str(), CutKindName(kCutKinds[k]), t.Cuts, static_cast<long long>(points), t.Unreadable,
                t.IndexDisagrees, t.Lost, t.VerifyFound);
  }
  std::fflush(stdout);
}

// Runs the workload under the log, then cuts it at the sampled calls in
// each of the three ways; every failing cut is reported. The tally per way
// of cutting.
std::vector<TTally> Sweep(const TWorkload& workload, const char* name) {
  TempDir dir;
  const TLoggedWorkload logged(workload, dir.Path() / "work");
  const TFileCallLog& log = *logged.Log;
  std::vector<TTally> tallies(kCutKinds.size());
  TDiskAtCut disk(log);
  std::vector<std::int64_t> returns;
  for (const TStep& step : logged.Run->Steps) returns.push_back(step.Done);
  for (const std::int64_t point : CutsToTry(log, returns)) {
    disk.AdvanceTo(point);
    std::string inFlight;
    const std::vector<const TShopModel*> states = logged.States(point, inFlight);
    CheckCut(disk, log, point, states, dir.Path() / "cut",
             std::string(name) + (inFlight.empty() ? "" : ", " + inFlight + " under way"), tallies);
  }
  PrintTallies(tallies, name, log.Calls() + 1);
  return tallies;
}

// ---- The workloads ------------------------------------------------------------------------

constexpr std::int32_t kManyRecords = 300;
// The shop table's Generation field.
constexpr std::int16_t kGenerationField = 3;

TWorkload Appends() {
  return {nullptr, [](TDataDirectory& folder, TLoggedRun& run) {
            TShopWriter writer(folder);
            for (std::int32_t code = 1; code <= 24; ++code) {
              run.Step("append " + std::to_string(code), [&](TShopModel& model) { Append(writer, model, code); });
            }
          }};
}

// Edits rewrite the record's name, memo and picture; every third change
// deletes a record.
TWorkload EditsAndDeletes() {
  return {[](TDataDirectory& folder) {
            TShopWriter writer(folder);
            for (std::int32_t code = 1; code <= kManyRecords; ++code) writer.Append(code, 1);
          },
          [](TDataDirectory& folder, TLoggedRun& run) {
            TShopWriter writer(folder);
            for (std::int32_t n = 1; n <= 36; ++n) {
              const std::int32_t code = (n * 97) % kManyRecords + 1;
              if (n % 3 == 0) {
                run.Step("delete " + std::to_string(code), [&](TShopModel& model) { Delete(writer, model, code); });
              } else {
                run.Step("edit " + std::to_string(code), [&](TShopModel& model) { Edit(writer, model, code); });
              }
            }
          }};
}

TWorkload EmptyThenAppend() {
  return {[](TDataDirectory& folder) {
            TShopWriter writer(folder);
            for (std::int32_t code = 1; code <= 20; ++code) writer.Append(code, 1);
          },
          [](TDataDirectory& folder, TLoggedRun& run) {
            TShopWriter writer(folder, true);
            run.Step("empty", [&](TShopModel& model) {
              writer.Cursor().EmptyTable();
              model.Clear();
            });
            for (std::int32_t code = 21; code <= 23; ++code) {
              run.Step("append " + std::to_string(code), [&](TShopModel& model) { Append(writer, model, code); });
            }
          }};
}

TWorkload Transaction() {
  return {[](TDataDirectory& folder) {
            TShopWriter writer(folder);
            for (std::int32_t code = 1; code <= 20; ++code) writer.Append(code, 1);
          },
          [](TDataDirectory& folder, TLoggedRun& run) {
            TShopWriter writer(folder);
            run.Step("transaction", [&](TShopModel& model) {
              folder.StartTransaction();
              for (std::int32_t code = 21; code <= 23; ++code) Append(writer, model, code);
              for (std::int32_t code : {2, 9, 22}) Edit(writer, model, code);
              for (std::int32_t code : {5, 14}) Delete(writer, model, code);
              folder.CommitTransaction(true);
            });
            run.Step("append 24", [&](TShopModel& model) { Append(writer, model, 24); });
          }};
}

// Appends whose changes the journal still holds past its checkpoint, then
// a unique index on the generation, which every record shares: the first
// record keeps its key and the others are dropped, in copies of the
// table's files swapped in once whole. Then one more append, of another
// generation.
TWorkload UniqueIndexDroppingRecords() {
  return {nullptr, [](TDataDirectory& folder, TLoggedRun& run) {
            TShopWriter writer(folder, true);
            std::vector<TShopRow> appended;
            for (std::int32_t code = 1; code <= 12; ++code) {
              run.Step("append " + std::to_string(code), [&](TShopModel& model) {
                appended.push_back(writer.Append(code, 1));
                model.Commit(NoteOf(TOp::Append, appended.back()));
              });
            }
            run.Step("unique index", [&](TShopModel& model) {
              writer.Cursor().AddSecondaryIndex(testing::MakeIndex("ByGeneration", {kGenerationField}, true), true);
              model.Reset({appended.front()});
            });
            run.Step("append 13", [&](TShopModel& model) { model.Commit(NoteOf(TOp::Append, writer.Append(13, 2))); });
          }};
}

void ExpectNoFailures(const std::vector<TTally>& tallies) {
  for (const TTally& t : tallies) {
    EXPECT_GT(t.Cuts, 0);
    EXPECT_EQ(t.Unreadable + t.IndexDisagrees + t.Lost + t.VerifyFound, 0);
  }
}

// A kill between an append's record and its header used to leave a data
// file one record longer than its header counts, which every open refused.
TEST(CutAtEveryCall, AppendsWithForcedFlush) { ExpectNoFailures(Sweep(Appends(), "appends")); }

// A killed edit or delete used to leave an index missing or doubling a
// record while natural order read it once, and leaked blocks and pages.
TEST(CutAtEveryCall, EditsRewritingBlobsAndDeletes) {
  ExpectNoFailures(Sweep(EditsAndDeletes(), "edits and deletes"));
}

TEST(CutAtEveryCall, EmptyThenAppend) { ExpectNoFailures(Sweep(EmptyThenAppend(), "empty")); }

// A commit leaves the table before the transaction or after it, whole.
TEST(CutAtEveryCall, TransactionCommit) { ExpectNoFailures(Sweep(Transaction(), "transaction")); }

// An index change moves the table's files to copies with journal entries
// of the old files since the checkpoint; neither may be made over the
// other after a cut.
TEST(CutAtEveryCall, UniqueIndexDroppingRecords) {
  ExpectNoFailures(Sweep(UniqueIndexDroppingRecords(), "unique index dropping records"));
}

// The open that makes a half-made change whole is itself cut short, at
// every one of its calls and in the three ways: the open after it makes
// the change whole all the same (or finds it whole, or finds the files as
// they were before it).
TEST(CutAtEveryCall, AMendCutShortIsMadeByTheNextOpen) {
  TempDir dir;
  const TLoggedWorkload logged(EditsAndDeletes(), dir.Path() / "work");
  const TFileCallLog& log = *logged.Log;
  // The kills that leave a whole entry and files part way through it: a
  // write to a table file after an entry was appended to the journal and
  // before the journal's head notes it made.
  std::vector<std::int64_t> halfMade;
  bool entry = false;
  for (std::int64_t point = 1; point <= log.Calls(); ++point) {
    const TFileCall& call = log.Call(point);
    if (call.Kind != TLoggedCall::Write) continue;
    if (call.Path == "shop.jnl") {
      entry = call.Offset != 0;
    } else if (entry && call.Path != "tarn.lck") {
      halfMade.push_back(point);
    }
  }
  ASSERT_FALSE(halfMade.empty());
  std::vector<TTally> tallies(kCutKinds.size());
  const int sample = CutSample() / 16 + 1;
  int mends = 0;
  std::int64_t mendCalls = 0;
  for (const std::int64_t point : SpreadPoints(static_cast<std::int64_t>(halfMade.size()) - 1, sample)) {
    const std::int64_t kill = halfMade[static_cast<std::size_t>(point)];
    TDiskAtCut killed(log);
    killed.AdvanceTo(kill);
    const fs::path mend = dir.Path() / ("mend" + std::to_string(kill));
    killed.WriteTo(TCutKind::Kill, 0, mend.string());
    TFileCallLog mendLog(mend.string());
    {
      TFileSystemGuard guard(mendLog);
      TShop shop(mend.string());
      ReadShopRows(*shop.folder);
    }
    ASSERT_GT(mendLog.Calls(), 0) << "the open after the kill after call " << kill << " wrote nothing";
    ++mends;
    mendCalls += mendLog.Calls() + 1;
    std::string inFlight;
    const std::vector<const TShopModel*> states = logged.States(kill, inFlight);
    TDiskAtCut mendDisk(mendLog);
    for (const std::int64_t cut : CutsToTry(mendLog)) {
      mendDisk.AdvanceTo(cut);
      CheckCut(mendDisk, mendLog, cut, states, dir.Path() / "cut",
               "the mend after a kill after call " + std::to_string(kill) + " (" + inFlight + ")", tallies);
    }
  }
  PrintTallies(tallies, "mends cut short (" + std::to_string(mends) + " mends)", mendCalls);
  ExpectNoFailures(tallies);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

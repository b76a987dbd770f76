// A writer in a process of its own appends, edits and deletes records of
// the shop table with forced flush on, and says over a pipe which change
// it starts and which post returned; it is killed with SIGKILL at a random
// moment. Then the table is opened as the user's next start opens it,
// before anything is verified or repaired: it must open, natural order and
// every index must reach the same records with their keys in order, and
// every change whose post returned must be there, the one under way whole
// or not at all. A round where any of that fails is "unreadable before
// repair". Only then is the table verified (repaired when verify finds
// damage): no unit has two owners and nothing else changed. The table
// carries over from round to round.
//
// BELVANE_CRASH_ROUNDS sets the number of rounds, BELVANE_CRASH_SEED the
// seed the rounds' seeds come from. A failing round keeps the files as the
// kill left them in BELVANE_CRASH_KEEP (else the test's scratch folder
// BELVANE_TEST_TMP, else the system's temporary folder).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/RecordImage.h"
#include "support/TempDir.h"
#include "tests/durability/ChangeNotes.h"
#include "tests/durability/RunSize.h"
#include "tests/durability/ShopModel.h"
#include "tests/durability/ShopWorkload.h"
#include "tests/engine/storage/TableFileCheck.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;

// The writer: changes the table until it is killed, keeping between 15
// and 45 records. Codes from nextCode on are new.
int RunWriter(const std::string& path, unsigned seed, std::int32_t nextCode, int fd) {
  TShop shop(path, true);
  std::vector<std::int32_t> live;
  for (const TShopRow& row : ReadShopRows(*shop.folder)) live.push_back(row.Code);
  TShopWriter writer(*shop.folder);
  std::mt19937 random(seed);
  SendNote(fd, {});
  for (int change = 0; change < 1000000; ++change) {
    const unsigned dice = random() % 100;
    TChangeNote note{.Stage = TStage::Begin};
    std::size_t chosen = 0;
    if (live.size() < 15 || (dice < 35 && live.size() < 45)) {
      note.Op = TOp::Append;
      note.Code = nextCode++;
      note.Generation = 1;
    } else {
      chosen = random() % live.size();
      note.Op = dice < 75 ? TOp::Edit : TOp::Delete;
      note.Code = live[chosen];
    }
    if (!MakeReportedChange(writer, note, fd)) return 4;
    if (note.Op == TOp::Append) live.push_back(note.Code);
    if (note.Op == TOp::Delete) live.erase(live.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  return 0;
}

struct TRoundResult {
  int Changes = 0;
  // The change under way at the kill, if any.
  std::string InFlight;
  // What the first open, before any verify or repair, found wrong.
  std::vector<std::string> BeforeRepair;
  bool Repaired = false;
  // What verify found in the files as the kill left them.
  std::vector<std::string> Findings;
  bool Unrepairable = false;
  // Committed changes missing from the files.
  int Lost = 0;
  std::vector<std::string> Faults;

  bool Failed() const { return Unrepairable || Lost > 0 || !Faults.empty() || !BeforeRepair.empty(); }
};

// The table and what it must hold for each code: the record as its last
// reported change left it, or nothing.
class TCrashLoop {
 public:
  explicit TCrashLoop(std::string path) : FPath(std::move(path)) {
    fs::create_directories(FPath);
    TShop shop(FPath);
    CreateShopTable(*shop.folder);
  }

  // One round: the writer runs from seed and is killed delay after it is
  // ready; the files as the kill left them are copied to snapshot.
  TRoundResult Round(unsigned seed, std::chrono::microseconds delay, const fs::path& snapshot) {
    TRoundResult result;
    std::vector<TChangeNote> notes;
    const bool killed = RunAndKill(seed, delay, notes, result);
    fs::remove_all(snapshot);
    fs::create_directories(snapshot);
    for (const auto& entry : fs::directory_iterator(FPath)) fs::copy(entry.path(), snapshot / entry.path().filename());
    if (!killed) return result;
    std::optional<TChangeNote> inFlight;
    for (const TChangeNote& note : notes) {
      if (note.Stage == TStage::Begin) {
        inFlight = note;
      } else if (note.Stage == TStage::Done) {
        // A value handed out once is never handed out again, even when a
        // kill cut off the header that counted it.
        if (note.Op == TOp::Append && (note.RecordID <= FModel.HighestRecordID() || note.Serial <= FModel.HighestSerial())) {
          result.Faults.push_back("record " + std::to_string(note.Code) + " got RecordID " +
                                  std::to_string(note.RecordID) + " and Serial " + std::to_string(note.Serial) +
                                  ", but " + std::to_string(FModel.HighestRecordID()) + " and " +
                                  std::to_string(FModel.HighestSerial()) + " were given out already");
        }
        FNextCode = std::max(FNextCode, note.Code + 1);
        FModel.Commit(note);
        inFlight.reset();
        ++result.Changes;
      }
    }
    if (inFlight) {
      result.InFlight = std::string(OpName(inFlight->Op)) + " of record " + std::to_string(inFlight->Code);
    }

    CheckBeforeRepair(inFlight, result);
    // Independent of verify: the units a torn flush must never leave.
    const testing::TTableFileCheck files = testing::CheckTableFiles(FPath, kShopTable);
    for (const std::string& fault : files.Faults) result.Faults.push_back("files after the kill: " + fault);
    CheckTable(inFlight, result);
    return result;
  }

 private:
  bool RunAndKill(unsigned seed, std::chrono::microseconds delay, std::vector<TChangeNote>& notes,
                  TRoundResult& result) {
    const auto [pid, readEnd] =
        ForkNoteWriter([&](int writeEnd) { return RunWriter(FPath, seed, FNextCode, writeEnd); });
    TNoteReader reader(readEnd);
    const auto now = std::chrono::steady_clock::now;
    bool ended = reader.Read(now() + std::chrono::seconds(60), 1, notes);
    const bool started = !notes.empty();
    if (started) {
      notes.erase(notes.begin());  // the ready note
      if (!ended) ended = reader.Read(now() + delay, SIZE_MAX, notes);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!ended) reader.Read(std::nullopt, SIZE_MAX, notes);
    if (!WIFSIGNALED(status)) {
      result.Faults.push_back("the writer stopped by itself with exit code " + std::to_string(WEXITSTATUS(status)));
      return false;
    }
    if (!started) {
      result.Faults.push_back("the writer did not open the table within a minute");
      return false;
    }
    return true;
  }

  // What the user's next start meets: the table opens, reads in natural
  // order and through every index alike, and holds every reported change.
  void CheckBeforeRepair(const std::optional<TChangeNote>& inFlight, TRoundResult& result) {
    try {
      TShop shop(FPath);
      const std::vector<TShopRow> rows = ReadShopRows(*shop.folder);
      for (const std::string& line : WalkIndexes(*shop.folder)) result.BeforeRepair.push_back(line);
      std::vector<std::string> faults;
      FModel.Compare(rows, inFlight, faults);
      for (const std::string& fault : faults) result.BeforeRepair.push_back(fault);
    } catch (const ETarnEngineError& error) {
      result.BeforeRepair.push_back(std::string("the table does not open: ") + error.what());
    }
  }

  // Opens, verifies (and repairs) the table and compares its records with
  // the model; the model then follows what the table holds.
  void CheckTable(const std::optional<TChangeNote>& inFlight, TRoundResult& result) {
    if (inFlight) FNextCode = std::max(FNextCode, inFlight->Code + 1);
    std::vector<TShopRow> rows;
    try {
      TShop shop(FPath);
      const std::vector<std::string> walked = WalkIndexes(*shop.folder);
      std::vector<std::string> lines;
      const bool sound = VerifyShopTable(*shop.folder, &lines);
      if (!walked.empty()) {
        const bool reported =
            std::find(lines.begin(), lines.end(), "Indexes do not match record data and are invalid") != lines.end();
        // A table the walk could not open at all must have been found
        // damaged some other way.
        const bool raised = walked.front().rfind("the walk raised ", 0) == 0;
        if (sound || (!reported && !raised)) {
          for (const std::string& line : walked) result.Faults.push_back("verify did not report: " + line);
        }
      }
      if (!sound) {
        result.Repaired = true;
        // The start and end lines say nothing about the table.
        if (lines.size() >= 2) result.Findings.assign(lines.begin() + 1, lines.end() - 1);
        RepairShopTable(*shop.folder, &lines);
        std::vector<std::string> again;
        if (!VerifyShopTable(*shop.folder, &again)) {
          result.Unrepairable = true;
          for (const std::string& line : again) result.Faults.push_back("after repair: " + line);
        }
      }
      if (!result.Unrepairable) rows = ReadShopRows(*shop.folder);
    } catch (const ETarnEngineError& error) {
      result.Unrepairable = true;
      result.Faults.push_back(error.what());
    }
    if (result.Unrepairable) {
      // The next round starts from a new table.
      TShop shop(FPath);
      CreateShopTable(*shop.folder);
      FModel.Clear();
      return;
    }
    result.Lost = FModel.Compare(rows, inFlight, result.Faults);
    FModel.Reset(rows);
  }

  std::string FPath;
  TShopModel FModel;
  std::int32_t FNextCode = 1;
};

// Where a failing round's files are kept.
fs::path KeepFolder() {
  for (const char* variable : {"BELVANE_CRASH_KEEP", "BELVANE_TEST_TMP"}) {
    if (const char* text = std::getenv(variable); text != nullptr && *text != '\0') return text;
  }
  return fs::temp_directory_path();
}

// The longest wait between the writer being ready and its kill; a round
// lasts about half of it.
constexpr std::chrono::microseconds kMaxKillDelay{60000};

TEST(CrashLoop, EveryChangeWhosePostReturnedSurvivesAKillAtARandomMoment) {
  const int rounds = RunSize("BELVANE_CRASH_ROUNDS", 50, 6);
  const unsigned firstSeed = static_cast<unsigned>(RunSize("BELVANE_CRASH_SEED", 0, 0));
  const unsigned master = firstSeed != 0 ? firstSeed : std::random_device()();
  std::printf("crash loop: %d rounds from seed %u\n", rounds, master);
  std::mt19937 random(master);
  TempDir dir;
  TCrashLoop loop((dir.Path() / "table").string());
  int lost = 0;
  int unrepairable = 0;
  int failed = 0;
  int repaired = 0;
  int inFlight = 0;
  int unreadable = 0;
  for (int round = 1; round <= rounds; ++round) {
    const unsigned seed = random();
    const std::chrono::microseconds delay(random() % kMaxKillDelay.count());
    const TRoundResult result = loop.Round(seed, delay, dir.Path() / "snapshot");
    lost += result.Lost;
    unrepairable += result.Unrepairable ? 1 : 0;
    repaired += result.Repaired ? 1 : 0;
    inFlight += result.InFlight.empty() ? 0 : 1;
    unreadable += result.BeforeRepair.empty() ? 0 : 1;
    std::printf("crash round %d: seed %u, kill after %lld us, %d changes reported%s%s, %s\n", round, seed,
                static_cast<long long>(delay.count()), result.Changes, result.InFlight.empty() ? "" : ", in flight: ",
                result.InFlight.c_str(),
                result.Unrepairable ? "unrepairable" : result.Repaired ? "repaired" : "verified clean");
    for (const std::string& line : result.BeforeRepair) std::printf("  before repair: %s\n", line.c_str());
    for (const std::string& line : result.Findings) std::printf("  verify: %s\n", line.c_str());
    if (!result.Failed()) continue;
    ++failed;
    const fs::path kept = KeepFolder() / ("crash-round-" + std::to_string(round) + "-seed-" + std::to_string(seed));
    fs::remove_all(kept);
    fs::create_directories(kept.parent_path());
    fs::rename(dir.Path() / "snapshot", kept);
    ADD_FAILURE() << "crash round " << round << " (seed " << seed << ", kill after " << delay.count()
                  << " us) failed; the files as the kill left them are in " << kept.string();
    for (const std::string& fault : result.Faults) std::printf("  %s\n", fault.c_str());
  }
  std::printf("crash rounds %d, lost %d, unrepairable %d\n", rounds, lost, unrepairable);
  std::printf("unreadable before repair %d\n", unreadable);
  std::printf("rounds repaired %d, failed %d, killed with a change in flight %d\n", repaired, failed, inFlight);
  std::fflush(stdout);
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(unrepairable, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(inFlight, 0) << "no kill met a change under way: the kill delays miss the writes";
}

// The walk the rounds check verify against: a sound table walks clean; a
// record whose code was changed on disk stands out of ByCode's order, and
// verify reports the indexes, so the round would not fail on it.
TEST(CrashLoopIndexWalk, ARecordOutOfItsIndexOrderIsFoundAndVerifyReportsIt) {
  TempDir dir;
  std::int64_t codeAt = 0;
  {
    TShop shop(dir.Path().string());
    CreateShopTable(*shop.folder);
    TShopWriter writer(*shop.folder);
    for (std::int32_t code = 10; code <= 50; code += 10) writer.Append(code, 1);
    const TDataCursor& cursor = writer.Cursor();
    // Record 2's code: 20 becomes 99, past record 3's 30.
    codeAt = 512 + 768 * 6 + cursor.GetRecordSize() + cursor.GetFieldDesc(2).Offset + 1;
  }
  {
    TShop shop(dir.Path().string());
    EXPECT_EQ(WalkIndexes(*shop.folder), std::vector<std::string>{});
  }
  {
    std::fstream data(dir.Path() / "shop.dat", std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t value[4];
    WriteI32LE(value, 99);
    data.seekp(codeAt);
    data.write(reinterpret_cast<const char*>(value), 4);
  }
  TShop shop(dir.Path().string());
  EXPECT_EQ(WalkIndexes(*shop.folder), std::vector<std::string>{"index ByCode has record 3 out of order"});
  std::vector<std::string> lines;
  EXPECT_FALSE(VerifyShopTable(*shop.folder, &lines));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Indexes do not match record data and are invalid"), lines.end());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

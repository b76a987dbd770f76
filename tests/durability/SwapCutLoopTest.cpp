// A forced index rebuild of a table of 600 records killed with SIGKILL at
// a random moment, round after round: the next open needs no repair
// (verify is clean at once and every index reaches exactly the records
// natural order reads), every record is there with its values, and the
// folder holds nothing but the table's files. And another process opening
// the table while it is optimised over and over never finds it missing.
// (A cut at each file call of these requests, and of the other
// administrative requests, is AdminPowerCutTest's.)
//
// BELVANE_REBUILD_KILL_ROUNDS sets how many rebuilds are killed (3, 2 in
// the sanitizer build); scripts/swapcut.sh asks for 100.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FileSystem.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/RecordImage.h"
#include "support/TempDir.h"
#include "tests/durability/CutSupport.h"
#include "tests/durability/RunSize.h"
#include "tests/durability/ShopWorkload.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::TempDir;

TDataCursor& ShopCursor(TDataDirectory& folder, std::unique_ptr<TDataCursor>& holder) {
  holder = std::make_unique<TDataCursor>(folder);
  holder->SetTableName(kShopTable);
  return *holder;
}

// ---- The tables ---------------------------------------------------------------------------

// ---- The requests -------------------------------------------------------------------------

struct TRequest {
  const char* Name;
  std::function<void(TDataDirectory&)> Run;
  // The table before the request: records 1 .. Records, those of Deleted
  // gone.
  std::int32_t Records = kRequestRecords;
  std::set<std::int32_t> Deleted = kRequestDeleted;
};

void ForcedIndexRebuild(TDataDirectory& folder) {
  std::unique_ptr<TDataCursor> holder;
  if (!ShopCursor(folder, holder).RepairTable(false, true)) throw std::runtime_error("the rebuild found damage");
}

const TRequest kOptimise = {"optimise keeping the old files", [](TDataDirectory& folder) {
                               std::unique_ptr<TDataCursor> holder;
                               ShopCursor(folder, holder).OptimizeTable("ByName", false);
                             }};

const TRequest kRebuildOf600 = {"forced index rebuild of 600 records", ForcedIndexRebuild, kRebuildRecords,
                                EverySeventh(kRebuildRecords)};

// ---- The check after a kill ---------------------------------------------------------------

void CompareRows(const std::vector<TShopRow>& rows, std::int32_t records, const std::set<std::int32_t>& deleted,
                 const char* when, std::string& faults) {
  std::set<std::int32_t> seen;
  for (const TShopRow& row : rows) {
    if (!seen.insert(row.Code).second) faults += std::string(when) + ": record " + std::to_string(row.Code) + " twice\n";
    if (row.Generation != 1 || !row.HoldsItsValues()) {
      faults += std::string(when) + ": record " + std::to_string(row.Code) + " does not hold its values\n";
    }
  }
  for (std::int32_t code = 1; code <= records; ++code) {
    if (deleted.count(code) == 0 && seen.count(code) == 0) {
      faults += std::string(when) + ": record " + std::to_string(code) + " is lost\n";
    }
  }
  if (seen.size() != static_cast<std::size_t>(records) - deleted.size()) {
    faults += std::string(when) + ": " + std::to_string(seen.size()) + " records\n";
  }
}

// The fresh process after a kill: opens the table, reads every record,
// walks every index, verifies, and looks at what the folder holds. Returns
// the number of faults.
int CheckAfterCut(const std::string& path, const TRequest& request, std::string& faults) {
  TShop shop(path, true);
  CompareRows(ReadShopRows(*shop.folder), request.Records, request.Deleted, "at the open", faults);
  for (const std::string& difference : WalkIndexes(*shop.folder)) faults += "at the open: " + difference + "\n";
  std::vector<std::string> lines;
  if (!VerifyShopTable(*shop.folder, &lines)) {
    faults += "verify at the open:\n";
    for (const std::string& line : lines) faults += "  " + line + "\n";
  }
  const std::set<std::string> allowed = {"tarn.lck", "shop.dat", "shop.idx", "shop.blb",
                                         "shop.dbk", "shop.ibk", "shop.bbk"};
  for (const auto& entry : fs::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (allowed.count(name) == 0) faults += "left in the folder: " + name + "\n";
  }
  return faults.empty() ? 0 : 1;
}

// ---- The loop -----------------------------------------------------------------------------

class SwapCutLoop : public ::testing::Test {
 protected:
  // The table before the request, made in a process of its own.
  void MakeTable(const TRequest& request) {
    for (const auto& entry : fs::directory_iterator(Dir.Path())) fs::remove_all(entry.path());
    const TChildResult made = RunChild([&](std::string&) {
      // Written out when the writer closes: a flush per record is no part
      // of what is tested.
      TShop shop(Dir.Path().string());
      FillShopTable(*shop.folder, request.Records, request.Deleted);
      return 0;
    });
    ASSERT_EQ(made.Status, 0) << made.Output;
    Before = FolderFiles(Dir.Path());
  }

  void RestoreTable() { PutFolderFiles(Dir.Path(), Before); }

  // The files a failing check found, kept in $BELVANE_CUT_KEEP when set.
  void KeepFiles(std::string name) const {
    if (std::getenv("BELVANE_CUT_KEEP") == nullptr) return;
    std::replace(name.begin(), name.end(), ' ', '-');
    const fs::path kept = fs::path(std::getenv("BELVANE_CUT_KEEP")) / name;
    fs::create_directories(kept);
    for (const auto& entry : fs::directory_iterator(Dir.Path())) fs::copy(entry.path(), kept / entry.path().filename());
  }

  // Runs the request in a process of its own with the real file system and
  // forced flush, and kills it with SIGKILL after delay: true when the kill
  // ended it, false when it had ended by itself.
  bool RunAndKill(const TRequest& request, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      int status = 0;
      try {
        TShop shop(Dir.Path().string(), true);
        request.Run(*shop.folder);
      } catch (const std::exception&) {
        status = 1;
      }
      ::_exit(status);
    }
    const auto until = std::chrono::steady_clock::now() + delay;
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < until) {
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (ended != pid) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0) {
      }
    }
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << request.Name << " failed without a kill";
    }
    return WIFSIGNALED(status);
  }

  TempDir Dir;
  std::map<std::string, std::string> Before;
};

// A forced index rebuild of the 600-record table killed at a random moment
// of its run, round after round from the same table: every open after a
// kill succeeds with no repair, verify is clean and every index reaches
// the records natural order reads, each with its values.
TEST_F(SwapCutLoop, AKilledIndexRebuildLeavesAWholeTable) {
  const TRequest& request = kRebuildOf600;
  const int rounds = RunSize("BELVANE_REBUILD_KILL_ROUNDS", 3, 2);
  MakeTable(request);
  // How long a rebuild runs here, for the kills to fall within it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_FALSE(RunAndKill(request, std::chrono::seconds(120))) << "the rebuild without a kill took two minutes";
  const auto runs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(48);
  int killed = 0;
  for (int round = 1; round <= rounds; ++round) {
    // A rebuild that ended before its kill is run again with the kill
    // sooner: every round kills one.
    std::int64_t within = runs.count();
    bool wasKilled = false;
    for (int attempt = 0; attempt < 8 && !wasKilled; ++attempt, within /= 2) {
      RestoreTable();
      const std::chrono::microseconds delay(std::uniform_int_distribution<std::int64_t>(0, within)(random));
      wasKilled = RunAndKill(request, delay);
    }
    ASSERT_TRUE(wasKilled) << "round " << round << ": no kill came before the rebuild ended";
    ++killed;
    const TChildResult checked =
        RunChild([&](std::string& faults) { return CheckAfterCut(Dir.Path().string(), request, faults); });
    EXPECT_EQ(checked.Status, 0) << "round " << round << ":\n" << Indented(checked.Output);
    if (checked.Status != 0) KeepFiles("killed rebuild " + std::to_string(round));
  }
  std::printf("killed rebuild loop: %d rounds, %d killed, a rebuild runs %lld us\n", rounds, killed,
              static_cast<long long>(runs.count()));
}

// ---- Another process opening the table meanwhile ----------------------------------------

struct TContention {
  std::atomic<bool> Stop{false};
  std::atomic<std::int32_t> Optimised{0};
  std::atomic<std::int32_t> Opened{0};
  std::atomic<std::int32_t> Refused{0};
  std::atomic<std::int32_t> Missing{0};
};

// One process optimises the table over and over while another opens it
// and reads every record: the reader is refused while the table is held
// (11013, 10031) or sees the whole table, never "does not exist".
TEST_F(SwapCutLoop, AnOpenWhileTheTableIsSwappedNeverFindsItMissing) {
  MakeTable(kOptimise);
  void* shared = ::mmap(nullptr, sizeof(TContention), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* state = new (shared) TContention();
  const std::string path = Dir.Path().string();
  const auto refused = [](int code) { return code == err::AccessDenied || code == err::TableInUse; };
  const pid_t optimiser = ::fork();
  ASSERT_GE(optimiser, 0);
  if (optimiser == 0) {
    TShop shop(path, true);
    shop.session->SetLockRetryCount(1);
    for (int round = 0; !state->Stop; ++round) {
      try {
        std::unique_ptr<TDataCursor> holder;
        ShopCursor(*shop.folder, holder).OptimizeTable(round % 2 == 0 ? "ByName" : "", round % 3 == 0);
        ++state->Optimised;
      } catch (const ETarnEngineError& error) {
        if (!refused(error.ErrorCode)) {
          std::fprintf(stderr, "optimise: %s\n", error.what());
          ::_exit(1);
        }
      }
      // Room for the reader: on two loaded cores an optimiser that starts
      // again at once held the table through every one of its attempts.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::_exit(0);
  }
  std::string faults;
  const TChildResult reader = RunChild([&](std::string& found) {
    TShop shop(path, true);
    shop.session->SetLockWaitTime(5);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(RunSize("BELVANE_SWAP_CONTENTION_MS", 1500, 1500));
    // Until both sides have had their turn: the test shows nothing unless
    // opens and swaps met.
    while (std::chrono::steady_clock::now() < until || state->Optimised < 3 || state->Opened < 1) {
      try {
        CompareRows(ReadShopRows(*shop.folder), kRequestRecords, kRequestDeleted, "an open meanwhile", found);
        ++state->Opened;
      } catch (const ETarnEngineError& error) {
        if (error.ErrorCode == err::FileNotFound) ++state->Missing;
        if (!refused(error.ErrorCode)) found += std::string(error.what()) + "\n";
        if (refused(error.ErrorCode)) ++state->Refused;
      }
      if (!found.empty() || std::chrono::steady_clock::now() > until + std::chrono::seconds(30)) break;
      // Room for the optimiser to take the table alone.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return found.empty() ? 0 : 1;
  });
  state->Stop = true;
  int status = 0;
  ::waitpid(optimiser, &status, 0);
  EXPECT_EQ(reader.Status, 0) << reader.Output;
  EXPECT_EQ(state->Missing, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(state->Optimised, 3);
  EXPECT_GT(state->Opened, 0);
  std::printf("swap contention: %d optimised, %d opened, %d refused\n", state->Optimised.load(),
              state->Opened.load(), state->Refused.load());
  const TChildResult checked = RunChild([&](std::string& found) {
    TShop shop(path, true);
    CompareRows(ReadShopRows(*shop.folder), kRequestRecords, kRequestDeleted, "at the end", found);
    if (!VerifyShopTable(*shop.folder)) found += "verify found damage\n";
    return found.empty() ? 0 : 1;
  });
  EXPECT_EQ(checked.Status, 0) << checked.Output;
  ::munmap(shared, sizeof(TContention));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

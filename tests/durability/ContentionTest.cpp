// Four processes, each with its own engine started after the fork, share
// one table: each appends its records and edits and deletes random records
// of all four, with forced flush, record locks held for every edit and a
// transaction every 100 changes. A lock refused after its retries (10258),
// or a record another process changed first (8708), is counted and the
// change tried again. Afterwards every record appended and not deleted is
// there once, holding its last edit, RecordIDs and auto-increment values
// are unique, and the table verifies clean.
//
// BELVANE_CONTENTION_RECORDS sets the appends per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "support/TempDir.h"
#include "tests/durability/RunSize.h"
#include "tests/durability/ShopWorkload.h"

namespace tarn::durability {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

constexpr int kProcesses = 4;
constexpr int kTransactionEvery = 100;
constexpr int kChangesPerTransaction = 5;

enum class TOp : std::int32_t { Append = 1, Edit = 2, Delete = 3 };

// A change whose post (or whose transaction's commit) returned.
struct TDoneChange {
  TOp Op = TOp::Append;
  std::int32_t Code = 0;
  std::int32_t Generation = 0;
  std::int32_t RecordID = 0;
  std::int32_t Serial = 0;
};

// What one process did, written to a file of its own at its end.
struct TProcessLog {
  std::vector<TDoneChange> Changes;
  std::int32_t Refusals = 0;
  std::int32_t Transactions = 0;
};

// The first code of process k's records.
std::int32_t FirstCode(int k) { return (k + 1) * 1000000; }

bool IsRefusal(const ETarnEngineError& error) {
  return error.ErrorCode == err::RecordLock || error.ErrorCode == err::RecordChanged;
}

// One process's work: its appends, each followed now and then by an edit
// or a delete of a record any process may have appended by then.
class TContender {
 public:
  TContender(const std::string& path, int k, int appends)
      : FShop(path, true), FK(k), FAppends(appends), FRandom(static_cast<unsigned>(20261212 + k)) {
    FShop.session->SetLockProtocol(TLockProtocol::lpPessimistic);
    // Few, short retries: refusals happen, and are met by retrying.
    FShop.session->SetLockRetryCount(2);
    FShop.session->SetLockWaitTime(2);
    FWriter = std::make_unique<TShopWriter>(*FShop.folder);
  }

  TProcessLog Run() {
    int change = 0;
    while (FAppended < FAppends) {
      if (++change % kTransactionEvery == 0) {
        RunTransaction();
      } else {
        const TPlannedChange planned = Plan();
        RetryRefused([&] { Perform(planned, FLog.Changes); });
      }
    }
    return FLog;
  }

 private:
  struct TPlannedChange {
    TOp Op = TOp::Append;
    std::int32_t Code = 0;
  };

  // An append of this process's next record (the first change always is),
  // or an edit or delete of a record any process may have appended by
  // then.
  TPlannedChange Plan() {
    const unsigned dice = FRandom() % 100;
    if (dice < 60 || FPlannedAppends == 0) return {TOp::Append, FirstCode(FK) + FPlannedAppends++};
    const std::int32_t code = FirstCode(static_cast<int>(FRandom() % kProcesses)) +
                              static_cast<std::int32_t>(FRandom() % static_cast<unsigned>(FPlannedAppends));
    return {dice < 90 ? TOp::Edit : TOp::Delete, code};
  }

  // A few planned changes in one transaction; a refusal rolls it back and
  // the same changes run again.
  void RunTransaction() {
    std::vector<TPlannedChange> group;
    while (group.size() < kChangesPerTransaction && FPlannedAppends < FAppends) group.push_back(Plan());
    RetryRefused([&] {
      std::vector<TDoneChange> done;
      const int appended = FAppended;
      FShop.folder->StartTransaction({kShopTable});
      try {
        for (const TPlannedChange& planned : group) Perform(planned, done);
        FShop.folder->CommitTransaction(true);
      } catch (...) {
        FAppended = appended;
        FShop.folder->RollbackTransaction();
        throw;
      }
      FLog.Changes.insert(FLog.Changes.end(), done.begin(), done.end());
      ++FLog.Transactions;
    });
  }

  // Posts a planned change; done gets it when it was made (an edit or a
  // delete of a record no longer there is not).
  void Perform(const TPlannedChange& planned, std::vector<TDoneChange>& done) {
    TShopRow row;
    switch (planned.Op) {
      case TOp::Append:
        row = FWriter->Append(planned.Code, 1);
        ++FAppended;
        done.push_back({TOp::Append, planned.Code, row.Generation, row.RecordID, row.Serial});
        break;
      case TOp::Edit:
        if (FWriter->Edit(planned.Code, row)) {
          done.push_back({TOp::Edit, planned.Code, row.Generation, row.RecordID, row.Serial});
        }
        break;
      case TOp::Delete:
        if (FWriter->Delete(planned.Code)) done.push_back({TOp::Delete, planned.Code});
        break;
    }
  }

  // Runs action until it is not refused. A change refused that many
  // times in a row meets a lock nobody gives back: that fails the process
  // rather than hang the test.
  template <typename TAction>
  void RetryRefused(TAction&& action) {
    constexpr int kMostRefusalsInARow = 1000;
    for (int refused = 0;; ++refused) {
      try {
        action();
        return;
      } catch (const ETarnEngineError& error) {
        if (!IsRefusal(error)) throw;
        if (refused == kMostRefusalsInARow) {
          throw std::runtime_error("a change was refused " + std::to_string(refused) + " times in a row: " +
                                   error.what());
        }
        ++FLog.Refusals;
      }
    }
  }

  TShop FShop;
  std::unique_ptr<TShopWriter> FWriter;
  int FK;
  int FAppends;
  // Appends made, and appends planned (made or about to be).
  int FAppended = 0;
  int FPlannedAppends = 0;
  std::mt19937 FRandom;
  TProcessLog FLog;
};

void WriteLog(const std::string& file, const TProcessLog& log) {
  std::ofstream out(file, std::ios::binary);
  const std::int32_t counts[3] = {static_cast<std::int32_t>(log.Changes.size()), log.Refusals, log.Transactions};
  out.write(reinterpret_cast<const char*>(counts), sizeof counts);
  out.write(reinterpret_cast<const char*>(log.Changes.data()),
            static_cast<std::streamsize>(log.Changes.size() * sizeof(TDoneChange)));
}

TProcessLog ReadLog(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::int32_t counts[3] = {};
  in.read(reinterpret_cast<char*>(counts), sizeof counts);
  TProcessLog log;
  log.Changes.resize(static_cast<std::size_t>(counts[0]));
  log.Refusals = counts[1];
  log.Transactions = counts[2];
  in.read(reinterpret_cast<char*>(log.Changes.data()),
          static_cast<std::streamsize>(log.Changes.size() * sizeof(TDoneChange)));
  if (!in) log.Changes.clear();
  return log;
}

// Runs the contenders together, each let go once all are forked; their
// exit codes.
std::vector<int> RunContenders(const std::string& path, const std::string& logs, int appends) {
  int start[2];
  if (::pipe(start) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(start[1]);
      char ignored;
      (void)!::read(start[0], &ignored, 1);
      int code = 1;
      try {
        TContender contender(path, k, appends);
        WriteLog(logs + "/" + std::to_string(k) + ".log", contender.Run());
        code = 0;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "process %d: %s\n", k, error.what());
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return codes;
}

TEST(Contention, FourProcessesLoseAndDoubleNothingAndLeaveTheTableSound) {
  const int appends = RunSize("BELVANE_CONTENTION_RECORDS", 1000, 150);
  TempDir dir;
  const std::string path = (dir.Path() / "table").string();
  std::filesystem::create_directories(path);
  {
    TShop shop(path);
    CreateShopTable(*shop.folder);
  }
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(RunContenders(path, dir.Path().string(), appends), std::vector<int>(kProcesses, 0));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // What the table must hold: every record appended and not deleted, with
  // the RecordID and Serial its append got and the generation of its last
  // edit. Edits ran under the record lock, each storing one more than it
  // read: the generations of a record's edits are 2, 3, ... without a gap
  // or a repeat, or an edit was lost.
  std::map<std::int32_t, TDoneChange> expected;
  std::map<std::int32_t, std::multiset<std::int32_t>> edits;
  std::set<std::int32_t> deleted;
  int refusals = 0;
  int transactions = 0;
  std::size_t changes = 0;
  for (int k = 0; k < kProcesses; ++k) {
    const TProcessLog log = ReadLog(dir.File(std::to_string(k) + ".log"));
    ASSERT_FALSE(log.Changes.empty()) << "process " << k << " left no log";
    refusals += log.Refusals;
    transactions += log.Transactions;
    changes += log.Changes.size();
    for (const TDoneChange& change : log.Changes) {
      switch (change.Op) {
        case TOp::Append:
          EXPECT_TRUE(expected.emplace(change.Code, change).second) << "record " << change.Code << " appended twice";
          break;
        case TOp::Edit:
          edits[change.Code].insert(change.Generation);
          break;
        case TOp::Delete:
          EXPECT_TRUE(deleted.insert(change.Code).second) << "record " << change.Code << " deleted twice";
          break;
      }
    }
  }
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kProcesses * appends));
  std::set<std::int32_t> recordIDs;
  std::set<std::int32_t> serials;
  for (auto& [code, append] : expected) {
    EXPECT_TRUE(recordIDs.insert(append.RecordID).second) << "record " << code << " got a RecordID given before";
    EXPECT_TRUE(serials.insert(append.Serial).second) << "record " << code << " got a Serial given before";
    const std::multiset<std::int32_t>& generations = edits[code];
    std::multiset<std::int32_t> unbroken;
    for (std::int32_t g = 2; g < 2 + static_cast<std::int32_t>(generations.size()); ++g) unbroken.insert(g);
    EXPECT_EQ(generations, unbroken) << "record " << code << ": an edit read a stale record";
    append.Generation = 1 + static_cast<std::int32_t>(generations.size());
  }
  for (const std::int32_t code : deleted) expected.erase(code);

  TShop shop(path);
  std::vector<std::string> lines;
  EXPECT_TRUE(VerifyShopTable(*shop.folder, &lines)) << ::testing::PrintToString(lines);
  std::map<std::int32_t, TDoneChange> found;
  for (const TShopRow& row : ReadShopRows(*shop.folder)) {
    EXPECT_TRUE(row.HoldsItsValues()) << "record " << row.Code << " generation " << row.Generation;
    EXPECT_TRUE(found.emplace(row.Code, TDoneChange{TOp::Append, row.Code, row.Generation, row.RecordID, row.Serial})
                    .second)
        << "record " << row.Code << " is stored twice";
  }
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [code, want] : expected) {
    const auto it = found.find(code);
    ASSERT_NE(it, found.end()) << "record " << code << " was lost";
    EXPECT_EQ(it->second.Generation, want.Generation) << "record " << code;
    EXPECT_EQ(it->second.RecordID, want.RecordID) << "record " << code;
    EXPECT_EQ(it->second.Serial, want.Serial) << "record " << code;
  }
  std::printf("contention: %d x %d appends, %zu changes, %zu deleted, %d transactions, %d refusals retried, %.1f s\n",
              kProcesses, appends, changes, deleted.size(), transactions, refusals, seconds);
  EXPECT_GT(transactions, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::durability

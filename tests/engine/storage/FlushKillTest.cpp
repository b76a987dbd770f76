// Writers in processes of their own, each with an engine started after the
// fork, change one table under its write lock with forced flush until they
// are killed at random moments. After every round the files hold no unit
// with two owners, no record points at a free or unwritten block, every
// record holds a value it was given and no committed value is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/storage/NotesTable.h"
#include "tests/engine/storage/TableFileCheck.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::CheckTableFiles;
using testing::kCode;
using testing::Notes;
using testing::TNotesShop;
using testing::TNotesWriter;
using testing::TTableFileCheck;
using testing::Value;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kRounds = 30;
#else
constexpr int kRounds = 200;
#endif
constexpr int kWriters = 4;
constexpr std::int32_t kMaxRecordID = 1 << 15;

// What the writers tell the test, in memory shared across the fork. A
// writer notes the generation it is about to write (0: delete) before its
// flush and the committed one after it, both under the table's write lock.
struct TLedger {
  std::array<std::atomic<std::int32_t>, kMaxRecordID> Intended;
  std::array<std::atomic<std::int32_t>, kMaxRecordID> Committed;
  // Writers of the round that have opened the table.
  std::atomic<std::int32_t> Ready;
};

// Changes the table until killed; returns only on an error.
int RunWriter(const std::string& path, TLedger& ledger, unsigned seed) {
  TNotesShop shop(path);
  // A writer killed while appending leaves slots past the count in the
  // header: verify reports them until repair, writing goes on over them.
  TDataTable& table = shop.Open(false);
  std::mt19937 random(seed);
  TNotesWriter writer(table);
  ++ledger.Ready;
  for (;;) {
    table.AcquireWriteLock();
    const std::map<std::int32_t, std::int32_t> live = writer.Generations();
    const unsigned dice = random() % 100;
    std::int32_t id = 0;
    // Between 12 and 40 records: appends, rewrites and deletes all happen.
    if (live.size() < 12 || (dice < 30 && live.size() < 40)) {
      id = table.GetLastRecordID() + 1;
      if (id >= kMaxRecordID) return 3;
      ledger.Intended[static_cast<std::size_t>(id)] = 1;
      if (writer.Append(1) != id) return 2;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(random() % live.size()));
      id = it->first;
      // What the files hold is committed, also when the writer that wrote
      // it died before it could say so.
      ledger.Committed[static_cast<std::size_t>(id)] = it->second;
      if (dice < 80 && live.size() < 40) {
        ledger.Intended[static_cast<std::size_t>(id)] = it->second + 1;
        writer.Rewrite(id, it->second + 1);
      } else {
        ledger.Intended[static_cast<std::size_t>(id)] = 0;
        writer.Delete(id);
      }
    }
    table.FlushBuffers(false, false, false, false, false);
    ledger.Committed[static_cast<std::size_t>(id)] = ledger.Intended[static_cast<std::size_t>(id)].load();
    table.ReleaseWriteLock();
  }
}

TEST(FlushKillTest, WritersKilledDuringForcedFlushesNeverCrossLinkOrLoseValues) {
  TempDir dir;
  const std::string path = dir.Path().string();
  {
    TNotesShop shop(path);
    shop.folder->CloseTable(shop.folder->CreateTable("notes", MakeTableWriter(Notes()), false), false, false, false,
                            false);
  }
  void* shared = ::mmap(nullptr, sizeof(TLedger), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* ledger = new (shared) TLedger();
  std::mt19937 random(20240611);
  int killedInFlight = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::array<pid_t, kWriters> writers{};
    ledger->Ready = 0;
    for (int w = 0; w < kWriters; ++w) {
      const unsigned seed = random();
      writers[static_cast<std::size_t>(w)] = ::fork();
      ASSERT_GE(writers[static_cast<std::size_t>(w)], 0);
      if (writers[static_cast<std::size_t>(w)] == 0) {
        int code = 1;
        try {
          code = RunWriter(path, *ledger, seed);
        } catch (const std::exception& error) {
          std::fprintf(stderr, "writer: %s\n", error.what());
        }
        ::_exit(code);
      }
    }
    // Each writer dies at a moment of its own once all are at work (or,
    // should one fail to start, after a while).
    for (int wait = 0; ledger->Ready < kWriters && wait < 5000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (pid_t writer : writers) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
      ::kill(writer, SIGKILL);
    }
    for (pid_t writer : writers) {
      int status = 0;
      while (::waitpid(writer, &status, 0) < 0) {
      }
      EXPECT_TRUE(WIFSIGNALED(status)) << "a writer stopped by itself with " << WEXITSTATUS(status);
    }

    const TTableFileCheck check = CheckTableFiles(path, "notes");
    ASSERT_TRUE(check.Faults.empty()) << check.Report();
    // Every record holds what was committed or what was being written, and
    // the value of that generation; a record is missing only when it was
    // never committed or its delete was under way.
    for (std::int32_t id = 1; id < kMaxRecordID; ++id) {
      const std::int32_t committed = ledger->Committed[static_cast<std::size_t>(id)];
      const std::int32_t intended = ledger->Intended[static_cast<std::size_t>(id)];
      auto it = check.Records.find(id);
      const std::int32_t found = it == check.Records.end() ? 0 : ReadI32LE(it->second.Image.data() + kCode + 1);
      ASSERT_TRUE(found == committed || found == intended)
          << "record " << id << " holds " << found << ", committed " << committed << ", being written " << intended;
      if (found != 0) {
        ASSERT_EQ(it->second.Blobs.at(0), Value(id, found)) << "record " << id;
      }
      if (committed != intended) ++killedInFlight;
      // The files as they are now are what the next round starts from.
      ledger->Committed[static_cast<std::size_t>(id)] = found;
      ledger->Intended[static_cast<std::size_t>(id)] = found;
    }
  }
  ::munmap(shared, sizeof(TLedger));
  EXPECT_GT(killedInFlight, 0) << "some writer died with a change under way";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

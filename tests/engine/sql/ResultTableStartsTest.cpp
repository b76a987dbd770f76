// Starts of the program, killed at random moments, beside a live run whose
// queries make their results as temporary tables all the while, both under
// load: no start removes a table of the live run or costs it a name, the
// live run leaves nothing behind when it ends, and the next start that runs
// to its end leaves no file of the killed ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/StaleTempTables.h"
#include "engine/storage/TempTablePool.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

constexpr std::int32_t kStartsOrders = 40;
constexpr int kStarts = 20;
constexpr int kMaxKillDelayMs = 200;
// More results open at once than a session keeps tables for: every round
// of the live run claims names anew.
constexpr std::size_t kOpenResults = TTempTablePool::MaxTables + 2;
constexpr int kRoundsPerSession = 3;
constexpr const char* kByAmount = "SELECT OrderID, Amount FROM orders ORDER BY Amount DESC";
// Load, as the processes meet it: the live run stalls right after making a
// file new, a start while it holds the claim byte of a table it looks at.
constexpr auto kMakerStall = std::chrono::milliseconds(2);
constexpr auto kStartStall = std::chrono::milliseconds(60);

// What the live run ends with.
enum TLiveOutcome : int {
  LiveDone = 0,
  LiveFailed = 1,
  LiveWrongRows = 2,
  // A result's file is no longer the file the run made under its name.
  LiveTableGone = 3,
  // A file the run made is still there after its end.
  LiveLeftAFile = 4,
  // The run made a result table's file and took another name.
  LiveGaveUpAName = 5,
};

// Order Id's amount: all distinct, in no order of the ids (17 and the
// count share no factor).
double StartsAmountOf(std::int32_t id) { return (id * 17) % kStartsOrders + 0.5; }

// The order ids kByAmount gives, worked out here.
std::vector<std::int32_t> StartsModelByAmount() {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 1; id <= kStartsOrders; ++id) ids.push_back(id);
  std::sort(ids.begin(), ids.end(), [](std::int32_t a, std::int32_t b) { return StartsAmountOf(a) > StartsAmountOf(b); });
  return ids;
}

std::vector<std::int32_t> StartsOrderIds(TDataCursor& result) {
  std::vector<std::uint8_t> record(result.GetRecordSize());
  std::vector<std::int32_t> ids;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == ReadOK) {
    std::int32_t id = -1;
    std::uint8_t bytes[4] = {};
    if (!result.GetFieldValue(1, record, bytes)) std::memcpy(&id, bytes, sizeof id);
    ids.push_back(id);
  }
  return ids;
}

// A file as itself, not its name: a file made later under the same name, or
// on the same inode number, is another.
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t BornSeconds = 0;
  std::uint32_t BornNanoseconds = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

bool IdentityAt(int folder, const char* path, int flags, TFileIdentity& identity) {
  struct statx st {};
  if (::statx(folder, path, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return false;
  identity = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
  return true;
}

// A result table's file: digits, then the temporary extensions.
bool IsResultTableFile(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  const std::string extension = name.substr(dot);
  return extension == ".dat" || extension == ".idx" || extension == ".blb";
}

// The file system of the live run: it stalls right after it made a file
// new, and notes each file it makes in Folder.
class TLiveRunFiles : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    const TOSHandle handle = Real.Create(folder, path, mustBeNew);
    if (handle < 0 || !path.starts_with(Folder)) return handle;
    TFileIdentity identity;
    if (IdentityAt(handle, "", AT_EMPTY_PATH, identity)) Made.insert(identity);
    if (mustBeNew) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (IsResultTableFile(name)) MadeNew.insert(name);
      std::this_thread::sleep_for(kMakerStall);
    }
    return handle;
  }

  std::string Folder;
  std::set<TFileIdentity> Made;
  // The names of result tables' files it made new since cleared.
  std::set<std::string> MadeNew;
};

// The file system of a start: it stalls while it holds the claim byte of a
// file it opened to look at.
class TStalledStartFiles : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle OpenUnshared(const std::string& path) override {
    const TOSHandle handle = Real.OpenUnshared(path);
    if (handle >= 0) Looked.insert(handle);
    return handle;
  }
  bool Close(TOSHandle handle) override {
    Looked.erase(handle);
    return Real.Close(handle);
  }
  bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    const bool locked = Real.Lock(handle, offset, length);
    if (locked && offset == kClaimByte && Looked.count(handle) > 0) std::this_thread::sleep_for(kStartStall);
    return locked;
  }

  std::set<TOSHandle> Looked;
};

std::unique_ptr<TQueryStatement> RunByAmount(TDataDirectory& directory) {
  auto statement = std::make_unique<TQueryStatement>(directory);
  statement->SetMaxRowCount(-1);
  statement->Prepare(kByAmount, 1, 1);
  statement->Execute({}, false);
  return statement;
}

bool StopAsked(int stopFd) {
  pollfd waiting{.fd = stopFd, .events = POLLIN, .revents = 0};
  return ::poll(&waiting, 1, 0) > 0;
}

// The live run: rounds of kOpenResults results open at once, each checked
// while all are open, a fresh session every kRoundsPerSession rounds (the
// tables the last one kept go with it), until asked to stop once it has
// written a byte to ReadyFd after its first session.
int LiveRun(const std::string& shop, const std::string& privateDir, int stopFd, int readyFd) {
  TLiveRunFiles files;
  files.Folder = privateDir + "/";
  const TFileSystemGuard guard(files);
  const std::vector<std::int32_t> expected = StartsModelByAmount();
  try {
    TDataEngine engine;
    engine.Start("tarn.lck");
    for (bool ready = false; !ready || !StopAsked(stopFd);) {
      TDataSession& session = engine.CreateSession();
      session.SetPrivateDir(privateDir);
      TDataDirectory& directory = session.OpenDataDirectory("Shop", shop, false, false);
      for (int round = 0; round < kRoundsPerSession; ++round) {
        std::vector<std::unique_ptr<TQueryStatement>> results;
        for (std::size_t i = 0; i < kOpenResults; ++i) {
          files.MadeNew.clear();
          results.push_back(RunByAmount(directory));
          // A result table's file made new is its own, or the name was given up.
          const std::string own = results.back()->RootQuery->GetResultCursor()->GetTableName() + ".dat";
          for (const std::string& name : files.MadeNew) {
            if (name != own) return LiveGaveUpAName;
          }
        }
        for (const auto& statement : results) {
          TDataCursor& result = *statement->RootQuery->GetResultCursor();
          if (StartsOrderIds(result) != expected) return LiveWrongRows;
          for (const TTableFileKind kind : {TTableFileKind::Data, TTableFileKind::Index}) {
            TFileIdentity identity;
            const std::string& name = result.GetTable().File(kind).FileName;
            if (!IdentityAt(AT_FDCWD, name.c_str(), 0, identity) || files.Made.count(identity) == 0) {
              return LiveTableGone;
            }
          }
        }
      }
      engine.FreeSession(&session);
      if (!ready) ready = ::write(readyFd, "r", 1) == 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live run: %s\n", e.what());
    return LiveFailed;
  }
  for (const auto& entry : fs::directory_iterator(privateDir)) {
    const std::string name = entry.path().filename().string();
    TFileIdentity identity;
    if (IsResultTableFile(name) && IdentityAt(AT_FDCWD, entry.path().c_str(), 0, identity) &&
        files.Made.count(identity) > 0) {
      return LiveLeftAFile;
    }
  }
  return LiveDone;
}

// A start of the program as far as the database goes: the results of
// killed runs removed, the database opened, and results made, a few kept
// open, until it is killed (or after a while, should no kill come).
[[noreturn]] void ProgramStart(const std::string& shop, const std::string& privateDir) {
  // Nothing is freed: the process is killed where it stands.
  new TFileSystemGuard(*new TStalledStartFiles);
  int code = 0;
  try {
    RemoveStaleTempTables(privateDir, TEngineSettings());
    auto* engine = new TDataEngine;
    engine->Start("tarn.lck");
    TDataSession& session = engine->CreateSession();
    session.SetPrivateDir(privateDir);
    TDataDirectory& directory = session.OpenDataDirectory("Shop", shop, false, false);
    auto* results = new std::vector<std::unique_ptr<TQueryStatement>>;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      results->push_back(RunByAmount(directory));
      if (results->size() > kOpenResults) results->erase(results->begin());
    }
  } catch (...) {
    code = 1;
  }
  ::_exit(code);
}

// A child process, killed and reaped when the test leaves it behind.
class TStartsChild {
 public:
  explicit TStartsChild(const std::function<void()>& work) {
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      work();
      ::_exit(0);
    }
  }
  ~TStartsChild() {
    if (FPid > 0) Kill();
  }
  TStartsChild(const TStartsChild&) = delete;
  TStartsChild& operator=(const TStartsChild&) = delete;

  void Kill() {
    ::kill(FPid, SIGKILL);
    Wait();
  }
  // The exit code, -1 when it did not exit.
  int Wait() {
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0) {
    }
    FPid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t FPid = 0;
};

TEST(ResultTableStarts, StartsKilledAtRandomLeaveTheLiveRunItsTablesAndNoFileOfTheirOwn) {
  TSqlTestDatabase db;
  db.CreateOrders();
  for (std::int32_t id = 1; id <= kStartsOrders; ++id) {
    db.AppendRow("orders", {{"OrderID", ValueBytes(id)}, {"Amount", ValueBytes(StartsAmountOf(id))}});
  }
  belvane::testing::TempDir privateFolder;
  const std::string shop = db.Folder.Path().string();
  const std::string privateDir = privateFolder.Path().string();

  int stop[2];
  int ready[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(ready), 0);
  TStartsChild live([&] { ::_exit(LiveRun(shop, privateDir, stop[0], ready[1])); });
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the live run ended before its first session";

  std::mt19937 random(56011);
  std::uniform_int_distribution<int> delay(0, kMaxKillDelayMs);
  for (int i = 0; i < kStarts; ++i) {
    TStartsChild start([&] { ProgramStart(shop, privateDir); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    start.Kill();
  }
  ASSERT_EQ(::write(stop[1], "s", 1), 1);
  EXPECT_EQ(live.Wait(), LiveDone);
  for (int fd : {stop[0], stop[1], ready[0]}) ::close(fd);

  // The next start, run to its end.
  EXPECT_EQ(belvane::testing::RunInChild([&] {
              RemoveStaleTempTables(privateDir, TEngineSettings());
              TDataEngine engine;
              engine.Start("tarn.lck");
              TDataSession& session = engine.CreateSession();
              session.SetPrivateDir(privateDir);
              const auto result = RunByAmount(session.OpenDataDirectory("Shop", shop, false, false));
              return StartsOrderIds(*result->RootQuery->GetResultCursor()) == StartsModelByAmount() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(FilesIn(privateFolder.Path()), std::set<std::string>{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

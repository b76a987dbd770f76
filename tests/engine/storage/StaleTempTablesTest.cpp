#include "engine/storage/StaleTempTables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "engine/base/OSTime.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/TempTableClaim.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;
using namespace tarn::testing;
namespace fs = std::filesystem;

std::set<std::string> StaleTempFolderFiles(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
  return names;
}

// What a run of the program leaves when it makes a result table: a
// temporary table of its own name, open for as long as the run needs it.
// Returns 0 once the table (with a BLOB file) is open.
int OpenStaleTempTable(const std::string& path) {
  static TShop* shop = nullptr;  // kept until the process ends, never closed
  shop = new TShop(path);
  const std::string name = shop->folder->GetTempTableName();
  shop->Close(shop->folder->CreateTable(name, TestWriter(2, true), false, true));
  shop->folder->OpenTable(name, "", true, false, false, true, true, true);
  return 0;
}

// The files Dir gained since Before.
std::set<std::string> StaleTempNewFiles(const TempDir& dir, const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const std::string& name : StaleTempFolderFiles(dir)) {
    if (before.count(name) == 0) added.insert(name);
  }
  return added;
}

TEST(StaleTempTables, OnlyTheTablesOfEndedProcessesAreRemoved) {
  TempDir dir;
  const std::string path = dir.Path().string();
  {
    TShop shop(path);
    shop.Create("customer", 3, true);
  }
  for (const char* other : {"notes.txt", "2024.txt", "12ab.dat", "12345.dbk", "x7.idx"}) {
    WriteBytes(dir.File(other), {1, 2, 3});
  }
  const std::set<std::string> kept = StaleTempFolderFiles(dir);

  // A run that was killed while its result table was open.
  ASSERT_EQ(RunInChild([&path] { return OpenStaleTempTable(path); }), 0);
  const std::set<std::string> dead = StaleTempNewFiles(dir, kept);
  ASSERT_EQ(dead.size(), 3u);  // data, index and BLOB file

  // A run still going, its result table open.
  const std::set<std::string> withDead = StaleTempFolderFiles(dir);
  THoldingChild live([&path] { return OpenStaleTempTable(path); });
  ASSERT_EQ(live.SetupResult(), 0);
  const std::set<std::string> held = StaleTempNewFiles(dir, withDead);
  ASSERT_EQ(held.size(), 3u);

  TEngineSettings settings;
  RemoveStaleTempTables(path, settings);
  std::set<std::string> expected = kept;
  expected.insert(held.begin(), held.end());
  EXPECT_EQ(StaleTempFolderFiles(dir), expected);

  // Once that run has ended too, its table goes as well.
  live.Release();
  RemoveStaleTempTables(path + "/", settings);
  EXPECT_EQ(StaleTempFolderFiles(dir), kept);
  TShop shop(path);
  EXPECT_EQ(TestFiles(shop.Open("customer")).Data.Count, 3u);
}

// The moments of a result table's life, each a stage its run may be at.
enum class TStaleStage { Claimed, Made, Open, Emptied };

struct TStaleStageCase {
  const char* Name;
  TStaleStage Stage;
};

constexpr TStaleStageCase kStaleStages[] = {
    {"claimed, before its first write", TStaleStage::Claimed},
    {"made, closed", TStaleStage::Made},
    {"open with its rows", TStaleStage::Open},
    {"emptied and kept for the next result", TStaleStage::Emptied},
};

// The data file of a stage table with its rows: the header and two units.
constexpr std::uintmax_t kStageDataBytes = kTestHeaderSize + 2 * kTestUnitSize;

TDataTable& OpenStageTable(TShop& shop, const std::string& name) {
  return shop.folder->OpenTable(name, "", true, false, false, true, true, true);
}

// Takes the table of Name, just claimed, to Stage; the table when it is open.
TDataTable* ReachStage(TShop& shop, const std::string& name, TStaleStage stage) {
  if (stage == TStaleStage::Claimed) return nullptr;
  shop.Close(shop.folder->CreateTable(name, TestWriter(2, true), false, true));
  if (stage == TStaleStage::Made) return nullptr;
  TDataTable& table = OpenStageTable(shop, name);
  if (stage == TStaleStage::Emptied) table.EmptyForReuse();
  return &table;
}

// The run goes on from Stage: every file of its name is still the file it
// made, it ends its table as a run does, and then no file of the name is
// left. 0 when so, else the step that found otherwise.
int FinishStage(TShop& shop, const std::string& name, TStaleStage stage, TDataTable* table) {
  const fs::path data = fs::path(shop.folder->Path) / (name.substr(0, name.size() - 4) + ".dat");
  std::error_code error;
  const std::uintmax_t size = fs::file_size(data, error);
  if (error) return 1;
  switch (stage) {
    case TStaleStage::Claimed:
      if (size != 0) return 2;
      table = ReachStage(shop, name, TStaleStage::Open);
      break;
    case TStaleStage::Made:
      if (size != kStageDataBytes) return 3;
      table = &OpenStageTable(shop, name);
      break;
    case TStaleStage::Open:
      if (size != kStageDataBytes) return 4;
      break;
    case TStaleStage::Emptied:
      // What the held handle writes shows under the name.
      if (size != 0) return 5;
      TestFiles(*table).Data.WriteHeader(true);
      if (fs::file_size(data, error) != static_cast<std::uintmax_t>(kTestHeaderSize)) return 6;
      break;
  }
  shop.folder->CloseTable(*table, true, false, false, true);
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    if (fs::exists(data.parent_path() / (data.stem().string() + ext))) return 7;
  }
  return 0;
}

// A run's table is its run's for as long as the run lives, at every moment
// of the table's life, empty or not; once the run is killed the next start
// removes every file of it.
TEST(StaleTempTables, ARunsTableIsKeptWhileItLivesAndGoesOnceItIsKilled) {
  for (const TStaleStageCase& stage : kStaleStages) {
    SCOPED_TRACE(stage.Name);
    TempDir dir;
    const std::string path = dir.Path().string();
    TShop(path).Create("customer", 3, true);
    const std::set<std::string> before = StaleTempFolderFiles(dir);

    // Both runs keep what they make in their own memory, reached by both
    // steps of their process.
    TShop* shop = nullptr;
    std::string name;
    TDataTable* table = nullptr;
    const auto reach = [&] {
      shop = new TShop(path);  // never freed: the run is killed or ends with _exit
      name = shop->folder->GetTempTableName();
      table = ReachStage(*shop, name, stage.Stage);
      return 0;
    };
    THoldingChild dead(reach);
    ASSERT_EQ(dead.SetupResult(), 0);
    dead.Kill();
    const std::set<std::string> deadFiles = StaleTempNewFiles(dir, before);
    ASSERT_FALSE(deadFiles.empty());

    THoldingChild live(reach, [&] { return FinishStage(*shop, name, stage.Stage, table); });
    ASSERT_EQ(live.SetupResult(), 0);
    const std::set<std::string> liveFiles = StaleTempNewFiles(dir, before);

    RemoveStaleTempTables(path, TEngineSettings());
    std::set<std::string> expected = before;
    for (const std::string& file : liveFiles) {
      if (deadFiles.count(file) == 0) expected.insert(file);
    }
    EXPECT_EQ(StaleTempFolderFiles(dir), expected);
    EXPECT_EQ(live.Release(), 0);
    EXPECT_EQ(StaleTempFolderFiles(dir), before);
  }
}

// The real file system, which runs Gap once, right after the handle opened
// on Target is closed.
class TStaleGapFiles : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) override {
    const TOSHandle handle = Real.Open(path, readOnly, exclusive);
    if (path == Target && !Fired) Watched = handle;
    return handle;
  }
  bool Close(TOSHandle handle) override {
    const bool closed = Real.Close(handle);
    if (handle == Watched && !Fired) {
      Fired = true;
      Gap();
    }
    return closed;
  }

  std::string Target;
  std::function<void()> Gap;
  TOSHandle Watched = -1;
  bool Fired = false;
};

// Once a start has let go of a dead table's lock, another start may remove
// that table and a live process claim its name afresh: the first start must
// not then remove the new claim by name.
TEST(StaleTempTables, ANameClaimedAfreshWhileRemovingIsKept) {
  TempDir dir;
  const std::string path = dir.Path().string();
  const std::set<std::string> before = StaleTempFolderFiles(dir);
  ASSERT_EQ(RunInChild([&path] { return OpenStaleTempTable(path); }), 0);
  std::string data;
  for (const std::string& name : StaleTempNewFiles(dir, before)) {
    if (name.ends_with(".dat")) data = name;
  }
  ASSERT_FALSE(data.empty());

  TStaleGapFiles files;
  files.Target = dir.File(data);
  std::optional<THoldingChild> claimer;
  files.Gap = [&] {
    // Another start, then a live process that takes the name.
    RunInChild([&path] {
      RemoveStaleTempTables(path, TEngineSettings());
      return 0;
    });
    claimer.emplace([&files] {
      static std::unique_ptr<TTempTableClaim> claim;  // held until the child ends
      return TTempTableClaim::Claim(files.Target, claim) == TTempTableClaim::TOutcome::Claimed ? 0 : 1;
    });
  };
  {
    const TFileSystemGuard guard(files);
    RemoveStaleTempTables(path, TEngineSettings());
  }
  ASSERT_TRUE(files.Fired);
  ASSERT_TRUE(claimer.has_value());
  EXPECT_EQ(claimer->SetupResult(), 0);
  ASSERT_TRUE(fs::exists(files.Target));
  EXPECT_EQ(fs::file_size(files.Target), 0u);
  EXPECT_EQ(StaleTempNewFiles(dir, before).size(), 2u);  // the lock file and the claim
}

// What a run killed while it claimed a name or removed a table leaves: a
// data file no claim holds any more, a file still under its making name,
// index and BLOB files whose data file went first. No run holds them: they
// go, and no file of their names stays. A file in the making that a live
// run holds stays, and so does every name that is none of these.
TEST(StaleTempTables, FilesOfANameNoRunHoldsGo) {
  TempDir dir;
  const TOSHandle made = CreateNewOSFile(dir.File("123450.dat"), false, false);
  ASSERT_GE(made, 0);
  CloseOSFile(made);
  WriteBytes(dir.File("123451.idx"), {1, 2});
  WriteBytes(dir.File("123451.blb"), {3});
  WriteBytes(dir.File("123452.blb"), {4});
  WriteBytes(dir.File(".123453.dat.4242"), {});
  const std::set<std::string> others = {"notes.idx", ".notes.dat.12", ".123454.dat.x1", ".123455.dat", ".123456.idx.12"};
  for (const std::string& other : others) WriteBytes(dir.File(other), {5});
  THoldingChild live([&dir] {
    const TOSHandle making = CreateNewOSFile(dir.File(".123457.dat.4243"), false, false);
    return making >= 0 && LockFileRange(making, kClaimByte, 1) ? 0 : 1;
  });
  ASSERT_EQ(live.SetupResult(), 0);
  RemoveStaleTempTables(dir.Path().string(), TEngineSettings());
  std::set<std::string> expected = others;
  expected.insert(".123457.dat.4243");
  EXPECT_EQ(StaleTempFolderFiles(dir), expected);
  live.Release();
  RemoveStaleTempTables(dir.Path().string(), TEngineSettings());
  EXPECT_EQ(StaleTempFolderFiles(dir), others);
}

// The real file system, which runs a start in another process once in the
// middle of the claim of a name whose file is made as Target: inside the
// making of its file, before the maker's share lock is on it; after the
// making, before the claim; or after the claim, before the file takes its
// name.
class TClaimGapFiles : public belvane::testing::TForwardingFileSystem {
 public:
  enum class TGap { InTheMaking, BeforeTheClaim, BeforeTheRename };

  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    if (Gap != TGap::InTheMaking || !mustBeNew || path != Target || Fired) return Real.Create(folder, path, mustBeNew);
    Fired = true;
    const TOSHandle handle =
        ::openat(folder, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0) return -1;
    Start();
    if (Real.Lock(handle, kShareSentinel, 1)) return handle;
    ::close(handle);
    errno = EACCES;
    return -1;
  }
  bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    if (Gap == TGap::BeforeTheClaim && offset == kClaimByte && !Fired) {
      Fired = true;
      Start();
    }
    return Real.Lock(handle, offset, length);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    if (Gap == TGap::BeforeTheRename && from == Target && !Fired) {
      Fired = true;
      Start();
    }
    return Real.Rename(from, to);
  }

  // Another start, in a process of its own.
  void Start() {
    RunInChild([this] {
      RemoveStaleTempTables(Folder, TEngineSettings());
      return 0;
    });
  }

  TGap Gap = TGap::InTheMaking;
  std::string Folder;
  std::string Target;
  bool Fired = false;
};

// A start that looks at a name while a live run is still making its file
// takes it for a dead run's: it may remove the file, or try to. The run
// still gets a name that is its own, which every later start leaves alone
// until the run's table ends.
TEST(StaleTempTables, AStartInTheMiddleOfAClaimLeavesTheRunItsName) {
  constexpr std::pair<TClaimGapFiles::TGap, const char*> kGaps[] = {
      {TClaimGapFiles::TGap::InTheMaking, "in the making"},
      {TClaimGapFiles::TGap::BeforeTheClaim, "before the claim"},
      {TClaimGapFiles::TGap::BeforeTheRename, "before the file takes its name"},
  };
  for (const auto& [gap, gapName] : kGaps) {
    SCOPED_TRACE(gapName);
    TempDir dir;
    const std::string path = dir.Path().string();
    TShop shop(path);
    const std::set<std::string> before = StaleTempFolderFiles(dir);
    // The first name the hunt tries.
    const std::string first = std::to_string(GetThreadId()).substr(0, 5) + "0.dat";

    TClaimGapFiles files;
    files.Gap = gap;
    files.Folder = path;
    files.Target = shop.folder->Path + TTempTableClaim::MakingName(first);
    std::string name;
    {
      const TFileSystemGuard guard(files);
      name = shop.folder->GetTempTableName();
    }
    ASSERT_TRUE(files.Fired);
    EXPECT_EQ(name, first);
    std::set<std::string> claimed = before;
    claimed.insert(name);
    EXPECT_EQ(StaleTempFolderFiles(dir), claimed);

    files.Start();
    EXPECT_EQ(StaleTempFolderFiles(dir), claimed);
    shop.Close(shop.folder->CreateTable(name, TestWriter(2, true), false, true));
    TDataTable& table = OpenStageTable(shop, name);
    files.Start();
    EXPECT_EQ(StaleTempNewFiles(dir, before).size(), 3u);  // data, index and BLOB file
    EXPECT_EQ(fs::file_size(dir.File(first)), kStageDataBytes);
    shop.folder->CloseTable(table, true, false, false, true);
    EXPECT_EQ(StaleTempFolderFiles(dir), before);
  }
}

// How long another process holds the claim byte of a file in the making.
constexpr auto kClaimHold = std::chrono::milliseconds(50);
using TClaimClock = std::chrono::steady_clock;

// The real file system, which has another process take the claim byte of
// the first file made new in Folder the moment it is made, as a start does
// that takes it for a dead run's. That process holds it for kClaimHold at
// least, and on until Holder is released.
class THeldClaimFiles : public belvane::testing::TForwardingFileSystem {
 public:
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    const TOSHandle handle = Real.Create(folder, path, mustBeNew);
    if (handle < 0 || !mustBeNew || Holder.has_value() || !path.starts_with(Folder)) return handle;
    TFileSystem& real = Real;
    Holder.emplace(
        [&real, path, handle, this] {
          // The maker's handle is no part of this process: a start never
          // shares the maker's open.
          ::close(handle);
          const TOSHandle held = real.OpenUnshared(path);
          if (held < 0 || !real.Lock(held, kClaimByte, 1)) return 1;
          HeldSince = TClaimClock::now();
          return 0;
        },
        [this] {
          std::this_thread::sleep_until(HeldSince + kClaimHold);
          return 0;
        });
    HeldSince = TClaimClock::now();
    return handle;
  }

  std::string Folder;
  std::optional<THoldingChild> Holder;
  // When the holder took the byte (in the holder's process), or when the
  // maker went on (in the maker's).
  TClaimClock::time_point HeldSince;
};

TEST(StaleTempTables, AClaimByteHeldAWhileByAnotherProcessNeverCostsTheMakerItsName) {
  TempDir dir;
  const std::string path = dir.Path().string();
  TShop shop(path);
  const std::set<std::string> before = StaleTempFolderFiles(dir);
  // The first name the hunt tries.
  const std::string first = std::to_string(GetThreadId()).substr(0, 5) + "0.dat";

  THeldClaimFiles files;
  files.Folder = shop.folder->Path;
  std::string name;
  {
    const TFileSystemGuard guard(files);
    name = shop.folder->GetTempTableName();
  }
  const auto made = TClaimClock::now() - files.HeldSince;
  ASSERT_TRUE(files.Holder.has_value());
  ASSERT_EQ(files.Holder->SetupResult(), 0);
  // The maker got the first name while the other process still held the
  // byte (it lets go only when released, below), without waiting for it.
  EXPECT_EQ(name, first);
  std::set<std::string> claimed = before;
  claimed.insert(first);
  EXPECT_EQ(StaleTempFolderFiles(dir), claimed);
  RecordProperty("MadeWhileHeldMicroseconds",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(made).count()));
  EXPECT_EQ(files.Holder->Release(), 0);
  EXPECT_EQ(StaleTempFolderFiles(dir), claimed);

  // The name is the maker's: a start leaves it, and its table goes with its
  // last close, leaving nothing.
  ASSERT_EQ(RunInChild([&path] {
              RemoveStaleTempTables(path, TEngineSettings());
              return 0;
            }),
            0);
  EXPECT_EQ(StaleTempFolderFiles(dir), claimed);
  shop.Close(shop.folder->CreateTable(name, TestWriter(2, true), false, true));
  TDataTable& table = OpenStageTable(shop, name);
  EXPECT_EQ(StaleTempNewFiles(dir, before).size(), 3u);  // data, index and BLOB file
  shop.folder->CloseTable(table, true, false, false, true);
  EXPECT_EQ(StaleTempFolderFiles(dir), before);
}

// The names follow the engine's temporary extensions, whatever they are.
TEST(StaleTempTables, TheTemporaryExtensionsNameTheFiles) {
  TempDir dir;
  for (const char* name : {"1230.dtm", "1230.itm", "1230.btm", "1231.dat", "1231.idx"}) {
    WriteBytes(dir.File(name), {1});
  }
  TEngineSettings settings;
  settings.TableDataTempExtension = ".dtm";
  settings.TableIndexTempExtension = ".itm";
  settings.TableBlobTempExtension = ".btm";
  RemoveStaleTempTables(dir.Path().string(), settings);
  EXPECT_EQ(StaleTempFolderFiles(dir), (std::set<std::string>{"1231.dat", "1231.idx"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

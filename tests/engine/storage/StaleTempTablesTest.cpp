#include "engine/storage/StaleTempTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/base/ChildProcess.h"
#include "engine/base/FileSystem.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/DataDirectory.h"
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

// A name another process claimed for a result table it is about to make is
// an empty data file that nothing holds yet: it is its owner's all the same.
TEST(StaleTempTables, AClaimOfALiveProcessIsKept) {
  TempDir dir;
  const std::string path = dir.Path().string();
  const std::set<std::string> before = StaleTempFolderFiles(dir);
  THoldingChild live([&path] {
    static TShop* shop = nullptr;
    shop = new TShop(path);
    shop->folder->GetTempTableName();
    return 0;
  });
  ASSERT_EQ(live.SetupResult(), 0);
  const std::set<std::string> claim = StaleTempNewFiles(dir, before);
  ASSERT_EQ(claim.size(), 2u);  // the lock file and the claimed data file
  RemoveStaleTempTables(path, TEngineSettings());
  EXPECT_EQ(StaleTempNewFiles(dir, before), claim);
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
      const TOSHandle claim = CreateNewOSFile(files.Target, false, false);
      if (claim < 0) return 1;
      CloseOSFile(claim);
      return 0;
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

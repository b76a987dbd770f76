#include "engine/storage/StaleTempTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/base/ChildProcess.h"
#include "engine/storage/DataDirectory.h"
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

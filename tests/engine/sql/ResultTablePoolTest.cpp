// The result tables a session keeps for its next canned results: each run
// finds its table empty and shaped anew, two open results never share one,
// a table goes back only once its result is closed, nothing of a result
// reaches another process, and what a kept table writes out is what a new
// one writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/ResultFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

// Every file of the folder but the lock file, with its bytes.
std::map<std::string, std::string> PoolFolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(folder)) files[name] = belvane::testing::FileBytes(folder / name);
  return files;
}

bool PoolFolderHolds(const fs::path& folder, const std::string& text) {
  for (const auto& [name, bytes] : PoolFolderBytes(folder)) {
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

// Runs work in another process, on an engine of its own over the folder at
// path: true when it ended without an exception.
bool InOtherProcess(const std::string& path, const std::function<void(TDataDirectory&)>& work) {
  return belvane::testing::RunInChild([&] {
    TDataEngine engine;
    engine.Start("tarn.lck");
    work(engine.CreateSession().OpenDataDirectory("", path, false, false));
    return 1;
  }) == 1;
}

class ResultTablePoolTest : public TResultFixture {
 protected:
  ResultTablePoolTest() {
    for (std::int32_t id = 1; id <= 3; ++id) {
      Db.AppendRow("customer", {{"CustomerID", ValueBytes(id)},
                                {"Name", TextBytes("Zebedee" + std::to_string(id))},
                                {"Notes", BlobBytes("note of " + std::to_string(id))}});
      Db.AppendRow("orders", {{"OrderID", ValueBytes(100 + id)},
                              {"CustomerID", ValueBytes(id)},
                              {"Amount", ValueBytes(10.5 * id)}});
    }
  }

  static TDataCursor& Result(TQueryStatement& statement) { return *statement.RootQuery->GetResultCursor(); }

  // Each row's values of the result's integer field Field, in the result's
  // order; null as -1.
  static std::vector<std::int32_t> Column(TDataCursor& result, std::int32_t field) {
    std::vector<std::uint8_t> record(result.GetRecordSize());
    std::vector<std::int32_t> values;
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == ReadOK) {
      std::int32_t value = -1;
      std::uint8_t bytes[4] = {};
      if (!result.GetFieldValue(field, record, bytes)) std::memcpy(&value, bytes, sizeof value);
      values.push_back(value);
    }
    return values;
  }

  TTempTablePool& Pool() { return Db.Session->TempTables(); }
};

TEST_F(ResultTablePoolTest, AKeptTableIsEmptyAndShapedAnewForEachResult) {
  auto first = Db.RunCanned("SELECT OrderID, Amount FROM orders ORDER BY Amount DESC");
  const std::string name = Result(*first).GetTableName();
  EXPECT_EQ(Column(Result(*first), 1), (std::vector<std::int32_t>{103, 102, 101}));
  EXPECT_EQ(Pool().Count(), 0u);
  first.reset();
  ASSERT_EQ(Pool().Count(), 1u);
  // Kept, its files hold nothing: no row of the last result stays.
  for (const auto& [file, bytes] : PoolFolderBytes(Private.Path())) EXPECT_EQ(bytes, "") << file;

  // The next result takes it: its own fields, a BLOB file it now needs,
  // and only its own rows.
  auto second = Db.RunCanned("SELECT CustomerID, Name, Notes FROM customer WHERE CustomerID >= 2");
  TDataCursor& result = Result(*second);
  EXPECT_EQ(result.GetTableName(), name);
  EXPECT_EQ(result.GetDisplayName(), "query (" + name + ")");
  ASSERT_EQ(result.GetFieldCount(), 3);
  EXPECT_EQ(result.GetFieldDesc(2).FieldName, "Name");
  EXPECT_EQ(result.GetFieldDesc(3).DataType, dt::Blob);
  EXPECT_EQ(Column(result, 1), (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(Pool().Count(), 0u);
  second.reset();

  // A shape without BLOB fields again: the BLOB file goes.
  auto third = Db.RunCanned("SELECT COUNT(*) AS n FROM orders");
  EXPECT_EQ(Result(*third).GetTableName(), name);
  EXPECT_EQ(Column(Result(*third), 1), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(FilesIn(Private.Path()).size(), 2u);
  third.reset();

  // The kept files go when the session lets go of them (its folders close).
  Db.Session->TempTables().Clear();
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});
}

TEST_F(ResultTablePoolTest, TwoOpenResultsNeverShareATable) {
  Db.RunCanned("SELECT OrderID FROM orders").reset();
  Db.RunCanned("SELECT OrderID FROM orders").reset();
  ASSERT_EQ(Pool().Count(), 1u);
  auto a = Db.RunCanned("SELECT OrderID FROM orders WHERE OrderID <= 102");
  auto b = Db.RunCanned("SELECT CustomerID FROM customer WHERE CustomerID = 3");
  EXPECT_NE(Result(*a).GetTableName(), Result(*b).GetTableName());
  EXPECT_EQ(Column(Result(*a), 1), (std::vector<std::int32_t>{101, 102}));
  EXPECT_EQ(Column(Result(*b), 1), (std::vector<std::int32_t>{3}));
  // Running one again leaves the other as it was.
  a->Execute({}, false);
  EXPECT_EQ(Column(Result(*b), 1), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(Column(Result(*a), 1), (std::vector<std::int32_t>{101, 102}));
  b.reset();
  a.reset();
  EXPECT_EQ(Pool().Count(), 2u);
  // Two at once again take the two kept tables.
  auto c = Db.RunCanned("SELECT OrderID FROM orders WHERE OrderID = 101");
  auto d = Db.RunCanned("SELECT OrderID FROM orders WHERE OrderID = 103");
  EXPECT_NE(Result(*c).GetTableName(), Result(*d).GetTableName());
  EXPECT_EQ(Pool().Count(), 0u);
  EXPECT_EQ(Column(Result(*c), 1), (std::vector<std::int32_t>{101}));
  EXPECT_EQ(Column(Result(*d), 1), (std::vector<std::int32_t>{103}));
}

TEST_F(ResultTablePoolTest, ATableGoesBackOnlyWhenItsResultIsClosed) {
  auto statement = Db.RunCanned("SELECT OrderID FROM orders");
  TDataCursor& result = Result(*statement);
  const std::string name = result.GetTableName();
  // Open, the result is nobody else's.
  auto other = Db.RunCanned("SELECT OrderID FROM orders");
  EXPECT_NE(Result(*other).GetTableName(), name);
  other.reset();
  EXPECT_EQ(Pool().Count(), 1u);
  // Closed by its holder before its statement goes, it goes back then ...
  result.Close();
  EXPECT_EQ(Pool().Count(), 2u);
  // ... and the statement's end gives nothing back a second time.
  statement.reset();
  EXPECT_EQ(Pool().Count(), 2u);
  auto next = Db.RunCanned("SELECT CustomerID FROM customer");
  auto after = Db.RunCanned("SELECT CustomerID FROM customer");
  EXPECT_NE(Result(*next).GetTableName(), Result(*after).GetTableName());
  EXPECT_EQ(Column(Result(*after), 1), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(ResultTablePoolTest, NoOtherProcessSeesAResultOrAKeptTable) {
  auto statement = Db.RunCanned("SELECT CustomerID, Name FROM customer");
  const std::string name = Result(*statement).GetTableName();
  // Another process can open neither the result nor, kept, its table.
  const auto otherProcessOpens = [&] {
    return InOtherProcess(Private.Path().string(), [&](TDataDirectory& folder) {
      TDataCursor cursor(folder);
      cursor.SetTableName(name);
      cursor.Open();
    });
  };
  EXPECT_FALSE(otherProcessOpens());
  EXPECT_FALSE(PoolFolderHolds(Private.Path(), "Zebedee"));
  statement.reset();
  ASSERT_EQ(Pool().Count(), 1u);
  EXPECT_FALSE(otherProcessOpens());
  EXPECT_FALSE(PoolFolderHolds(Private.Path(), "Zebedee"));
}

TEST_F(ResultTablePoolTest, AKeptTableWritesOutWhatANewOneWrites) {
  const std::string sql = "SELECT CustomerID, Name, Notes FROM customer ORDER BY Name DESC";
  // Written out whole (as a result too large for its cache would be), with
  // the moment of the write left out. A result's files hold what is written
  // to them in memory until they outgrow it: their bytes are read through
  // the files themselves.
  const auto writtenOut = [&](TQueryStatement& statement) {
    TDataTable& table = Result(statement).GetTable();
    table.FlushBuffers(false, false, false, false, false);
    std::map<std::string, std::string> files;
    for (TTableFileKind kind : AllTableFileKinds) {
      TBufferedFile& file = table.File(kind);
      if (!file.IsOpen) continue;
      std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
      file.Seek(kSeekStart, 0);
      file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      files[fs::path(file.FileName).filename().string()] = bytes;
    }
    for (auto& [file, bytes] : files) {
      if (file.ends_with(".dat") && bytes.size() >= 71) bytes.replace(63, 8, 8, '\0');
    }
    return files;
  };
  auto fresh = Db.RunCanned(sql);
  const std::string name = Result(*fresh).GetTableName();
  const auto expected = writtenOut(*fresh);
  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [file, bytes] : expected) ASSERT_FALSE(bytes.empty()) << file;
  fresh.reset();
  // Kept after a result of another shape, then taken for the same one.
  Db.RunCanned("SELECT OrderID, Amount FROM orders").reset();
  auto kept = Db.RunCanned(sql);
  ASSERT_EQ(Result(*kept).GetTableName(), name);
  // Nothing is written while the result is made.
  for (const auto& [file, bytes] : PoolFolderBytes(Private.Path())) EXPECT_EQ(bytes, "") << file;
  const auto written = writtenOut(*kept);
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& [file, bytes] : expected) {
    const std::string& got = written.at(file);
    std::size_t differs = 0;
    while (differs < bytes.size() && differs < got.size() && bytes[differs] == got[differs]) ++differs;
    EXPECT_EQ(differs, std::max(bytes.size(), got.size())) << file << " differs at this offset";
  }
}

TEST_F(ResultTablePoolTest, AnotherProcessDroppingOrRestoringATableIsSeen) {
  Db.RunCanned("SELECT OrderID FROM orders").reset();
  // Another process drops orders ...
  const auto inChild = [&](const std::function<void(TDataDirectory&)>& work) {
    ASSERT_TRUE(InOtherProcess(Db.Folder.Path().string(), work));
  };
  const fs::path saved = Private.Path().parent_path() / (Private.Path().filename().string() + "-orders");
  fs::create_directories(saved);
  for (const char* extension : {".dat", ".idx"}) fs::copy_file(Db.Folder.Path() / ("orders" + std::string(extension)), saved / ("orders" + std::string(extension)));
  inChild([](TDataDirectory& folder) { folder.DeleteTable("orders"); });
  EXPECT_EQ(ErrorCodeOf([&] { Db.RunCanned("SELECT OrderID FROM orders"); }), err::FileNotFound);
  // ... and restores it: this session sees it again.
  inChild([&](TDataDirectory& folder) {
    for (const char* extension : {".dat", ".idx"})
      fs::copy_file(saved / ("orders" + std::string(extension)), fs::path(folder.Path) / ("orders" + std::string(extension)));
  });
  EXPECT_EQ(Column(Result(*Db.RunCanned("SELECT OrderID FROM orders")), 1), (std::vector<std::int32_t>{101, 102, 103}));
  fs::remove_all(saved);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

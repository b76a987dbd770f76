// A canned result past the bytes a result may hold in memory goes to disk:
// read back from there it gives the rows, values and order of the same
// result held in memory, for every column type, BLOBs among them; and with
// temporary tables made in the database's own folder, a result there and
// the results another process makes in the same folder leave each other
// alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/BufferedFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/SelectRunFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

constexpr std::int32_t kRows = 1'500;
// Far below what the result takes (some megabytes), far above one unit.
constexpr std::int64_t kSmallLimit = 96 * 1024;

// Key k of row r: every row's own, in an order unlike the rows'.
std::int32_t KeyOf(std::int32_t row) { return (row * 7'919) % kRows; }

// A text of Length characters that tells its row apart.
std::string TextOf(std::int32_t row, std::size_t length, char base) {
  std::string text = "r" + std::to_string(row) + ":";
  while (text.size() < length) text.push_back(static_cast<char>(base + (row + text.size()) % 26));
  text.resize(length);
  return text;
}

// The row's INSERT: each type's column, some of them null now and then;
// the BLOBs from a few bytes to several blocks long.
std::string InsertOf(std::int32_t row) {
  const auto n = [&](std::int32_t every, const std::string& value) {
    return row % every == 0 ? std::string("NULL") : value;
  };
  const std::string day = std::to_string(1 + row % 28);
  const std::string date = "'2024-02-" + std::string(day.size() == 1 ? "0" : "") + day + "'";
  const std::string clock = "'" + std::to_string(10 + row % 12) + ":" + std::to_string(10 + row % 50) + ":30'";
  return "INSERT INTO typed VALUES (" + std::to_string(KeyOf(row)) + ", " + n(7, std::to_string(row * 3 - 2000)) + ", " +
         n(11, std::to_string(row % 300 - 150)) + ", " + n(13, std::to_string(row % 65'536)) + ", " +
         n(5, std::to_string(9'007'199'254'740'000LL + row)) + ", " + n(9, std::to_string(row) + ".25") + ", " +
         n(6, std::to_string(row % 1000) + ".75") + ", " + n(8, std::to_string(row) + ".5") + ", " +
         n(4, "'" + TextOf(row, 20 + row % 150, 'a') + "'") + ", " + n(10, date) + ", " +
         n(12, "'2023-12-31 " + std::to_string(row % 24) + ":05:00'") + ", " + n(14, clock) + ", " +
         n(3, row % 2 == 0 ? "TRUE" : "FALSE") + ", " + n(15, "'" + TextOf(row, 8, 'K') + "'") + ", " +
         n(16, "CAST('" + TextOf(row, 1 + row % 12, 'k') + "' AS VARBYTES(16))") + ", " +
         n(17, "CAST('" + TextOf(row, static_cast<std::size_t>(row % 5 == 0 ? 3000 : 40 + row % 700), 'A') +
                   "' AS MEMO)") +
         ", " + n(18, "CAST('" + TextOf(row, static_cast<std::size_t>(1 + row % 2600), 'a') + "' AS BLOB)") + ", " +
         n(19, "CAST('" + TextOf(row, static_cast<std::size_t>(row % 3 == 0 ? 1500 : 10), 'M') + "' AS GRAPHIC)") +
         ")";
}

constexpr const char* kCreate =
    "CREATE TABLE typed (k INTEGER, i INTEGER, n SMALLINT, w WORD, l LARGEINT, f FLOAT, m DECIMAL(8,2), "
    "y MONEY, s VARCHAR(200), d DATE, t TIMESTAMP, h TIME, b BOOLEAN, c CHAR(8), v VARBYTES(16), "
    "memo MEMO, bin BLOB, pic GRAPHIC, BLOB BLOCK SIZE 512)";

// Ordered by a column no index serves, so the result is canned and its
// own index orders it.
constexpr const char* kSelect = "SELECT * FROM typed ORDER BY k DESC";

struct TRun {
  std::vector<std::string> Rows;
  // The bytes the result's files held on disk while it was open.
  std::uintmax_t BytesOnDisk = 0;
  // What the result's row and BLOB caches held in memory once it was made:
  // their heap bytes, and those of one unit.
  std::int64_t RowBytesHeld = 0;
  std::int64_t RowUnitBytes = 0;
  std::int64_t BlobBytesHeld = 0;
  std::int64_t BlobUnitBytes = 0;
};

std::uintmax_t BytesIn(const fs::path& folder, const std::set<std::string>& except) {
  std::uintmax_t bytes = 0;
  for (const std::string& name : FilesIn(folder)) {
    if (except.count(name) == 0) bytes += fs::file_size(folder / name);
  }
  return bytes;
}

// Heap bytes in use, as the allocator counts them.
std::size_t HeapInUse() { return ::mallinfo2().uordblks; }

// An engine that may hold Limit bytes of a result in memory, on Folder,
// its temporary tables in Temp (the database's folder when
// InDatabase).
class TLimitedEngine {
 public:
  TLimitedEngine(const fs::path& folder, const fs::path& temp, std::int64_t limit, bool inDatabase) {
    if (limit >= 0) FEngine.SetResultMemoryLimit(limit);
    FEngine.SetCreateTempTablesInDatabase(inDatabase);
    FEngine.Start("tarn.lck");
    TDataSession& session = FEngine.CreateSession();
    session.SetPrivateDir(temp.string());
    FDirectory = &session.OpenDataDirectory("Shop", folder.string(), false, false);
  }

  std::int32_t Run(const std::string& sql) {
    TQueryStatement statement(*FDirectory);
    statement.Prepare(sql, 1, 1);
    statement.Execute({}, false);
    return statement.RowsAffected;
  }

  // Makes typed and its rows.
  void MakeTyped() {
    Run(kCreate);
    for (std::int32_t row = 0; row < kRows; ++row) Run(InsertOf(row));
  }

  // The heap bytes Sql's canned result takes while it is open, its
  // statement's own among them.
  std::size_t HeapHeld(const std::string& sql) {
    const std::size_t before = HeapInUse();
    TQueryStatement statement(*FDirectory);
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql, 1, 1);
    statement.Execute({}, false);
    return HeapInUse() - before;
  }

  // The rows of Sql's canned result and what its files held on disk (the
  // files of Folder before it ran left out).
  TRun Canned(const std::string& sql, const fs::path& folder, const std::function<void()>& whileOpen = {}) {
    const std::set<std::string> before = FilesIn(folder);
    TQueryStatement statement(*FDirectory);
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql, 1, 1);
    TDataCursor& result = *statement.Execute({}, false).ResultCursor;
    TRun run;
    TBufferedFile& rows = result.GetTable().File(TTableFileKind::Data);
    TBufferedFile& blobs = result.GetTable().File(TTableFileKind::Blob);
    run.RowBytesHeld = rows.HeldBytes();
    run.RowUnitBytes = rows.HeldBytesPerUnit();
    run.BlobBytesHeld = blobs.HeldBytes();
    run.BlobUnitBytes = blobs.HeldBytesPerUnit();
    run.Rows = ReadRows(result);
    if (whileOpen) whileOpen();
    // Read again after whatever ran beside it.
    if (ReadRows(result) != run.Rows) run.Rows.clear();
    run.BytesOnDisk = BytesIn(folder, before);
    return run;
  }

 private:
  TDataEngine FEngine;
  TDataDirectory* FDirectory = nullptr;
};

// The keys of the rows in the order the SELECT gives them, worked out here.
std::vector<std::string> ModelKeys() {
  std::vector<std::int32_t> keys;
  for (std::int32_t row = 0; row < kRows; ++row) keys.push_back(KeyOf(row));
  std::sort(keys.rbegin(), keys.rend());
  std::vector<std::string> texts;
  for (std::int32_t key : keys) texts.push_back(std::to_string(key));
  return texts;
}

std::vector<std::string> KeysOf(const std::vector<std::string>& rows) {
  std::vector<std::string> keys;
  for (const std::string& row : rows) keys.push_back(row.substr(0, row.find(',')));
  return keys;
}

TEST(ResultSpillTest, ASpilledResultReadsBackAsTheOneHeldInMemory) {
  belvane::testing::TempDir folder;
  belvane::testing::TempDir temp;
  TRun held;
  {
    TLimitedEngine engine(folder.Path(), temp.Path(), -1, false);
    engine.MakeTyped();
    held = engine.Canned(kSelect, temp.Path());
  }
  ASSERT_EQ(held.Rows.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(KeysOf(held.Rows), ModelKeys());
  // Held in memory: the claimed files stay empty.
  EXPECT_EQ(held.BytesOnDisk, 0u);
  // The memos, a few bytes to several blocks long, are the rows' own.
  for (const std::int32_t row : {1, 5, 33, 1'499}) {
    const std::size_t at = static_cast<std::size_t>(kRows - 1 - KeyOf(row));
    const std::size_t length = row % 5 == 0 ? 3000 : 40 + row % 700;
    EXPECT_NE(held.Rows[at].find("," + TextOf(row, length, 'A') + ","), std::string::npos) << row;
  }

  // Limits below the result, down to a few units: each reads back the same.
  for (const std::int64_t limit : {kSmallLimit, std::int64_t{8 * 1024}, std::int64_t{1024 * 1024}}) {
    TLimitedEngine engine(folder.Path(), temp.Path(), limit, false);
    const TRun spilled = engine.Canned(kSelect, temp.Path());
    EXPECT_GT(spilled.BytesOnDisk, static_cast<std::uintmax_t>(limit)) << limit;
    // Once on disk, its rows and BLOBs keep a sixteenth of the limit in
    // memory each, or a growth step of units where that is less.
    EXPECT_LE(spilled.RowBytesHeld, std::max(limit / 16, 64 * spilled.RowUnitBytes)) << limit;
    EXPECT_LE(spilled.BlobBytesHeld, std::max(limit / 16, 32 * spilled.BlobUnitBytes)) << limit;
    ASSERT_EQ(spilled.Rows.size(), held.Rows.size()) << limit;
    for (std::size_t i = 0; i < held.Rows.size(); ++i) ASSERT_EQ(spilled.Rows[i], held.Rows[i]) << limit << " row " << i;
  }
}

// Past the small share of the limit its row cache keeps, a result goes down
// to its files held in memory: nothing reaches the disk, the cache stays
// small, and it reads back as the one held whole in its cache.
TEST(ResultSpillTest, PastItsCachesShareAResultGoesDownToItsFilesHeldInMemory) {
  belvane::testing::TempDir folder;
  belvane::testing::TempDir temp;
  // Every column but the BLOBs, which would take most of the limit.
  const std::string select = "SELECT k, i, n, w, l, f, m, y, s, d, t, h, b, c, v FROM typed ORDER BY k DESC";
  TRun cached;
  {
    // A limit whose share for the caches holds the whole result.
    TLimitedEngine engine(folder.Path(), temp.Path(), std::int64_t{1} << 36, false);
    engine.MakeTyped();
    cached = engine.Canned(select, temp.Path());
  }
  ASSERT_EQ(KeysOf(cached.Rows), ModelKeys());
  ASSERT_EQ(cached.BytesOnDisk, 0u);
  // The caches' share of this limit is a thirty-second of the rows' bytes
  // in the cache; the files hold them in fewer bytes than the cache did.
  const std::int64_t limit = 2 * cached.RowBytesHeld;
  const std::int64_t share = limit / TDataTable::kCacheShareAboveMemory;
  ASSERT_GT(cached.RowBytesHeld, 4 * share);
  TLimitedEngine engine(folder.Path(), temp.Path(), limit, false);
  const TRun beneath = engine.Canned(select, temp.Path());
  EXPECT_EQ(beneath.BytesOnDisk, 0u);
  EXPECT_LE(beneath.RowBytesHeld, std::max(share, 64 * beneath.RowUnitBytes));
  EXPECT_LT(beneath.RowBytesHeld, cached.RowBytesHeld / 4);
  ASSERT_EQ(beneath.Rows.size(), cached.Rows.size());
  for (std::size_t i = 0; i < cached.Rows.size(); ++i) ASSERT_EQ(beneath.Rows[i], cached.Rows[i]) << "row " << i;
}

TEST(ResultSpillTest, AResultStaysInMemoryWhileTheBytesItHoldsAreBelowItsLimit) {
  if (BELVANE_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer's allocator keeps no count of its own";
  belvane::testing::TempDir folder;
  belvane::testing::TempDir temp;
  // Every name with every digit: a result far larger than the two small
  // tables it is made of, so that what the statement holds is the result.
  // The names differ only in their last few characters and come in an
  // order unlike theirs: ordered by name, the result's index takes many
  // compressed keys in each page and splits all over.
  constexpr std::int32_t kNames = 150;
  constexpr std::int32_t kDigits = 80;
  {
    TLimitedEngine engine(folder.Path(), temp.Path(), -1, false);
    engine.Run("CREATE TABLE names (k INTEGER, s CHAR(30), note CHAR(200))");
    engine.Run("CREATE TABLE digits (v INTEGER)");
    for (std::int32_t row = 0; row < kNames; ++row) {
      const std::string number = std::to_string(10'000 + (row * 7'919) % kNames);
      engine.Run("INSERT INTO names VALUES (" + std::to_string(row) + ", 'customer-name-of-the-row-" + number +
                 "', 'note " + std::to_string(row) + "')");
    }
    for (std::int32_t v = 0; v < kDigits; ++v) engine.Run("INSERT INTO digits VALUES (" + std::to_string(v) + ")");
  }
  const std::string select = "SELECT n.k, n.s, d.v, n.note FROM names n, digits d ORDER BY n.s, d.v";
  // What the result takes of the heap while it is open, held in memory,
  // its statement's own bytes counted in.
  std::size_t held = 0;
  {
    TLimitedEngine engine(folder.Path(), temp.Path(), -1, false);
    held = engine.HeapHeld(select);
    const TRun run = engine.Canned(select, temp.Path());
    ASSERT_EQ(run.Rows.size(), static_cast<std::size_t>(kNames * kDigits));
    ASSERT_EQ(run.BytesOnDisk, 0u);
  }
  ASSERT_GT(held, 1'000'000u);
  // With a limit an eighth above that it stays in memory; with one a
  // quarter of it, below what its rows take even in its files (where a row
  // takes less than in the caches), it goes to disk.
  const struct {
    std::int64_t Limit;
    bool OnDisk;
  } cases[] = {{static_cast<std::int64_t>(held + held / 8), false}, {static_cast<std::int64_t>(held / 4), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.Limit) + " for " + std::to_string(held) + " bytes held");
    TLimitedEngine engine(folder.Path(), temp.Path(), c.Limit, false);
    const TRun run = engine.Canned(select, temp.Path());
    EXPECT_EQ(run.BytesOnDisk != 0, c.OnDisk);
    ASSERT_EQ(run.Rows.size(), static_cast<std::size_t>(kNames * kDigits));
  }
}

TEST(ResultSpillTest, AnotherProcessMakingTemporaryTablesInTheSameFolderIsUnaffected) {
  belvane::testing::TempDir folder;
  belvane::testing::TempDir temp;
  {
    TLimitedEngine engine(folder.Path(), temp.Path(), -1, true);
    engine.MakeTyped();
  }
  const std::set<std::string> tables = FilesIn(folder.Path());
  const std::vector<std::string> model = ModelKeys();
  // Each process's results: one past its limit, on disk, with whatever
  // WhileOpen does run while it is open, and a small one after it.
  const auto work = [&](TLimitedEngine& engine, const std::function<void()>& whileOpen) {
    const TRun large = engine.Canned(kSelect, folder.Path(), whileOpen);
    const TRun small = engine.Canned("SELECT k, s FROM typed WHERE k < 40 ORDER BY s", folder.Path());
    return KeysOf(large.Rows) == model && large.BytesOnDisk > static_cast<std::uintmax_t>(kSmallLimit) &&
           small.Rows.size() == 40u;
  };
  int during = -1;
  {
    TLimitedEngine engine(folder.Path(), temp.Path(), kSmallLimit, true);
    EXPECT_TRUE(work(engine, [&] {
      // While this process's result, on disk, is open, another process
      // makes its own in the same folder and reads back its own rows.
      during = belvane::testing::InEngineChild([&] {
        TLimitedEngine other(folder.Path(), temp.Path(), kSmallLimit, true);
        return work(other, [] {}) ? 0 : 1;
      });
    }));
  }
  EXPECT_EQ(during, 0);
  // Every temporary table went with its session, in both processes.
  EXPECT_EQ(FilesIn(folder.Path()), tables);
  EXPECT_EQ(FilesIn(temp.Path()), std::set<std::string>{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

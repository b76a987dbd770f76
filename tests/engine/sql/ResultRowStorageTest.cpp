// The rows a canned result stores, whatever order the rows' keys arrive
// in (in order, reversed, shuffled, many equal, many null): the rows
// SQLite gives for the same statement, in its order where the statement
// fixes one, and every stored row carrying the digest of its own field
// bytes, also where the row got it before the search that DISTINCT, UNION
// and TOP's place-finding make.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/storage/RecordImage.h"
#include "tests/engine/sql/SqlTestDatabase.h"
#include "tests/engine/sql/SqlitePeer.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

struct TRow {
  std::int32_t Id;
  std::optional<std::string> Name;  // none: null
  double Amount;
};

enum class TOrder { InOrder, Reverse, Random, Duplicates, Nulls };

// Enough rows for result indexes of several levels on 1 KB pages.
std::vector<TRow> RowsIn(TOrder order, std::uint32_t seed) {
  constexpr int kRows = 300;
  std::vector<TRow> rows;
  std::mt19937 random(seed);
  for (int i = 0; i < kRows; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    TRow row{i + 1, std::string(name), (i % 40) * 0.25};
    if (order == TOrder::Duplicates) row.Name = "N" + std::to_string(i % 9);
    if (order == TOrder::Nulls && i % 3 != 0) row.Name.reset();
    rows.push_back(row);
  }
  if (order == TOrder::Reverse) std::reverse(rows.begin(), rows.end());
  if (order == TOrder::Random || order == TOrder::Duplicates || order == TOrder::Nulls) {
    std::shuffle(rows.begin(), rows.end(), random);
  }
  return rows;
}

void Load(TSqlTestDatabase& database, TSqlitePeer& sqlite, const std::string& table, const std::vector<TRow>& rows) {
  database.CreateTable(table, {MakeField(0, "Id", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                               MakeField(0, "Amount", dt::Float, 0, 0)});
  sqlite.Execute("CREATE TABLE " + table + " (Id, Name, Amount)");
  for (const TRow& row : rows) {
    std::vector<std::pair<std::string, TByteBuffer>> values = {{"Id", ValueBytes(row.Id)},
                                                               {"Amount", ValueBytes(row.Amount)}};
    if (row.Name) values.emplace_back("Name", TextBytes(*row.Name));
    database.AppendRow(table, values);
    sqlite.Execute("INSERT INTO " + table + " VALUES (" + std::to_string(row.Id) + ", " +
                   (row.Name ? "'" + *row.Name + "'" : std::string("NULL")) + ", " + std::to_string(row.Amount) +
                   ")");
  }
}

struct TCase {
  const char* Sql;
  // SQLite's text where the dialects differ (TOP against LIMIT); else Sql.
  const char* SqliteSql;
  bool Ordered;
};

const TCase kCases[] = {
    {"SELECT Id, Name, Amount FROM src", nullptr, false},
    {"SELECT Name, Id FROM src ORDER BY Name, Id", nullptr, true},
    {"SELECT Name, Id, Amount FROM src ORDER BY Name DESC, Id DESC", nullptr, true},
    {"SELECT DISTINCT Name FROM src", nullptr, false},
    {"SELECT DISTINCT Name, Amount FROM src", nullptr, false},
    {"SELECT Name FROM src UNION SELECT Name FROM other", nullptr, false},
    {"SELECT Name, Id FROM src UNION ALL SELECT Name, Id FROM other", nullptr, false},
    {"SELECT Name, Id FROM src ORDER BY Name, Id TOP 7", "SELECT Name, Id FROM src ORDER BY Name, Id LIMIT 7",
     true},
    {"SELECT DISTINCT Name FROM src ORDER BY Name TOP 4", "SELECT DISTINCT Name FROM src ORDER BY Name LIMIT 4",
     true},
};

// Whether every row the result stores carries the digest of its field
// bytes (a result of these tables has no BLOB and no hidden column).
::testing::AssertionResult RowsCarryTheirDigests(TDataCursor& result) {
  const std::size_t size = result.GetRecordSize();
  std::vector<std::uint8_t> record(size);
  result.SetToBegin();
  int rows = 0;
  while (result.GetNextRecord(record.data()) == 0) {
    TDigest digest;
    ComputeBufferDigest(record.data() + RecordFieldsOffset, static_cast<std::uint32_t>(size - RecordFieldsOffset),
                        digest);
    if (std::memcmp(record.data() + RecordHashOffset, digest.data(), digest.size()) != 0) {
      return ::testing::AssertionFailure() << "row " << rows + 1 << " carries another digest";
    }
    ++rows;
  }
  if (rows == 0) return ::testing::AssertionFailure() << "no rows";
  return ::testing::AssertionSuccess();
}

TEST(ResultRowStorageTest, RowsAreSqlitesAndCarryTheirOwnDigestsInEveryKeyOrder) {
  for (const TOrder order : {TOrder::InOrder, TOrder::Reverse, TOrder::Random, TOrder::Duplicates, TOrder::Nulls}) {
    TSqlTestDatabase database;
    TSqlitePeer sqlite;
    Load(database, sqlite, "src", RowsIn(order, 11));
    Load(database, sqlite, "other", RowsIn(order, 12));
    for (const TCase& item : kCases) {
      SCOPED_TRACE(std::string(item.Sql) + " / order " + std::to_string(static_cast<int>(order)));
      const TResultRows theirs = sqlite.Query(item.SqliteSql != nullptr ? item.SqliteSql : item.Sql);
      auto statement = database.NewStatement();
      statement->SetMaxRowCount(-1);
      statement->Prepare(item.Sql, 1, 1);
      TDataCursor* result = statement->Execute({}, false).ResultCursor;
      ASSERT_NE(result, nullptr);
      TResultRowReader reader(*result);
      TResultRows ours;
      TResultRow row;
      while (reader.NextRow(row)) ours.push_back(row);
      EXPECT_TRUE(SameResultRows(ours, theirs, item.Ordered))
          << "ours:\n" << ResultListing(ours) << "SQLite:\n" << ResultListing(theirs);
      EXPECT_TRUE(RowsCarryTheirDigests(*result));
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

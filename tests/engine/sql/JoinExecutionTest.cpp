// Joins at run time: the combinations of rows each kind of join delivers,
// a WHERE condition on the target of a left outer join tested per row,
// join ordering with a small table taken as the driver (and kept for later
// runs, or left alone with NOJOINOPTIMIZE), parameters in a join, stepping
// backwards, and the plan lines of the joins.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/PlanWriter.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/RowSteppingRun.h"
#include "tests/engine/sql/TarnSqlProcess.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TRows = std::vector<std::string>;

class JoinExecutionTest : public TResultFixture {
 protected:
  // Tables a (x), b (x, y) and c (y, z), integers, unindexed unless asked.
  void CreateTables(bool indexed = false) {
    Db.CreateTable("a", {MakeField(0, "x", dt::Integer, 0, 0)},
                   indexed ? std::vector{MakeIndex("ByX", {1}, false)} : std::vector<TIndexDescriptor>{});
    Db.CreateTable("b", {MakeField(0, "x", dt::Integer, 0, 0), MakeField(0, "y", dt::Integer, 0, 0)},
                   indexed ? std::vector{MakeIndex("ByX", {1}, false)} : std::vector<TIndexDescriptor>{});
    Db.CreateTable("c", {MakeField(0, "y", dt::Integer, 0, 0), MakeField(0, "z", dt::Integer, 0, 0)},
                   indexed ? std::vector{MakeIndex("ByY", {1}, false)} : std::vector<TIndexDescriptor>{});
  }

  // Appends rows of integers (a null where the optional is empty).
  void AddRows(const std::string& table, const std::vector<std::vector<std::optional<std::int32_t>>>& rows) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::uint8_t> image(cursor.GetRecordSize());
    for (const auto& row : rows) {
      cursor.InitRecord(image);
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        const std::int32_t value = *row[i];
        cursor.SetFieldValue(static_cast<std::int16_t>(i + 1), image, false, false,
                             reinterpret_cast<const std::uint8_t*>(&value));
      }
      cursor.AppendRecord(image.data());
    }
  }

  // The usual content: a = {1, 2, 3}, b = {(1, 10), (1, 11), (4, 12)}, c =
  // {(10, 100), (12, 120)}.
  void Fill() {
    AddRows("a", {{1}, {2}, {3}});
    AddRows("b", {{1, 10}, {1, 11}, {4, 12}});
    AddRows("c", {{10, 100}, {12, 120}});
  }

  // big: 1,000 rows (id, k = id mod 100); small: 10 rows (k = 3, 6 .. 30);
  // both indexed on k unless said otherwise. Each small row matches ten
  // big rows.
  void CreateBigAndSmall(bool bigIndexed = true) {
    Db.CreateTable("big", {MakeField(0, "id", dt::Integer, 0, 0), MakeField(0, "k", dt::Integer, 0, 0)},
                   bigIndexed ? std::vector{MakeIndex("ByK", {2}, false)} : std::vector<TIndexDescriptor>{});
    Db.CreateTable("small", {MakeField(0, "k", dt::Integer, 0, 0)}, {MakeIndex("ByK", {1}, false)});
    std::vector<std::vector<std::optional<std::int32_t>>> bigRows;
    for (std::int32_t id = 1; id <= 1000; ++id) bigRows.push_back({id, id % 100});
    AddRows("big", bigRows);
    std::vector<std::vector<std::optional<std::int32_t>>> smallRows;
    for (std::int32_t k = 1; k <= 10; ++k) smallRows.push_back({k * 3});
    AddRows("small", smallRows);
  }

  // Deletes the rows of table whose integer field holds value.
  void DeleteRows(const std::string& table, std::int16_t field, std::int32_t value) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> image(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == ReadOK) {
      std::int32_t held = 0;
      if (!cursor.GetFieldValue(field, image, reinterpret_cast<std::uint8_t*>(&held)) && held == value)
        cursor.DeleteRecord(image.data());
    }
  }

  TRows Run(const std::string& sql, bool plan = false, bool backwards = false) {
    Prepare(sql, false);
    Statement->GeneratePlan = plan;
    return RunSourceRows(Root(), backwards);
  }

  // The driver table's name after the last run.
  std::string Driver() const { return Root().SourceTables.front()->TableName; }

  // Whether the plan holds the item.
  bool PlanHas(const std::string& item) const {
    for (const std::string& line : Statement->PlanText)
      if (line == item) return true;
    return false;
  }
};

// Each case with and without indexes on the join columns: a probe through
// an index and one through a scan of the target must agree.
class JoinCombinationsTest : public JoinExecutionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinCombinationsTest, EachKindOfJoinDeliversItsCombinations) {
  CreateTables(GetParam());
  Fill();
  struct TCase {
    std::string Sql;
    TRows Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT a.x, b.y FROM a, b",
       {"1,10", "1,11", "1,12", "2,10", "2,11", "2,12", "3,10", "3,11", "3,12"}},
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x", {"1,10", "1,11"}},
      {"SELECT a.x, b.y FROM a, b WHERE b.x = a.x", {"1,10", "1,11"}},
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", {"1,10", "1,11", "2,NULL", "3,NULL"}},
      {"SELECT a.x, b.y FROM b RIGHT OUTER JOIN a ON b.x = a.x", {"1,10", "1,11", "2,NULL", "3,NULL"}},
      {"SELECT b.x, a.x FROM a RIGHT OUTER JOIN b ON a.x = b.x", {"1,1", "1,1", "4,NULL"}},
      // The outer join's own restriction limits the matching rows only.
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y > 10", {"1,11", "2,NULL", "3,NULL"}},
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND a.x > 1", {"1,NULL", "2,NULL", "3,NULL"}},
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x < b.x", {"1,12", "2,12", "3,12"}},
      // A part across both tables tested on each row read from the target.
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND (b.y > 10 OR a.x = 2)",
       {"1,11", "2,NULL", "3,NULL"}},
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x AND (b.y > 10 OR a.x = 2)", {"1,11"}},
      // Three tables: the rows below an outer join's null row read null too.
      {"SELECT a.x, b.y, c.z FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y",
       {"1,10,100", "1,11,NULL", "2,NULL,NULL", "3,NULL,NULL"}},
      {"SELECT a.x, b.y, c.z FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON b.y = c.y", {"1,10,100"}},
      // An inner join below an outer join's null row matches nothing, so
      // that row goes; a cartesian join below it still gives every row.
      {"SELECT a.x, b.y, c.z FROM a LEFT OUTER JOIN b ON a.x = b.x INNER JOIN c ON b.y = c.y",
       {"1,10,100"}},
      {"SELECT a.x, b.y, c.z FROM a LEFT OUTER JOIN b ON a.x = b.x, c",
       {"1,10,100", "1,10,120", "1,11,100", "1,11,120", "2,NULL,100", "2,NULL,120", "3,NULL,100", "3,NULL,120"}},
      {"SELECT a.x, c.z FROM a, c WHERE a.x > 2", {"3,100", "3,120"}},
      // A condition across the tables that is no join comparison.
      {"SELECT a.x, b.y FROM a, b WHERE a.x = b.x OR b.y = 12", {"1,10", "1,11", "1,12", "2,12", "3,12"}},
      {"SELECT a.x, b.y FROM a, b WHERE a.x = 2 AND 1 = 0", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Indexes, JoinCombinationsTest, ::testing::Bool());

// Filtered before the join, b would lose its rows and every a row would
// come back with a null b; tested per row, only the rows without a match
// qualify.
TEST_F(JoinExecutionTest, ConditionOnAnOuterTargetIsTestedPerRow) {
  CreateTables(true);
  Fill();
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.y IS NULL", true),
            (TRows{"2,NULL", "3,NULL"}));
  EXPECT_TRUE(PlanHas(WrapPlanText(
      "will be applied to each candidate row in the result set as the result set is generated due to the b table "
      "(b) being the target of an OUTER join")));
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.y = 11"), TRows{"1,11"});
}

TEST_F(JoinExecutionTest, StepsTheDriverBackwards) {
  CreateTables(false);
  Fill();
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", false, true),
            (TRows{"3,NULL", "2,NULL", "1,10", "1,11"}));
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x WHERE a.x <> 2", false, true),
            (TRows{"1,10", "1,11"}));
}

// A join with a marker: each run probes with the value bound for it.
TEST_F(JoinExecutionTest, ParameterInAJoinTakesEachRunsValue) {
  CreateTables(true);
  Fill();
  AddRows("b", {{2, 20}});
  Prepare("SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND a.x = ?", false);
  for (const auto& [value, rows] : std::vector<std::pair<std::int32_t, TRows>>{
           {1, {"1,10", "1,11"}}, {2, {"2,20"}}, {3, {}}}) {
    SCOPED_TRACE(value);
    BindIntegerAndVerify(*Statement, Root(), value);
    EXPECT_EQ(RunSourceRows(Root()), rows);
  }
}

// The target of an equality join is read through a probe: its matching
// rows come in record order (not the join index's), deleted records are
// skipped, a null key matches a null key (two NULLs compare equal), and rows
// written between runs are found by the next run. With and without an index on the
// join column (a scan then finds the matches).
TEST_P(JoinCombinationsTest, ProbedTargetGivesTheRowsInRecordOrder) {
  CreateTables(GetParam());
  AddRows("a", {{2}, {std::nullopt}, {1}, {3}});
  AddRows("b", {{1, 13}, {2, 20}, {1, 11}, {std::nullopt, 30}, {1, 99}, {1, 12}});
  DeleteRows("b", 2, 99);
  struct TCase {
    std::string Sql;
    TRows Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x",
       {"2,20", "NULL,30", "1,13", "1,11", "1,12", "3,NULL"}},
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x NOJOINOPTIMIZE", {"2,20", "NULL,30", "1,13", "1,11", "1,12"}},
      // The target's own part of the condition narrows the probe's rows.
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y < 13",
       {"2,NULL", "NULL,NULL", "1,11", "1,12", "3,NULL"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Run(c.Sql), c.Rows);
    EXPECT_NE(Root().SourceTables[1]->Probe, nullptr);
  }

  Prepare("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", false);
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"2,20", "NULL,30", "1,13", "1,11", "1,12", "3,NULL"}));
  AddRows("b", {{3, 31}, {2, 21}});
  DeleteRows("b", 2, 11);
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"2,20", "2,21", "NULL,30", "1,13", "1,12", "3,31"}));
}

// The probe remembers which target records each join value selects, for as
// long as the target's data stay as they were: another program's rows, for
// a value that matched nothing and for one that matched, are found by the
// next run of the same statement.
TEST_F(JoinExecutionTest, ProbedTargetChangedByAnotherProgramIsReadAfresh) {
  CreateTables(true);
  AddRows("a", {{1}, {2}, {1}, {2}, {3}});
  AddRows("b", {{1, 10}, {2, 20}});
  Prepare("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", false);
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"1,10", "2,20", "1,10", "2,20", "3,NULL"}));

  const TTarnSqlOutcome other =
      RunTarnSql({Db.Folder.Path().string()}, "INSERT INTO b VALUES (3, 30);\nINSERT INTO b VALUES (1, 11);\n");
  ASSERT_EQ(other.ExitCode, 0) << other.Errors;
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"1,10", "1,11", "2,20", "1,10", "1,11", "2,20", "3,30"}));
}

// The customer list's joins: left outer joins to lookup tables on their key
// columns, each probe a key search. The rows are the joins' filters' rows:
// a key's matches in the target's record order (a record written into the
// slot of a deleted one comes in the slot's place, not last as in the
// index), a missing or null key a null row. The plan rates each join's
// filter with its estimate: the key length times the keys the first row's
// value finds, and four tenths of that again for reading the index.
TEST_F(JoinExecutionTest, LookupJoinsProbedByKeyKeepTheRowsAndThePlanOfTheirFilters) {
  Db.CreateTable("cust", {MakeField(0, "id", dt::Integer, 0, 0), MakeField(0, "city", dt::String, 8, 0),
                          MakeField(0, "zip", dt::Integer, 0, 0)});
  Db.CreateTable("city", {MakeField(0, "cityid", dt::String, 8, 0), MakeField(0, "name", dt::String, 10, 0)},
                 {MakeIndex("ByCityID", {1}, false)});
  Db.CreateTable("zip", {MakeField(0, "zipid", dt::Integer, 0, 0), MakeField(0, "code", dt::Integer, 0, 0)},
                 {MakeIndex("ByZipID", {1}, true)});
  const auto city = [&](const char* id, const char* name) {
    Db.AppendRow("city", {{"cityid", TextBytes(id)}, {"name", TextBytes(name)}});
  };
  city("Y1", "One");
  city("Y2", "Two");
  city("Y1", "Uno");
  city("Y3", "Three");
  {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("city");
    cursor.Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    ASSERT_EQ(cursor.GetRecordNumber(), 2);
    cursor.DeleteRecord(record.data());
  }
  city("Y1", "Eins");  // takes slot 2
  AddRows("zip", {{1, 111}, {2, 222}});
  for (const auto& [id, cityID, zip] : std::vector<std::tuple<std::int32_t, const char*, std::optional<std::int32_t>>>{
           {1, "Y1", 2}, {2, "Y9", 1}, {3, nullptr, std::nullopt}, {4, "Y3", 3}, {5, "Y2", 1}}) {
    std::vector<std::pair<std::string, TByteBuffer>> values{{"id", ValueBytes(id)}};
    if (cityID != nullptr) values.emplace_back("city", TextBytes(cityID));
    if (zip) values.emplace_back("zip", ValueBytes(*zip));
    Db.AppendRow("cust", values);
  }

  EXPECT_EQ(Run("SELECT cust.id, city.name, zip.code FROM cust LEFT OUTER JOIN city ON (cust.city = city.cityid) "
                "LEFT OUTER JOIN zip ON (cust.zip = zip.zipid) JOINOPTIMIZECOSTS",
                true),
            (TRows{"1,One,222", "1,Eins,222", "1,Uno,222", "2,NULL,111", "3,NULL,NULL", "4,Three,NULL",
                   "5,NULL,111"}));
  EXPECT_NE(Root().SourceTables[1]->Probe, nullptr);
  EXPECT_NE(Root().SourceTables[2]->Probe, nullptr);
  // ByCityID: null flag, 9 bytes of text, the RecordID; three keys of Y1.
  // ByZipID: null flag and 4 bytes, unique; one key of 2.
  for (const char* line : {"is OPTIMIZED and is estimated to cost 58 bytes per candidate row",
                           "is OPTIMIZED and is estimated to cost 7 bytes per candidate row",
                           "cust.city = city.cityid", "cust.zip = zip.zipid"}) {
    EXPECT_TRUE(PlanHas(line)) << line;
  }
}

// Source rows that repeat the values of earlier ones get the records found
// for those: two columns together (one of them text, one of them null), and
// a float column of whole values matched against integers.
TEST_F(JoinExecutionTest, RepeatedSourceValuesFindTheRecordsOfTheirValues) {
  Db.CreateTable("o", {MakeField(0, "p", dt::Integer, 0, 0), MakeField(0, "q", dt::String, 6, 0),
                       MakeField(0, "f", dt::Float, 0, 0)});
  Db.CreateTable("t", {MakeField(0, "p", dt::Integer, 0, 0), MakeField(0, "q", dt::String, 6, 0),
                       MakeField(0, "n", dt::Integer, 0, 0)},
                 {MakeIndex("ByP", {1}, false)});
  struct TSourceRow {
    std::optional<std::int32_t> P;
    const char* Q;
    std::optional<double> F;
  };
  for (const TSourceRow& row : std::vector<TSourceRow>{
           {1, "a", 1.0}, {1, "b", 2.0}, {1, "a", 1.0}, {2, "a", 2.0}, {std::nullopt, "a", std::nullopt}, {1, nullptr, 1.0}}) {
    std::vector<std::pair<std::string, TByteBuffer>> values;
    if (row.P) values.emplace_back("p", ValueBytes(*row.P));
    if (row.Q != nullptr) values.emplace_back("q", TextBytes(row.Q));
    if (row.F) values.emplace_back("f", ValueBytes(*row.F));
    Db.AppendRow("o", values);
  }
  for (const auto& [p, q, n] : std::vector<std::tuple<std::int32_t, const char*, std::int32_t>>{
           {1, "a", 10}, {1, "b", 11}, {2, "a", 12}, {1, "a", 13}}) {
    Db.AppendRow("t", {{"p", ValueBytes(p)}, {"q", TextBytes(q)}, {"n", ValueBytes(n)}});
  }
  EXPECT_EQ(Run("SELECT o.p, o.q, t.n FROM o LEFT OUTER JOIN t ON (o.p = t.p AND o.q = t.q) NOJOINOPTIMIZE"),
            (TRows{"1,a,10", "1,a,13", "1,b,11", "1,a,10", "1,a,13", "2,a,12", "NULL,a,NULL", "1,NULL,NULL"}));
  EXPECT_NE(Root().SourceTables[1]->Probe, nullptr);
  EXPECT_EQ(Run("SELECT o.p, t.n FROM o LEFT OUTER JOIN t ON (o.f = t.p) NOJOINOPTIMIZE"),
            (TRows{"1,10", "1,11", "1,13", "1,12", "1,10", "1,11", "1,13", "2,12", "NULL,NULL", "1,10", "1,11",
                   "1,13"}));
  EXPECT_NE(Root().SourceTables[1]->Probe, nullptr);
}

// A float source value probes an integer index with the comparison
// restated in the index's type: a fraction finds no key for = and the
// keys on its side of it for an ordering (p > 2.25 starts at 3), a whole
// value finds its own key, and fractions that one integer would stand for
// (2.25 and 2.75) keep records of their own.
TEST_F(JoinExecutionTest, ProbesWithValuesOfAnotherTypeFindTheRecordsOfThoseValues) {
  Db.CreateTable("o", {MakeField(0, "id", dt::Integer, 0, 0), MakeField(0, "f", dt::Float, 0, 0)});
  Db.CreateTable("t", {MakeField(0, "p", dt::Integer, 0, 0)}, {MakeIndex("ByP", {1}, false)});
  std::int32_t id = 0;
  for (const double f : {2.25, 2.75, 2.0, 2.25, 3.0}) {
    Db.AppendRow("o", {{"id", ValueBytes(++id)}, {"f", ValueBytes(f)}});
  }
  AddRows("t", {{1}, {2}, {3}});
  // o.id: 1 is 2.25, 2 is 2.75, 3 is 2.0, 4 is 2.25 again, 5 is 3.0.
  EXPECT_EQ(Run("SELECT o.id, t.p FROM o LEFT OUTER JOIN t ON (o.f = t.p) NOJOINOPTIMIZE", true),
            (TRows{"1,NULL", "2,NULL", "3,2", "4,NULL", "5,3"}));
  EXPECT_NE(Root().SourceTables[1]->Probe, nullptr);
  EXPECT_TRUE(PlanHas("is OPTIMIZED"));
  EXPECT_EQ(Run("SELECT o.id, t.p FROM o LEFT OUTER JOIN t ON (o.f < t.p) NOJOINOPTIMIZE", true),
            (TRows{"1,3", "2,3", "3,3", "4,3", "5,NULL"}));
  EXPECT_TRUE(PlanHas("is OPTIMIZED"));
  EXPECT_EQ(Run("SELECT o.id, t.p FROM o LEFT OUTER JOIN t ON (o.f >= t.p) NOJOINOPTIMIZE"),
            (TRows{"1,1", "1,2", "2,1", "2,2", "3,1", "3,2", "4,1", "4,2", "5,1", "5,2", "5,3"}));
  EXPECT_EQ(Run("SELECT o.id, t.p FROM o LEFT OUTER JOIN t ON (o.f <> t.p) NOJOINOPTIMIZE"),
            (TRows{"1,1", "1,2", "1,3", "2,1", "2,2", "2,3", "3,1", "3,3", "4,1", "4,2", "4,3", "5,1", "5,2"}));
}

// Rows written to the target while a run is under way are found for the
// source rows after them, also for a value the run has probed before.
TEST_F(JoinExecutionTest, ProbedTargetChangedDuringARunIsReadAfresh) {
  CreateTables(true);
  AddRows("a", {{1}, {2}, {1}, {3}});
  AddRows("b", {{1, 10}});
  Prepare("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", false);
  const TRows rows = RunSourceRows(Root(), false, [this](std::size_t taken) {
    if (taken == 2) AddRows("b", {{3, 30}, {1, 11}});
  });
  EXPECT_EQ(rows, (TRows{"1,10", "2,NULL", "1,10", "1,11", "3,30"}));
}

// A target whose index spans many pages, probed at keys in no order: the
// pages the searches read are kept between probes, and every change to
// the target (rows this process appends during a run, splitting pages all
// over the index; rows another process deletes between runs) is seen by
// the probes after it.
TEST_F(JoinExecutionTest, ProbesThroughAManyPageIndexSeeEveryChangeOfIt) {
  CreateTables(true);
  constexpr std::int32_t kRows = 3000;
  std::vector<std::vector<std::optional<std::int32_t>>> driver, even, odd;
  for (std::int32_t i = 0; i < kRows; ++i) driver.push_back({i * 7919 % kRows});
  for (std::int32_t x = 0; x < kRows; ++x) (x % 2 == 0 ? even : odd).push_back({x, x * 10});
  AddRows("a", driver);
  AddRows("b", even);
  // The rows a model of the join gives: the y of x where has(x, i) holds
  // for the i-th driver row, else a null row.
  const auto expected = [&](const std::function<bool(std::int32_t, std::int32_t)>& has) {
    TRows rows;
    for (std::int32_t i = 0; i < kRows; ++i) {
      const std::int32_t x = *driver[static_cast<std::size_t>(i)][0];
      rows.push_back(std::to_string(x) + "," + (has(x, i) ? std::to_string(x * 10) : "NULL"));
    }
    return rows;
  };
  Prepare("SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x NOJOINOPTIMIZE", false);
  const TRows during = RunSourceRows(Root(), false, [this, &odd](std::size_t taken) {
    if (taken == kRows / 2) AddRows("b", odd);
  });
  ASSERT_NE(Root().SourceTables[1]->Probe, nullptr);
  EXPECT_EQ(during, expected([](std::int32_t x, std::int32_t i) { return x % 2 == 0 || i >= kRows / 2; }));

  const TTarnSqlOutcome other = RunTarnSql({Db.Folder.Path().string()}, "DELETE FROM b WHERE x < 1000;\n");
  ASSERT_EQ(other.ExitCode, 0) << other.Errors;
  EXPECT_EQ(RunSourceRows(Root()), expected([](std::int32_t x, std::int32_t) { return x >= 1000; }));
}

// A filter the WHERE put on the target before the joins narrows the rows
// navigation steps: the join's filter then runs over that filter's rows
// and no probe reads the target.
TEST_F(JoinExecutionTest, TargetWithAFilterOfItsOwnIsNotProbed) {
  CreateTables(true);
  Fill();
  AddRows("b", {{1, 9}});
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x WHERE b.y > 9 NOJOINOPTIMIZE"),
            (TRows{"1,10", "1,11"}));
  EXPECT_EQ(Root().SourceTables[1]->Probe, nullptr);
  EXPECT_EQ(Root().SourceTables[1]->Cursor->GetFilterCount(), 2u);
}

// Text keys: "=" tells letter case apart whether the target's index on the
// join column ignores case, heeds it, or is missing; UPPER on both sides
// matches every case; a null text matches the null one. The matches come in
// the target's record order.
TEST_F(JoinExecutionTest, ProbedTextKeysHeedLetterCase) {
  struct TIndexCase {
    const char* Name;
    std::optional<bool> CaseInsensitive;
  };
  for (const TIndexCase& index : {TIndexCase{"no index", std::nullopt}, TIndexCase{"case index", false},
                                  TIndexCase{"no-case index", true}}) {
    SCOPED_TRACE(index.Name);
    std::vector<TIndexDescriptor> indexes;
    if (index.CaseInsensitive) {
      indexes.push_back(MakeIndex("ByS", {1}, false));
      indexes.back().CaseInsensitive = *index.CaseInsensitive;
    }
    const std::string p = std::string("p") + std::to_string(index.CaseInsensitive ? *index.CaseInsensitive + 1 : 0);
    const std::string q = "q" + p.substr(1);
    Db.CreateTable(p, {MakeField(0, "s", dt::String, 10, 0)});
    Db.CreateTable(q, {MakeField(0, "s", dt::String, 10, 0), MakeField(0, "n", dt::Integer, 0, 0)}, indexes);
    for (const char* text : {"abc", "ABC", "xyz"}) Db.AppendRow(p, {{"s", TextBytes(text)}});
    Db.AppendRow(p, {});
    const std::vector<std::pair<const char*, std::int32_t>> rows{{"ABC", 1}, {"abc", 2}, {"Abc", 3}};
    for (const auto& [text, n] : rows) Db.AppendRow(q, {{"s", TextBytes(text)}, {"n", ValueBytes(n)}});
    Db.AppendRow(q, {{"n", ValueBytes(std::int32_t{4})}});

    EXPECT_EQ(Run("SELECT " + p + ".s, " + q + ".n FROM " + p + " LEFT OUTER JOIN " + q + " ON " + p + ".s = " + q +
                  ".s"),
              (TRows{"abc,2", "ABC,1", "xyz,NULL", "NULL,4"}));
    EXPECT_EQ(Run("SELECT " + p + ".s, " + q + ".n FROM " + p + " LEFT OUTER JOIN " + q + " ON UPPER(" + p +
                  ".s) = UPPER(" + q + ".s)"),
              (TRows{"abc,1", "abc,2", "abc,3", "ABC,1", "ABC,2", "ABC,3", "xyz,NULL", "NULL,4"}));
  }
}

// A 1,000-row table inner-joined to a 10-row table: the small one drives,
// and the order stays for the next run.
TEST_F(JoinExecutionTest, SmallTableBecomesTheDriver) {
  CreateBigAndSmall();

  Prepare("SELECT big.id, small.k FROM big INNER JOIN small ON big.k = small.k", false);
  Statement->GeneratePlan = true;
  EXPECT_EQ(RunSourceRows(Root()).size(), 100u);
  EXPECT_EQ(Driver(), "small");
  EXPECT_TRUE(PlanHas("Optimized Join Ordering"));
  EXPECT_TRUE(PlanHas(WrapPlanText("Optimizer will attempt to re-order the joins to a more optimal order")));

  Statement->PlanText.clear();
  const TRows again = RunSourceRows(Root());
  EXPECT_EQ(again.size(), 100u);
  EXPECT_EQ(again.front(), "3,3");
  EXPECT_EQ(Driver(), "small");
  EXPECT_FALSE(PlanHas("Optimized Join Ordering"));
  EXPECT_TRUE(PlanHas("The joins are already in optimal order and cannot be optimized any further"));

  Prepare("SELECT big.id, small.k FROM big INNER JOIN small ON big.k = small.k NOJOINOPTIMIZE", false);
  Statement->GeneratePlan = true;
  EXPECT_EQ(RunSourceRows(Root()).size(), 100u);
  EXPECT_EQ(Driver(), "big");
  EXPECT_TRUE(PlanHas(WrapPlanText(
      "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause")));
}

// The whole plan of a join query after its tables: the WHERE heading,
// the join ordering, a table's filter, the scan condition, the join
// execution and, at the first row, the join's filter.
TEST_F(JoinExecutionTest, PlanDescribesTheJoinsAndTheirFilters) {
  CreateTables(true);
  Fill();
  EXPECT_EQ(Run("SELECT a.x, b.y, c.z FROM a LEFT OUTER JOIN b ON a.x = b.x, c "
                "WHERE c.z > 100 AND (a.x = 1 OR b.y = c.y)",
                true),
            (TRows{"1,10,120", "1,11,120"}));
  std::vector<std::string> expected{
      "Tables Involved", "---------------", "", "a (a) table opened shared, has 3 rows",
      "b (b) table opened shared, has 3 rows", "c (c) table opened shared, has 2 rows", "",
      "WHERE Clause Execution", "----------------------", "",
      "Join Ordering", "-------------", "",
      WrapPlanText("The driver table is the a table (a)\r\n\r\nThe a table (a) is joined to the b table (b) with "
                   "the LEFT OUTER JOIN expression:\r\n\r\na.x = b.x\r\n\r\nThe b table (b) is joined to the c "
                   "table (c) with a CARTESIAN JOIN"),
      "", "Optimizer will attempt to re-order the joins to a more optimal order",
      WrapPlanText("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave "
                   "the joins in their declared order"),
      "", "The joins are already in optimal order and cannot be optimized any further", "",
      "The expression:", "", "c.z > 100", "",
      WrapPlanText("is UN-OPTIMIZED, covers 2 rows or index keys, costs 80 bytes, and will be applied to the c "
                   "table (c) before any joins"),
      "", "Scan Expression Execution", "-------------------------", "",
      "The expression:", "", "a.x = 1 OR b.y = c.y", "",
      WrapPlanText("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result "
                   "set is generated"),
      "", "Join Execution", "--------------", "",
      "Costs ARE NOT being taken into account when executing this join",
      WrapPlanText("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                   "consider costs when optimizing this join"),
      "", "The expression:", "", "a.x = b.x", "", "is OPTIMIZED", ""};
  EXPECT_EQ(Statement->PlanText, expected);
}

// With JOINOPTIMIZECOSTS the join filter reports its cost per row; a
// per-row condition of the target is reported once as it is first used,
// and keeps the joins in their order.
TEST_F(JoinExecutionTest, PlanReportsJoinCostsAndPerRowConditions) {
  CreateTables(true);
  Fill();
  Run("SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x AND (b.y > 10 OR a.x = 2) JOINOPTIMIZECOSTS", true);
  const std::vector<std::string>& plan = Statement->PlanText;
  const std::vector<std::string> tail{"Join Execution",
                                      "--------------",
                                      "",
                                      "Costs ARE being taken into account when executing this join",
                                      WrapPlanText("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL "
                                                   "statement to force the optimizer to stop considering costs "
                                                   "when optimizing this join"),
                                      "",
                                      "The expression:",
                                      "",
                                      "a.x = b.x",
                                      "",
                                      "is OPTIMIZED and is estimated to cost 25 bytes per candidate row",
                                      "",
                                      "The expression:",
                                      "",
                                      "b.y > 10 OR a.x = 2",
                                      "",
                                      "is UN-OPTIMIZED",
                                      ""};
  ASSERT_GE(plan.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(plan.end() - static_cast<std::ptrdiff_t>(tail.size()), plan.end()), tail);
  EXPECT_TRUE(PlanHas("The joins are already in optimal order and cannot be optimized any further"));
}

// In a join query an unserved condition is a filter before the joins,
// unless the filters already placed are estimated to read fewer bytes than
// its scan: then it is tested on each row instead.
TEST_F(JoinExecutionTest, UnservedConditionsAreFilteredUnlessAScanCostsMore) {
  CreateTables(true);
  Fill();
  AddRows("b", {{5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 6}});
  EXPECT_EQ(Run("SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND a.x + 0 = 1 AND b.y + 0 > 10", true),
            TRows{"1,11"});
  EXPECT_TRUE(PlanHas(WrapPlanText("is UN-OPTIMIZED, covers 3 rows or index keys, costs 96 bytes, and will be "
                                   "applied to the a table (a) before any joins")));
  EXPECT_TRUE(PlanHas(WrapPlanText("is UN-OPTIMIZED and will be applied to each candidate row in the b table (b) "
                                   "as the result set is generated")));
  EXPECT_EQ(Root().SourceTables[1]->Cursor->GetFilterCount(), 1u);
  EXPECT_TRUE(Root().HasRowConditions);
}

// Driven by small, the join would probe big without an index: the order
// is tried, found worse served and put back.
TEST_F(JoinExecutionTest, AnOrderThatLosesAnIndexIsUndone) {
  CreateBigAndSmall(false);
  Prepare("SELECT big.id, small.k FROM big INNER JOIN small ON big.k = small.k", false);
  Statement->GeneratePlan = true;
  const TRows rows = RunSourceRows(Root());
  EXPECT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front(), "3,3");
  EXPECT_EQ(Driver(), "big");
  EXPECT_EQ(Root().SourceTables[1]->TableName, "small");
  EXPECT_EQ(Root().JoinOrder.size(), 1u);
  EXPECT_FALSE(PlanHas("Optimized Join Ordering"));
  EXPECT_TRUE(PlanHas("The joins are already in optimal order and cannot be optimized any further"));
}

// A data change works on its first table, which must keep driving the
// joins however small the other table is.
TEST_F(JoinExecutionTest, DataChangesKeepTheirTableAsDriver) {
  CreateBigAndSmall();
  Prepare("DELETE FROM big, small WHERE big.k = small.k");
  Statement->GeneratePlan = true;
  EXPECT_EQ(RunSourceRows(Root()).size(), 100u);
  EXPECT_EQ(Driver(), "big");
  EXPECT_TRUE(PlanHas("The joins are already in optimal order and cannot be optimized any further"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

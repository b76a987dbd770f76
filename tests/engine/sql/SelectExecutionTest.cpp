// SELECT statements executed end to end: the plan of a canned and of a live
// result, plain, DISTINCT, computed and @@IDENTITY rows, TOP n and the
// statement's maximum row count in the result's final order, a live result
// that copies nothing, and a run stopped through the progress callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/sql/SelectRunFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds small tables, prepares a SELECT on them, runs it and compares either the plan text or the
// rows, written as comma-separated values with \N for null. Statement and Result come from the
// fixture and carry over between calls, so a test can run one prepared statement several times.
// Limits and callbacks are set between Prepare and the run. Where a test lets go of Statement it
// also clears Result, which points to a cursor of that statement.
const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

// Puts CR LF between the lines and none after the last. An empty entry makes a blank line, so
// {"a", "", "b"} gives a, CR LF, CR LF, b, and a final empty entry leaves the text ending in CR
// LF.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
  return text;
}

class SelectExecutionTest : public TSelectRunFixture {
 protected:
  // The plan of the prepared statement's run, the tick counter standing
  // still.
  std::string PlanOfRun() {
    // Start and end read the same tick, so the elapsed time is 0 and the "in 0 seconds" line can
    // be compared exactly.
    Statement->SetTickSource([] { return 5000u; });
    return Statement->Execute({}, true).PlanText;
  }

  // items: ItemID Integer (indexed by "ByID"), Name String(20), Price Float.
  void CreateItems() {
    // The rows go in as IDs 4, 2, 5, 1, 3, which is neither ID order nor name order. A result in
    // table order can therefore be told from one sorted by either column; tests below rely on
    // this.
    Db.CreateTable("items",
                   {MakeField(0, "ItemID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                    MakeField(0, "Price", dt::Float, 0, 0)},
                   {MakeIndex("ByID", {1}, false)});
    const std::vector<std::pair<std::int32_t, std::string>> items{{4, "pen"}, {2, "ink"}, {5, "cap"}, {1, "nib"},
                                                                  {3, "pad"}};
    // The price is 1.5 times the ID, so pen costs 6 and cap 7.5. Expected values in other tests
    // are worked out from this.
    for (const auto& [id, name] : items)
      Db.AppendRow("items", {{"ItemID", ValueBytes(id)}, {"Name", TextBytes(name)}, {"Price", ValueBytes(id * 1.5)}});
  }
};

TEST_F(SelectExecutionTest, PlanOfAOneTableSelectCannedAndLive) {
  CreateNumbers("t", {1, 2, 3});
  // The lines before the part that differs between a canned and a live run. The row count in the
  // tables section depends on the three numbers put in above.
  const std::vector<std::string> head{kEquals, "SQL statement (Executed with 4.24 Build 1)", kEquals, "",
                                      "SELECT * FROM t", "", "Tables Involved", "---------------", "",
                                      "t (t) table opened shared, has 3 rows", "", "Result Set Generation",
                                      "---------------------", ""};
  const std::vector<std::string> foot{kEquals, ">>>>> 3 rows affected in 0 seconds", kEquals};
  // Sets the given middle lines between the shared head and foot, so that the whole plan is
  // compared and an extra or absent line fails.
  auto plan = [&](const std::vector<std::string>& middle) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.insert(lines.end(), foot.begin(), foot.end());
    return JoinLines(lines);
  };
  Prepare("SELECT * FROM t");
  EXPECT_EQ(PlanOfRun(), plan({"Result set will be canned", "", "Result set will consist of one or more rows", ""}));
  Prepare("SELECT * FROM t", true);
  // Asserted first, because a statement that fell back to a canned result would make the plan
  // comparison below fail for a less obvious reason.
  ASSERT_TRUE(Statement->RootQuery->ResultIsLive);
  // The live plan has one more sentence than the canned one: with no ORDER BY it names the table's
  // primary index as the source of the order.
  EXPECT_EQ(PlanOfRun(), plan({"Result set will be live", "", "Result set will consist of one or more rows", "",
                               "Result set will be ordered by the primary index for the table t", ""}));
}

TEST_F(SelectExecutionTest, PlanOfAUnionHeadsItsMemberAndTellsTheMerge) {
  // Table b repeats the 2 of table a, so the distinct merge of three source rows leaves 1 and 2.
  // That is why the plan ends with 2 rows affected.
  CreateNumbers("a", {1, 2});
  CreateNumbers("b", {2});
  Prepare("SELECT n FROM a UNION SELECT n FROM b");
  const std::string plan = PlanOfRun();
  // The second SELECT is reported first, under its own UNION heading, and the first SELECT follows
  // after the closing dashes. The member may be live although the merged result is canned. The
  // merge sentence holds a CR LF of its own inside one entry, since the plan wraps it there.
  EXPECT_EQ(plan, JoinLines({kEquals,
                             "SQL statement (Executed with 4.24 Build 1)",
                             kEquals,
                             "",
                             "SELECT n FROM a UNION SELECT n FROM b",
                             "",
                             kDashes,
                             "UNION query",
                             kDashes,
                             "",
                             "SELECT n FROM b",
                             "",
                             "Tables Involved",
                             "---------------",
                             "",
                             "b (b) table opened shared, has 1 rows",
                             "",
                             "Result Set Generation",
                             "---------------------",
                             "",
                             "Result set will be live",
                             "",
                             "Result set will consist of one or more rows",
                             "",
                             "Result set will be in physical record order for the table b",
                             "",
                             kDashes,
                             "",
                             "Tables Involved",
                             "---------------",
                             "",
                             "a (a) table opened shared, has 2 rows",
                             "",
                             "Result Set Generation",
                             "---------------------",
                             "",
                             "Result set will be canned",
                             "",
                             "Result set will consist of one or more rows",
                             "",
                             "Result set will be merged with another result set by the UNION, INTERSECT, or \r\n"
                             "EXCEPT operations, and any distinct merging will use a temporary index",
                             "",
                             kEquals,
                             ">>>>> 2 rows affected in 0 seconds",
                             kEquals}));
}

TEST_F(SelectExecutionTest, PlanOfOrderingGroupingAndDistinctResults) {
  CreateItems();
  struct TCase {
    std::string Sql;
    std::vector<std::string> Lines;
  };
  // Each case lists just the lines that follow the "canned" sentence. One NOCASE column makes the
  // sentence speak of a case-insensitive index for the whole ordering. ORDER BY 2 is reported by
  // the column's generated name, Sum Of Price, and a single grouped row gets no ordering sentence.
  const std::vector<TCase> cases{
      {"SELECT DISTINCT Name FROM items",
       {"Result set will consist of one or more distinct rows", "",
        "Duplicate result set rows will be removed using a temporary index on all of the \r\nresult set columns",
        ""}},
      {"SELECT Name, Price FROM items ORDER BY Price DESC, Name NOCASE",
       {"Result set will consist of one or more rows", "",
        "Result set will be ordered by the following column(s) using a case-insensitive \r\ntemporary index:", "",
        "Price DESC", "Name ASC", ""}},
      {"SELECT COUNT(*) FROM items", {"Result set will consist of one grouped row", ""}},
      {"SELECT Name, SUM(Price) FROM items GROUP BY Name",
       {"Result set will consist of one or more grouped rows", "",
        "Result set will be grouped by the following column(s) using a temporary index:", "", "Name", "",
        "Result set will be ordered by the temporary index created for the grouping", ""}},
      {"SELECT Name, SUM(Price) FROM items GROUP BY Name HAVING SUM(Price) > 3 ORDER BY 2 DESC",
       {"Result set will consist of one or more grouped rows", "",
        "Result set will be grouped by the following column(s) using a temporary index:", "", "Name", "",
        // The condition as bound: its aggregate reads the result column.
        "The expression:", "", "Sum Of Price > 3", "",
        "will be applied to each grouped row in the result set after the result set is \r\ngenerated", "",
        "Result set will be ordered by the following column(s) using a case-sensitive \r\ntemporary index:", "",
        "Sum Of Price DESC", ""}},
      {"SELECT ItemID FROM items ORDER BY ItemID TOP 2",
       {"Result set will consist of one or more rows", "",
        "Result set will be ordered by the secondary index ByID for the table items", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    Prepare(c.Sql);
    const std::string plan = PlanOfRun();
    // Joined by hand, the pieces read as one list: each ends in an empty entry, so the added CR LF
    // completes a blank line. Ending on the row of equals signs ties the match to the end of the
    // section, so further sentences there would fail. Statement text, tables and row count are
    // left out of the match.
    const std::string expected = JoinLines({"Result Set Generation", "---------------------", "",
                                            "Result set will be canned", ""}) +
                                 "\r\n" + JoinLines(c.Lines) + "\r\n" + kEquals;
    EXPECT_NE(plan.find(expected), std::string::npos) << plan;
  }
}

TEST_F(SelectExecutionTest, PlainRowsCarryTheirColumnsInTableOrder) {
  CreateItems();
  Db.CreateTable("notes", {MakeField(0, "k", dt::Integer, 0, 0), MakeField(0, "Memo", dt::Blob, 0, 0, st::Memo)});
  Db.AppendRow("notes", {{"k", ValueBytes<std::int32_t>(1)}, {"Memo", BlobBytes("first\nnote")}});
  // Memo is left out of this row, which makes it null; the case below expects it as \N.
  Db.AppendRow("notes", {{"k", ValueBytes<std::int32_t>(2)}});
  struct TCase {
    std::string Sql;
    std::vector<std::string> Rows;
  };
  // Rows come in the order they were appended, hence ID 2 before ID 1 in the computed case. For ID
  // 2 the price is 3, giving 2 * 10 = 20, INK and 3 + 2 = 5; for ID 1 it gives 10, NIB and 1.5 + 1
  // = 2.5. A line break inside a memo is shown as a backslash and n.
  const std::vector<TCase> cases{
      {"SELECT Name, ItemID FROM items", {"pen,4", "ink,2", "cap,5", "nib,1", "pad,3"}},
      {"SELECT * FROM items WHERE ItemID > 3", {"4,pen,6", "5,cap,7.5"}},
      // Computed columns, and one that is null where its operand is.
      {"SELECT ItemID * 10 AS Tens, UPPER(Name), Price + ItemID FROM items WHERE ItemID < 3",
       {"20,INK,5", "10,NIB,2.5"}},
      // A BLOB column is copied whole; a null one stays null.
      {"SELECT k, Memo FROM notes", {"1,first\\nnote", "2,\\N"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
    // Rows leaves its statement in place, so the count of the same run can still be read here.
    EXPECT_EQ(Statement->RowsAffected, static_cast<std::int32_t>(c.Rows.size()));
  }
}

TEST_F(SelectExecutionTest, RowsOfJoinedTables) {
  CreateNumbers("a", {1, 2, 3});
  // The 3 stands twice so that a join must return one row for each match and DISTINCT has
  // something to remove.
  CreateNumbers("b", {2, 3, 3});
  struct TCase {
    std::string Sql;
    std::vector<std::string> Rows;
  };
  // For a.n < b.n, 1 pairs with 2, 3, 3 and 2 with 3, 3, giving 12, 13, 13, 23, 23. In the last
  // case the pairs sorted by b.n descending, then a.n, start 3,1 3,1 3,2 3,2, and TOP 3 cuts off
  // the second 3,2.
  const std::vector<TCase> cases{
      {"SELECT a.n, b.n FROM a, b WHERE a.n = b.n", {"2,2", "3,3", "3,3"}},
      {"SELECT DISTINCT a.n FROM a, b WHERE a.n = b.n", {"2", "3"}},
      {"SELECT a.n, b.n FROM a LEFT OUTER JOIN b ON a.n = b.n", {"1,\\N", "2,2", "3,3", "3,3"}},
      {"SELECT a.n * 10 + b.n AS ab FROM a, b WHERE a.n < b.n", {"12", "13", "13", "23", "23"}},
      {"SELECT b.n, a.n FROM a, b WHERE a.n <> b.n ORDER BY 1 DESC, 2 TOP 3", {"3,1", "3,1", "3,2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    std::vector<std::string> rows = Rows(c.Sql);
    // Without ORDER BY the statement promises no row order, so both sides are compared sorted.
    // With ORDER BY the rows stay as they came, or a wrong order would go unnoticed.
    if (!Statement->RootQuery->HasOrderBy) rows = Sorted(rows);
    EXPECT_EQ(rows, c.Rows);
  }
}

TEST_F(SelectExecutionTest, ACannedRowKeepsItsSourceRecordID) {
  CreateNumbers("t", {7, 8, 9});
  // Gaps in the source's numbering show in the result.
  TDataCursor source(*Db.Directory);
  // A separate cursor removes the first row, 7, before the SELECT is prepared. The rows 8 and 9
  // keep their record IDs 2 and 3.
  source.SetTableName("t");
  source.Open();
  std::vector<std::uint8_t> record(source.GetRecordSize());
  source.SetToBegin();
  // Reads the first record into the buffer that DeleteRecord is then given, so the row must be
  // read successfully before the deletion.
  ASSERT_EQ(source.GetNextRecord(record.data()), ReadOK);
  source.DeleteRecord(record.data());
  source.Close();
  Prepare("SELECT n FROM t");
  Execute();
  std::vector<std::int32_t> ids;
  // Goes back to the start, so the loop does not depend on where Execute left the cursor. The ID
  // is read as a little-endian 32-bit integer at byte 5 of the record. A result that numbered its
  // own rows would give 1 and 2 instead of 2 and 3.
  Result->SetToBegin();
  while (Result->GetNextRecord(record.data()) == ReadOK) ids.push_back(ReadI32LE(record.data() + 5));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3}));
}

TEST_F(SelectExecutionTest, DistinctDropsRepeatedRows) {
  Db.CreateTable("pairs", {MakeField(0, "a", dt::Integer, 0, 0), MakeField(0, "b", dt::String, 5, 0)});
  // Six rows with three different pairs. Neither column is unique alone, so the first query below
  // must compare both columns: 1,x and 1,y both stay.
  for (const auto& [a, b] : std::vector<std::pair<std::int32_t, std::string>>{
           {1, "x"}, {1, "y"}, {1, "x"}, {2, "x"}, {1, "y"}, {2, "x"}})
    Db.AppendRow("pairs", {{"a", ValueBytes(a)}, {"b", TextBytes(b)}});
  EXPECT_EQ(Rows("SELECT DISTINCT a, b FROM pairs"), (std::vector<std::string>{"1,x", "1,y", "2,x"}));
  EXPECT_EQ(Rows("SELECT DISTINCT b FROM pairs"), (std::vector<std::string>{"x", "y"}));
  // The WHERE leaves two equal rows, 1 and 1, which DISTINCT brings down to one.
  EXPECT_EQ(Rows("SELECT DISTINCT a FROM pairs WHERE b = 'y'"), (std::vector<std::string>{"1"}));
  // A second run starts from an empty result.
  EXPECT_EQ(Execute(), (std::vector<std::string>{"1"}));
}

// The first run fills the table made at preparation as it is; each later
// run starts again from an empty one.
TEST_F(SelectExecutionTest, EveryRunOfACannedResultStartsFromAnEmptyTable) {
  CreateItems();
  Prepare("SELECT Name FROM items WHERE ItemID > 2 ORDER BY Name");
  // IDs 4, 5 and 3 pass the condition as pen, cap and pad, which the ORDER BY then sorts.
  const std::vector<std::string> expected{"cap", "pad", "pen"};
  EXPECT_EQ(Execute(), expected);
  EXPECT_EQ(Execute(), expected);
  // Counted in the table as well: rows left from the first run would make it 6.
  EXPECT_EQ(Result->GetRecordCount(), 3);
  // The new row is added after preparation and must still be found, which shows that a run reads
  // the source again. ID 6 passes the condition and box sorts before cap.
  Db.AppendRow("items", {{"ItemID", ValueBytes<std::int32_t>(6)}, {"Name", TextBytes("box")}});
  EXPECT_EQ(Execute(), (std::vector<std::string>{"box", "cap", "pad", "pen"}));
}

TEST_F(SelectExecutionTest, TopAndTheMaximumRowCountKeepTheFirstRowsInFinalOrder) {
  CreateItems();
  struct TCase {
    std::string Sql;
    std::int32_t MaxRows;
    std::vector<std::string> Rows;
  };
  // A maximum of -1 sets no limit, while 0 gives an empty result. With both limits present the
  // smaller one decides: TOP 4 with a maximum of 2 gives two rows, and TOP 2 with a maximum of 3
  // also gives two.
  const std::vector<TCase> cases{
      // No ORDER BY: the table's order; generation stops at n.
      {"SELECT ItemID FROM items TOP 2", -1, {"4", "2"}},
      {"SELECT ItemID FROM items", 3, {"4", "2", "5"}},
      // An ORDER BY the index serves (with TOP the index is kept).
      {"SELECT ItemID FROM items ORDER BY ItemID TOP 2", -1, {"1", "2"}},
      // An ORDER BY no index serves: the first rows of the sorted result,
      // whichever rows came first.
      {"SELECT Name FROM items ORDER BY Name TOP 3", -1, {"cap", "ink", "nib"}},
      {"SELECT Name FROM items ORDER BY Name DESC", 2, {"pen", "pad"}},
      {"SELECT Name FROM items ORDER BY Name TOP 4", 2, {"cap", "ink"}},
      {"SELECT ItemID FROM items ORDER BY ItemID DESC TOP 2", 3, {"5", "4"}},
      {"SELECT DISTINCT Name FROM items ORDER BY Name DESC TOP 1", -1, {"pen"}},
      // More than there are, and none at all.
      {"SELECT ItemID FROM items TOP 9", -1, {"4", "2", "5", "1", "3"}},
      {"SELECT ItemID FROM items", 0, {}},
      {"SELECT Name FROM items ORDER BY Name", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql + " max " + std::to_string(c.MaxRows));
    Prepare(c.Sql);
    // The maximum belongs to the statement, so it is set for each case after Prepare and before
    // the run.
    Statement->SetMaxRowCount(c.MaxRows);
    EXPECT_EQ(Execute(), c.Rows);
    // The count is of rows kept, not of rows read: TOP 3 over the five sorted names reports 3.
    EXPECT_EQ(Statement->RowsAffected, static_cast<std::int32_t>(c.Rows.size()));
  }
}

TEST_F(SelectExecutionTest, SelectIntoFillsItsTableAfreshOnEveryRun) {
  CreateNumbers("t", {3, 1, 2});
  Prepare("SELECT n INTO copied FROM t WHERE n > 1");
  EXPECT_EQ(Execute(), (std::vector<std::string>{"3", "2"}));
  // Were the second run to add to the first, this would give 3, 2, 3, 2.
  EXPECT_EQ(Execute(), (std::vector<std::string>{"3", "2"}));
  // The statement is dropped before its INTO table is queried by name, so the rows must have
  // outlived it. Result would point to a cursor that went with the statement, so it is cleared
  // too.
  Statement.reset();
  Result = nullptr;
  EXPECT_EQ(Rows("SELECT n FROM copied"), (std::vector<std::string>{"3", "2"}));
}

TEST_F(SelectExecutionTest, SelectIdentityGivesTheSessionsLastAutoIncValue) {
  Db.Session->LastAutoIncValue = 41;
  EXPECT_EQ(Rows("SELECT @@IDENTITY"), (std::vector<std::string>{"41"}));
  EXPECT_EQ(Result->GetFieldDesc(1).FieldName, "Identity");
  // The same prepared statement runs again after the value changes. Getting 42 shows that the
  // value is taken at each run and not fixed by Prepare.
  Db.Session->LastAutoIncValue = 42;
  EXPECT_EQ(Execute(), (std::vector<std::string>{"42"}));
}

TEST_F(SelectExecutionTest, ALiveResultIsTheTableItselfAndCopiesNothing) {
  CreateItems();
  Prepare("SELECT ItemID, Name FROM items WHERE ItemID >= 4", true);
  ASSERT_TRUE(Statement->RootQuery->ResultIsLive);
  // Runs twice to show that the condition holds again on the same cursor: the second run must
  // neither lose rows nor bring back the filtered ones.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Sorted(Execute()), (std::vector<std::string>{"4,pen", "5,cap"}));
    EXPECT_EQ(Statement->RowsAffected, 2);
    // Comparing the pointers proves that the result is the source table's own cursor. The next
    // check still counts five records in the table although two qualify, so the condition hides
    // rows without removing them.
    EXPECT_EQ(Result, Statement->RootQuery->GetFirstSourceTable()->Cursor.get());
    EXPECT_EQ(Result->GetTableRecordCount(), 5);
  }
  // An edit through the result reaches the table.
  std::vector<std::uint8_t> record(Result->GetRecordSize());
  // The first qualifying row is read, then read again as the current record. SetFieldValue changes
  // field 2, Name, in the buffer, and ModifyRecord passes the whole buffer on, so the other fields
  // go back with the values just read.
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(record.data()), ReadOK);
  ASSERT_EQ(Result->GetCurrentRecord(record.data(), true), ReadOK);
  const TByteBuffer name = TextBytes("quill");
  Result->SetFieldValue(2, record, false, false, name.data());
  Result->ModifyRecord(record.data());
  // The edited row is looked up through a new statement, so the change must be in the table
  // itself. In the expected names quill stands in place of pen.
  Statement.reset();
  Result = nullptr;
  EXPECT_EQ(Sorted(Rows("SELECT Name FROM items")),
            (std::vector<std::string>{"cap", "ink", "nib", "pad", "quill"}));
}

TEST_F(SelectExecutionTest, TheProgressCallbackCanStopTheRun) {
  const std::int32_t count = 40;
  std::vector<std::int32_t> values;
  for (std::int32_t i = 1; i <= count; ++i) values.push_back(i);
  CreateNumbers("t", values);
  // The callback's record of a run. A StopAt of 101 lies above the final 100 percent, so the first
  // run goes to its end.
  struct TSeen {
    std::vector<std::uint16_t> Percents;
    std::uint16_t StopAt = 101;
  } seen;
  // The lambda captures nothing and reaches its data through the owner pointer, so seen must
  // outlive the runs. The abort flag is left untouched until the percentage reaches StopAt.
  auto callback = [](void* owner, std::uint16_t percent, bool& abort) {
    auto& record = *static_cast<TSeen*>(owner);
    record.Percents.push_back(percent);
    if (percent >= record.StopAt) abort = true;
  };
  Prepare("SELECT n FROM t");
  Statement->SetQueryProgressCallback(&seen, callback);
  EXPECT_EQ(Execute().size(), static_cast<std::size_t>(count));
  ASSERT_FALSE(seen.Percents.empty());
  EXPECT_EQ(seen.Percents.back(), 100);
  // The percentages may repeat but must not go down.
  EXPECT_TRUE(std::is_sorted(seen.Percents.begin(), seen.Percents.end()));

  // Assigned in place, because the statement still holds the address of seen and the callback from
  // the first run.
  seen = {.Percents = {}, .StopAt = 50};
  const std::vector<std::string> rows = Execute();
  // The rows made before the stop stay; no 100 percent follows.
  ASSERT_FALSE(seen.Percents.empty());
  EXPECT_GE(seen.Percents.back(), 50);
  // A last value from 50 to 99 shows that the run stopped on request and did not go on to report
  // completion.
  EXPECT_LT(seen.Percents.back(), 100);
  EXPECT_GT(rows.size(), 0u);
  EXPECT_LT(rows.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(Statement->RowsAffected, static_cast<std::int32_t>(rows.size()));
  EXPECT_EQ(rows.front(), "1");

  // Rows sorted otherwise than they come are all in their order at the stop.
  seen = {.Percents = {}, .StopAt = 50};
  Prepare("SELECT n FROM t ORDER BY n DESC");
  // Prepare was called again, so the callback is registered again for the new statement.
  Statement->SetQueryProgressCallback(&seen, callback);
  const std::vector<std::string> sorted = Execute();
  ASSERT_GT(sorted.size(), 0u);
  ASSERT_LT(sorted.size(), static_cast<std::size_t>(count));
  std::vector<std::string> firstRowsLargestFirst;
  // The table holds 1 to 40 in that order, so a stop after k rows leaves 1 to k, sorted as k down
  // to 1. Stopping after 20 rows, for instance, would give 20 to 1 and not 40 to 21.
  for (auto n = static_cast<std::int32_t>(sorted.size()); n >= 1; --n) firstRowsLargestFirst.push_back(std::to_string(n));
  EXPECT_EQ(sorted, firstRowsLargestFirst);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

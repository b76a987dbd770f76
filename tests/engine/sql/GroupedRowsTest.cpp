// Grouped SELECTs run through Prepare and Execute: aggregate values by type,
// with and without GROUP BY, nulls, empty tables, HAVING with TOP, running
// sums in either order, finishing under an order keyed on aggregates,
// expressions over aggregates, the row limit counted in result rows, the
// lone COUNT(*), MIN or MAX answered from the table or an index, groups
// over joins and in nested blocks, and a run stopped midway.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/NumberText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/expr/TokenValues.h"
#include "tests/engine/sql/SelectRunFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TRow = std::vector<std::pair<std::string, TByteBuffer>>;

TByteBuffer Int(std::int32_t v) { return ValueBytes(v); }
TByteBuffer Small(std::int16_t v) { return ValueBytes(v); }
TByteBuffer Real(double v) { return ValueBytes(v); }
TByteBuffer Bcd(const std::string& amount) {
  TStoredBCD bcd;
  CurrToStoredBCD(4, bcd, TextToCurr(amount, '.'));
  TByteBuffer bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

TFieldDescriptor BcdField(const std::string& name) {
  TFieldDescriptor field = MakeField(0, name, dt::BCD, 0, 0);
  field.Scale = 4;
  return field;
}

class GroupedRowsTest : public TSelectRunFixture {
 protected:
  // values: g Integer, i Integer, s SmallInt, f Float, b BCD(4), t String(10).
  void CreateValues(const std::string& name, std::vector<TIndexDescriptor> indexes = {}) {
    Db.CreateTable(name,
                   {MakeField(0, "g", dt::Integer, 0, 0), MakeField(0, "i", dt::Integer, 0, 0),
                    MakeField(0, "s", dt::SmallInt, 0, 0), MakeField(0, "f", dt::Float, 0, 0), BcdField("b"),
                    MakeField(0, "t", dt::String, 10, 0)},
                   std::move(indexes));
  }

  void Append(const std::string& table, const std::vector<TRow>& rows) {
    for (const TRow& row : rows) Db.AppendRow(table, row);
  }

  // The rows of a SELECT under the statement's maximum row count.
  std::vector<std::string> Limited(const std::string& sql, std::int32_t maxRowCount) {
    Prepare(sql);
    Statement->SetMaxRowCount(maxRowCount);
    return Execute();
  }
};

using Lines = std::vector<std::string>;

// Each aggregate over the rows of one group, as the one row of the whole
// table and as the row of its group beside another group.
TEST_F(GroupedRowsTest, AggregateValuesByTypeWithAndWithoutGroupBy) {
  struct TCase {
    std::string Aggregate;
    std::vector<TRow> Rows;
    std::string Value;
    TEngineDataType Type;
  };
  const std::vector<TCase> cases{
      {"SUM(i)", {{{"i", Int(2000000000)}}, {{"i", Int(2000000000)}}}, "4000000000", dt::LargeInt},
      {"SUM(s)", {{{"s", Small(30000)}}, {{"s", Small(30000)}}}, "60000", dt::Integer},
      {"SUM(b)", {{{"b", Bcd("1.25")}}, {{"b", Bcd("-0.0001")}}}, "1.2499", dt::BCD},
      {"AVG(i)", {{{"i", Int(1)}}, {{"i", Int(2)}}}, "1", dt::LargeInt},
      {"AVG(f)", {{{"f", Real(1.0)}}, {{"f", Real(2.0)}}}, "1.5", dt::Float},
      {"AVG(b)", {{{"b", Bcd("0.0001")}}, {{"b", Bcd("0.0002")}}}, "0.0002", dt::BCD},
      {"AVG(i)", {{{"i", Int(4)}}, {}, {{"i", Int(8)}}}, "6", dt::LargeInt},
      {"STDDEV(i)", {{{"i", Int(2)}}, {{"i", Int(4)}}}, "1.4142135623730951", dt::Float},
      {"STDDEV(f)", {{{"f", Real(2.0)}}, {}, {{"f", Real(4.0)}}}, "1.4142135623730951", dt::Float},
      {"STDDEV(i)", {{{"i", Int(7)}}}, "0", dt::Float},
      {"COUNT(i)", {{}}, "0", dt::Integer},
      {"COUNT(i)", {{}, {{"i", Int(0)}}, {}}, "1", dt::Integer},
      {"COUNT(*)", {{}, {}}, "2", dt::Integer},
      {"MAX(i)", {{}, {{"i", Int(-5)}}, {{"i", Int(-3)}}}, "-3", dt::Integer},
      {"MIN(i)", {{{"i", Int(-3)}}, {}, {{"i", Int(-5)}}}, "-5", dt::Integer},
      {"MIN(i)", {{}, {}}, "\\N", dt::Integer},
      {"MIN(t)", {{{"t", TextBytes("a")}}, {{"t", TextBytes("B")}}}, "B", dt::String},
      {"MAX(t)", {{{"t", TextBytes("a")}}, {{"t", TextBytes("B")}}}, "a", dt::String},
      {"SUM(i) / COUNT(*)", {{{"i", Int(9)}}, {{"i", Int(3)}}}, "6", dt::Float},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Aggregate + " = " + c.Value);
    const std::string table = "v" + std::to_string(++number);
    CreateValues(table);
    std::vector<TRow> rows = c.Rows;
    for (TRow& row : rows) row.emplace_back("g", Int(1));
    Append(table, rows);
    EXPECT_EQ(Rows("SELECT " + c.Aggregate + " AS A FROM " + table), Lines{c.Value});
    EXPECT_EQ(Result->GetFieldDescByName("A").DataType, c.Type);
    // Another group beside it must not disturb it.
    Append(table, {{{"g", Int(2)}, {"i", Int(100)}, {"s", Small(100)}, {"f", Real(100)}, {"b", Bcd("100")},
                    {"t", TextBytes("0")}}});
    const Lines grouped = Rows("SELECT g, " + c.Aggregate + " AS A FROM " + table + " GROUP BY g");
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0], "1," + c.Value);
  }
}

// 7.1 a thousand times leaves the sum of squares a rounding error below
// what the sum predicts: the variance must not come out negative.
TEST_F(GroupedRowsTest, ThousandEqualValuesHaveADeviationOfExactlyZero) {
  for (const double value : {7.0, 7.1}) {
    SCOPED_TRACE(value);
    const std::string table = value == 7.0 ? "seven" : "sevenpoint";
    CreateValues(table);
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    for (int k = 0; k < 1000; ++k) {
      cursor.InitRecord(record);
      cursor.SetFieldValue(4, record, false, false, reinterpret_cast<const std::uint8_t*>(&value));
      cursor.AppendRecord(record.data());
    }
    cursor.Close();
    EXPECT_EQ(Rows("SELECT STDDEV(f), COUNT(f) FROM " + table), Lines{"0,1000"});
  }
}

TEST_F(GroupedRowsTest, AnEmptyTableGivesOneRowWithCountsZeroAndConstantsAndNoGroups) {
  CreateValues("v");
  EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(i), SUM(i), AVG(f), STDDEV(f), MIN(t) FROM v"),
            Lines{"0,0,\\N,\\N,\\N,\\N"});
  EXPECT_EQ(Rows("SELECT COUNT(*) + 1 AS N FROM v"), Lines{"1"});
  EXPECT_EQ(Rows("SELECT g, COUNT(*) FROM v GROUP BY g"), Lines{});
  // A constant item shows its value, also beside aggregates of computed
  // arguments and as a BLOB, with rows and without.
  const std::string constants =
      "SELECT 'x' AS K, CAST('memo' AS MEMO) AS M, COUNT(i * 2) AS N, SUM(i * 2) AS S FROM v";
  EXPECT_EQ(Rows(constants), Lines{"x,memo,0,\\N"});
  Db.AppendRow("v", {{"i", Int(4)}});
  Db.AppendRow("v", {{"i", Int(5)}});
  EXPECT_EQ(Rows(constants), Lines{"x,memo,2,18"});
  EXPECT_EQ(Rows("SELECT g, CAST('memo' AS MEMO) AS M, COUNT(*) AS N FROM v GROUP BY g"), Lines{"\\N,memo,2"});
}

// Groups 1 to 5 with sums 5, 20, 11, 30 and 10; group 6 has one null.
// Group 2 comes back for two rows in a row after other groups.
class GroupedRowsLimitTest : public GroupedRowsTest {
 protected:
  GroupedRowsLimitTest() {
    CreateValues("v");
    Append("v", {{{"g", Int(1)}, {"i", Int(5)}},
                 {{"g", Int(2)}, {"i", Int(12)}},
                 {{"g", Int(3)}, {"i", Int(11)}},
                 {{"g", Int(4)}, {"i", Int(30)}},
                 {{"g", Int(2)}, {"i", Int(5)}},
                 {{"g", Int(2)}, {"i", Int(3)}},
                 {{"g", Int(5)}, {"i", Int(10)}},
                 {{"g", Int(6)}}});
  }
};

TEST_F(GroupedRowsLimitTest, HavingRemovesGroupsBeforeTopKeepsTheFirst) {
  struct TCase {
    std::string Sql;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g HAVING SUM(i) > 10", {"2,20", "3,11", "4,30"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g HAVING SUM(i) > 10 TOP 2", {"2,20", "3,11"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g HAVING SUM(i) > 10 ORDER BY 2 DESC TOP 2", {"4,30", "2,20"}},
      // The average is finished before HAVING reads it: the sum of group 2
      // is 20, its average 6.
      {"SELECT g, AVG(i) AS A FROM v GROUP BY g HAVING AVG(i) >= 10", {"3,11", "4,30", "5,10"}},
      {"SELECT g, AVG(i) AS A FROM v GROUP BY g HAVING AVG(i) < 10", {"1,5", "2,6"}},
      // A null aggregate makes the condition null, which refuses the group.
      {"SELECT g, MAX(i) AS M FROM v GROUP BY g HAVING MAX(i) < 100", {"1,5", "2,12", "3,11", "4,30", "5,10"}},
      {"SELECT g, COUNT(i) AS C FROM v GROUP BY g HAVING COUNT(i) = 0", {"6,0"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g TOP 0", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
  }
}

TEST_F(GroupedRowsLimitTest, TheMaximumRowCountCountsResultRowsInTheirFinalOrder) {
  struct TCase {
    std::string Sql;
    std::int32_t MaxRowCount;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      // Every source row is summed although only two groups are kept.
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g", 2, {"1,5", "2,20"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g ORDER BY 2 DESC", 1, {"4,30"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g TOP 3", 2, {"1,5", "2,20"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g TOP 1", 2, {"1,5"}},
      {"SELECT g, SUM(i) AS S FROM v GROUP BY g", 0, {}},
      {"SELECT SUM(i), COUNT(*) FROM v", 1, {"76,8"}},
      {"SELECT SUM(i), COUNT(*) FROM v", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql + " limited to " + std::to_string(c.MaxRowCount));
    EXPECT_EQ(Limited(c.Sql, c.MaxRowCount), c.Rows);
  }
}

TEST_F(GroupedRowsTest, RunningSumsFollowTheResultOrder) {
  Db.CreateTable("item", {MakeField(0, "InvoiceID", dt::String, 10, 0), MakeField(0, "ItemID", dt::String, 10, 0),
                          MakeField(0, "ItemTotal", dt::Float, 0, 0)});
  Append("item", {{{"InvoiceID", TextBytes("A")}, {"ItemID", TextBytes("2")}, {"ItemTotal", Real(20.5)}},
                  {{"InvoiceID", TextBytes("B")}, {"ItemID", TextBytes("1")}, {"ItemTotal", Real(100)}},
                  {{"InvoiceID", TextBytes("A")}, {"ItemID", TextBytes("1")}, {"ItemTotal", Real(10)}},
                  {{"InvoiceID", TextBytes("A")}, {"ItemID", TextBytes("3")}, {"ItemTotal", Real(5)}}});
  // g 1: 10, 10, 10 (average 10); g 2: 20; g 3: 1, 1 (average 1); g 4
  // without a value keeps showing the total so far.
  CreateValues("v");
  Append("v", {{{"g", Int(1)}, {"i", Int(10)}},
               {{"g", Int(2)}, {"i", Int(20)}},
               {{"g", Int(1)}, {"i", Int(10)}},
               {{"g", Int(3)}, {"i", Int(1)}},
               {{"g", Int(1)}, {"i", Int(10)}},
               {{"g", Int(3)}, {"i", Int(1)}},
               {{"g", Int(4)}}});
  struct TCase {
    std::string Sql;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT I.ItemID, RUNSUM(I.ItemTotal) AS S FROM ITEM I WHERE I.InvoiceID = 'A' GROUP BY I.ItemID",
       {"1,10", "2,30.5", "3,35.5"}},
      {"SELECT I.ItemID, RUNSUM(I.ItemTotal) AS S FROM ITEM I WHERE I.InvoiceID = 'A' GROUP BY I.ItemID "
       "ORDER BY I.ItemID DESC",
       {"3,5", "2,25.5", "1,35.5"}},
      {"SELECT g, RUNSUM(i) AS R FROM v GROUP BY g", {"1,30", "2,50", "3,52", "4,52"}},
      // Ordered by the finished averages (1, 10, 20), not by the sums they
      // were while rows were added (2, 30, 20).
      {"SELECT g, AVG(i) AS A, RUNSUM(i) AS R FROM v WHERE i > 0 GROUP BY g ORDER BY 2",
       {"3,1,2", "1,10,32", "2,20,52"}},
      {"SELECT g, RUNSUM(i) * 2 AS R FROM v WHERE i > 0 GROUP BY g", {"1,60", "2,100", "3,104"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
  }
}

// A sum beyond the 64 bits of a large integer is refused with the
// expression engine's math error, never wrapped round; so is an average
// and a running sum, which add the same way. Up to the limit they count.
TEST_F(GroupedRowsTest, LargeIntegerSumsBeyondTheirRangeAreRefused) {
  Db.CreateTable("big", {MakeField(0, "g", dt::LargeInt, 0, 0), MakeField(0, "k", dt::Integer, 0, 0)});
  Append("big", {{{"g", ValueBytes(std::int64_t{9223372036854775807})}, {"k", Int(1)}},
                 {{"g", ValueBytes(std::int64_t{1})}, {"k", Int(2)}},
                 {{"g", ValueBytes(std::int64_t{-1})}, {"k", Int(3)}}});
  for (const std::string sql : {"SELECT SUM(g) FROM big", "SELECT AVG(g) FROM big", "SELECT SUM(g), AVG(g) FROM big",
                                "SELECT k, RUNSUM(g) AS R FROM big GROUP BY k"}) {
    SCOPED_TRACE(sql);
    try {
      const Lines rows = Rows(sql);
      ADD_FAILURE() << ::testing::PrintToString(rows);
    } catch (const EExprMathError& error) {
      EXPECT_STREQ(error.what(), "Integer overflow");
    }
  }
  EXPECT_EQ(Rows("SELECT SUM(g), AVG(g) FROM big WHERE k <> 2"), Lines{"9223372036854775806,4611686018427387903"});
}

// Finishing rewrites values that the result's order may be keyed on: an
// average of negative values moves up when its sum is divided, past rows
// not finished yet. Every group is finished exactly once, wherever it
// moves.
TEST_F(GroupedRowsTest, EachGroupIsFinishedOnceWhateverItsOrderKeyBecomes) {
  CreateValues("v");
  Append("v", {{{"g", Int(1)}, {"i", Int(-10)}, {"f", Real(1)}},
               {{"g", Int(1)}, {"i", Int(-10)}, {"f", Real(5)}},
               {{"g", Int(2)}, {"i", Int(-3)}, {"f", Real(2)}},
               {{"g", Int(3)}, {"i", Int(-8)}, {"f", Real(3)}},
               {{"g", Int(3)}, {"i", Int(-8)}, {"f", Real(3)}},
               {{"g", Int(3)}, {"i", Int(-8)}, {"f", Real(3)}}});
  struct TCase {
    std::string Sql;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT g, AVG(i) AS A FROM v GROUP BY g ORDER BY 2", {"1,-10", "3,-8", "2,-3"}},
      {"SELECT g, AVG(i) AS A FROM v GROUP BY g ORDER BY 2 DESC", {"2,-3", "3,-8", "1,-10"}},
      {"SELECT g, STDDEV(f) AS D FROM v GROUP BY g ORDER BY 2", {"2,0", "3,0", "1,2.8284271247461903"}},
      {"SELECT g, SUM(i) * COUNT(*) AS P FROM v GROUP BY g ORDER BY 2", {"3,-72", "1,-40", "2,-3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Rows(c.Sql), c.Rows);
  }
}

// A lone COUNT(*), MIN or MAX: the table's count under the WHERE, or the
// first key with a value of an index ascending or descending; the same
// answers where no index may serve.
TEST_F(GroupedRowsTest, ALoneCountMinOrMaxIsAnsweredAsAScanAnswersIt) {
  TIndexDescriptor byI = MakeIndex("ByI", {2}, false);
  TIndexDescriptor byIDown = MakeIndex("ByIDown", {2}, false);
  byIDown.FieldDescending[0] = 1;
  byIDown.Descending = true;
  TIndexDescriptor byTNoCase = MakeIndex("ByT", {6}, false);
  byTNoCase.CaseInsensitive = true;
  TIndexDescriptor byT = MakeIndex("ByT", {6}, false);
  const std::vector<TRow> rows{{{"g", Int(1)}},
                               {{"g", Int(1)}, {"i", Int(5)}, {"t", TextBytes("a")}},
                               {{"g", Int(2)}, {"i", Int(3)}, {"t", TextBytes("B")}},
                               {{"g", Int(2)}, {"i", Int(9)}, {"t", TextBytes("c")}},
                               {{"g", Int(3)}}};
  struct TTable {
    std::string Name;
    std::vector<TIndexDescriptor> Indexes;
  };
  const std::vector<TTable> tables{{"plain", {}}, {"up", {byI, byT}}, {"down", {byIDown, byTNoCase}}};
  struct TCase {
    std::string Query;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT MIN(i) FROM %", {"3"}},
      {"SELECT MAX(i) FROM %", {"9"}},
      {"SELECT MIN(i) FROM % WHERE g = 1", {"5"}},
      {"SELECT MAX(i) FROM % WHERE g <> 2", {"5"}},
      {"SELECT MIN(i) FROM % WHERE g = 3", {"\\N"}},
      {"SELECT MIN(t) FROM %", {"B"}},
      {"SELECT MAX(t) FROM %", {"c"}},
      {"SELECT COUNT(*) FROM %", {"5"}},
      {"SELECT COUNT(*) FROM % WHERE g = 2", {"2"}},
      {"SELECT COUNT(*) FROM % WHERE i > 4", {"2"}},
      {"SELECT COUNT(*) FROM % WHERE 1 = 0", {"0"}},
      {"SELECT MIN(i) FROM % WHERE 1 = 0", {"\\N"}},
  };
  for (const TTable& table : tables) {
    CreateValues(table.Name, table.Indexes);
    Append(table.Name, rows);
    for (const TCase& c : cases) {
      std::string sql = c.Query;
      sql.replace(sql.find('%'), 1, table.Name);
      SCOPED_TRACE(sql);
      EXPECT_EQ(Rows(sql), c.Rows);
    }
  }
}

TEST_F(GroupedRowsTest, GroupsOverJoinedTables) {
  Db.CreateCustomers();
  Db.CreateOrders();
  for (const auto& [id, name] : std::vector<std::pair<std::int32_t, std::string>>{{1, "Ann"}, {2, "Bob"}, {3, "Cy"}})
    Db.AppendRow("customer", {{"CustomerID", Int(id)}, {"Name", TextBytes(name)}});
  using TOrder = std::tuple<std::int32_t, std::int32_t, double>;
  const std::vector<TOrder> orders{{10, 1, 5.5}, {11, 1, 4.5}, {12, 2, 7}, {13, 9, 100}};
  for (const auto& [order, customer, amount] : orders)
    Db.AppendRow("orders", {{"OrderID", Int(order)}, {"CustomerID", Int(customer)}, {"Amount", Real(amount)}});
  struct TCase {
    std::string Sql;
    std::int32_t MaxRowCount;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT C.Name, COUNT(O.OrderID) AS N, SUM(O.Amount) AS S FROM customer C LEFT OUTER JOIN orders O "
       "ON C.CustomerID = O.CustomerID GROUP BY C.Name",
       -1,
       {"Ann,2,10", "Bob,1,7", "Cy,0,\\N"}},
      {"SELECT C.Name, COUNT(*) AS N, AVG(O.Amount) AS A FROM customer C, orders O "
       "WHERE C.CustomerID = O.CustomerID GROUP BY C.Name",
       -1,
       {"Ann,2,5", "Bob,1,7"}},
      {"SELECT C.Name, COUNT(*) AS N FROM customer C, orders O GROUP BY C.Name", -1, {"Ann,4", "Bob,4", "Cy,4"}},
      {"SELECT COUNT(*), SUM(O.Amount) FROM customer C, orders O WHERE C.CustomerID = O.CustomerID", -1, {"3,17"}},
      {"SELECT O.CustomerID, SUM(O.Amount) AS S FROM orders O LEFT OUTER JOIN customer C "
       "ON O.CustomerID = C.CustomerID GROUP BY O.CustomerID ORDER BY 2 DESC",
       2,
       {"9,100", "1,10"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Limited(c.Sql, c.MaxRowCount), c.Rows);
  }
}

// A grouped block inside another: an IN sub-query reads its groups, a set
// operation merges them with the other member's rows.
TEST_F(GroupedRowsTest, GroupedBlocksNestedInOthers) {
  CreateNumbers("t", {1, 2, 3, 4});
  CreateNumbers("u", {2, 2, 3, 4, 4, 4});
  struct TCase {
    std::string Sql;
    Lines Rows;
  };
  const std::vector<TCase> cases{
      {"SELECT n FROM t WHERE n IN (SELECT n FROM u WHERE n > 2 GROUP BY n)", {"3", "4"}},
      {"SELECT n FROM t WHERE n NOT IN (SELECT MAX(n) FROM u)", {"1", "2", "3"}},
      {"SELECT n, COUNT(*) FROM u GROUP BY n UNION SELECT n, 1 FROM t",
       {"1,1", "2,1", "2,2", "3,1", "4,1", "4,3"}},
      {"SELECT MAX(n) FROM u UNION ALL SELECT MIN(n) FROM t", {"1", "4"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Sorted(Rows(c.Sql)), c.Rows);
  }
}

// A stop through the query progress callback keeps the groups made so far
// as they are: an average still holds its sum. The one row of a block
// without GROUP BY is not made at all.
TEST_F(GroupedRowsTest, AStoppedRunKeepsItsGroupsUnfinished) {
  CreateValues("v");
  for (int k = 0; k < 40; ++k) Db.AppendRow("v", {{"g", Int(1)}, {"i", Int(2)}});
  std::vector<std::uint16_t> percents;
  auto stopAtHalf = [](void* owner, std::uint16_t percent, bool& abort) {
    static_cast<std::vector<std::uint16_t>*>(owner)->push_back(percent);
    if (percent >= 50) abort = true;
  };
  Prepare("SELECT g, AVG(i) AS A FROM v GROUP BY g");
  Statement->SetQueryProgressCallback(&percents, stopAtHalf);
  const Lines grouped = Execute();
  ASSERT_EQ(grouped.size(), 1u);
  const std::int64_t sum = std::stoll(grouped[0].substr(grouped[0].find(',') + 1));
  EXPECT_GT(sum, 2);
  EXPECT_LT(sum, 80);
  ASSERT_FALSE(percents.empty());
  EXPECT_LT(percents.back(), 100);

  Prepare("SELECT AVG(i) AS A FROM v");
  Statement->SetQueryProgressCallback(&percents, stopAtHalf);
  EXPECT_EQ(Execute(), Lines{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

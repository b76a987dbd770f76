// The WHERE condition of a one-table SELECT applied when the block runs:
// which rows come back for each kind of condition, indexed and not, the
// parts that read no column, parameters bound anew for each run, the plan
// lines of each decision, and stepping backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/PlanWriter.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/RowSteppingRun.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

class WhereApplicationTest : public TResultFixture {
 protected:
  WhereApplicationTest() {
    AddCustomer(1, "Ann", "Oslo", true);
    AddCustomer(2, "Bob", "Rome", false);
    AddCustomer(3, "Cy", "Lima", std::nullopt);
    AddCustomer(4, "Di", "Paris", true);
    AddCustomer(5, "Ed", std::nullopt, false);
  }

  void AddCustomer(std::int32_t id, const std::string& name, std::optional<std::string> city,
                   std::optional<bool> paid) {
    std::vector<std::pair<std::string, TByteBuffer>> values{{"CustomerID", ValueBytes(id)},
                                                            {"Name", TextBytes(name)}};
    if (city) values.emplace_back("City", TextBytes(*city));
    if (paid) values.emplace_back("Paid", ValueBytes<std::uint16_t>(*paid ? 1 : 0));
    Db.AppendRow("customer", values);
  }

  // The customer numbers a canned SELECT of them with the condition gives.
  std::vector<std::string> Ids(const std::string& condition, bool backwards = false) {
    Prepare("SELECT CustomerID FROM customer WHERE " + condition, false);
    return RunSourceRows(Root(), backwards);
  }

  void BindInteger(std::int32_t value) { BindIntegerAndVerify(*Statement, Root(), value); }

  std::vector<std::string> PlanLines() const { return Statement->PlanText; }
};

using TRows = std::vector<std::string>;

TEST_F(WhereApplicationTest, ConditionsOfEveryKindSelectTheirRows) {
  struct TCase {
    std::string Condition;
    TRows Rows;
  };
  const std::vector<TCase> cases{
      // Served by an index (Name, CustomerID downwards) and not (Paid, City).
      {"Name = 'Bob'", {"2"}},
      {"CustomerID > 3", {"4", "5"}},
      {"CustomerID >= 2 AND CustomerID < 4", {"2", "3"}},
      {"City = 'Paris'", {"4"}},
      {"City IS NULL", {"5"}},
      {"UPPER(City) = 'OSLO'", {"1"}},
      // Logic. Comparisons are two-valued here: a null is unequal to
      // every value, so a null Paid is not TRUE and NOT Paid holds for it.
      {"Paid", {"1", "4"}},
      {"NOT Paid", {"2", "3", "5"}},
      {"Paid = FALSE OR City = 'Paris'", {"2", "4", "5"}},
      {"NOT (Name = 'Ann' OR CustomerID > 2)", {"2"}},
      {"Paid AND Name > 'B'", {"4"}},
      {"Name LIKE 'B%' OR CustomerID = 5", {"2", "5"}},
      {"CustomerID BETWEEN 2 AND 4", {"2", "3", "4"}},
      {"CustomerID NOT BETWEEN 2 AND 4", {"1", "5"}},
      {"CustomerID IN (1, 5, 9)", {"1", "5"}},
      {"Name NOT IN ('Ann', 'Ed')", {"2", "3", "4"}},
      // Parts that read no column decide for every row at once.
      {"1 = 0", {}},
      {"1 = 1", {"1", "2", "3", "4", "5"}},
      {"FALSE", {}},
      {"TRUE", {"1", "2", "3", "4", "5"}},
      {"Paid AND 1 = 1", {"1", "4"}},
      {"Name = 'Bob' AND 1 = 0", {}},
      {"City = 'Rome' AND 2 > 3", {}},
      {"1 = 0 OR Name = 'Cy'", {"3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    EXPECT_EQ(Ids(c.Condition), c.Rows);
  }
}

TEST_F(WhereApplicationTest, StepsBackwardsFromTheLastRow) {
  EXPECT_EQ(Ids("CustomerID <> 3", true), (TRows{"5", "4", "2", "1"}));
  EXPECT_EQ(Ids("City <> 'Lima'", true), (TRows{"5", "4", "2", "1"}));
  EXPECT_EQ(Ids("1 = 0", true), TRows{});
}

// At the end of the rows every column reads null.
TEST_F(WhereApplicationTest, ColumnsReadNullPastTheLastRow) {
  Prepare("SELECT CustomerID, Name FROM customer WHERE Name = 'Ed'", false);
  EXPECT_EQ(RunSourceRows(Root()), TRows{"5,Ed"});
  EXPECT_TRUE(Root().SourceTables.front()->AtEnd);
  EXPECT_EQ(CurrentRowText(Root()), "NULL,NULL");
}

// Stepping after a delete reads on from where the cursor stands: on the
// record after the deleted one when the delete moved it there, else on the
// deleted record. Consecutive qualifying records are all reached, through
// a filter and through a per-row condition alike.
TEST_F(WhereApplicationTest, SteppingAfterADeleteReadsOnFromTheNextRecord) {
  struct TCase {
    std::string Condition;
    bool PerRow;
    bool Reposition;
  };
  for (const TCase& c : {TCase{"CustomerID BETWEEN 2 AND 4", false, true},
                         TCase{"CustomerID BETWEEN 2 AND 4", false, false},
                         TCase{"UPPER(City) <> 'OSLO' AND CustomerID + 0 < 5", true, true},
                         TCase{"UPPER(City) <> 'OSLO' AND CustomerID + 0 < 5", true, false}}) {
    SCOPED_TRACE(c.Condition + (c.Reposition ? ", repositioned" : ", left in place"));
    Prepare("DELETE FROM customer WHERE " + c.Condition);
    TDataQuery& block = Root();
    RunSourceRows(block);
    EXPECT_EQ(block.HasRowConditions, c.PerRow);
    TSourceTable& table = *block.SourceTables.front();
    TRows deleted;
    for (bool row = block.FirstRow(); row;) {
      if (!block.MatchesRowConditions()) {
        row = block.NextRow();
        continue;
      }
      TExpToken id;
      id.Kind = tk::ColumnName;
      id.FieldNumber = 1;
      id.DataType = dt::Integer;
      id.Source = &table;
      TColumnValues::GetSourceColumnValue(id);
      deleted.push_back(ShownValue(id));
      table.Cursor->DeleteRecord(table.RecordBuffer.get(), c.Reposition);
      row = block.NextRowAfterDelete();
    }
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (TRows{"2", "3", "4"}));
    Prepare("SELECT CustomerID FROM customer", false);
    EXPECT_EQ(RunSourceRows(Root()), (TRows{"1", "5"}));
    AddCustomer(2, "Bob", "Rome", false);
    AddCustomer(3, "Cy", "Lima", std::nullopt);
    AddCustomer(4, "Di", "Paris", true);
  }
}

// TEXTSEARCH is a function call, not an operator, at the root of a
// condition; it is applied to its table all the same, and announced.
TEST_F(WhereApplicationTest, TextSearchIsAppliedToItsTable) {
  Db.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(6)},
                            {"Name", TextBytes("Flo")},
                            {"Notes", BlobBytes("apple pie")}});
  EXPECT_EQ(Ids("TEXTSEARCH('apple' IN Notes)"), TRows{"6"});
  EXPECT_EQ(Ids("TEXTSEARCH('apple' IN Notes) OR CustomerID = 1"), (TRows{"1", "6"}));
  EXPECT_EQ(Ids("NOT TEXTSEARCH('apple' IN Notes) AND CustomerID > 3"), (TRows{"4", "5"}));
  Statement->GeneratePlan = true;
  RunSourceRows(Root());
  const std::vector<std::string> plan = PlanLines();
  ASSERT_GE(plan.size(), 10u);
  EXPECT_EQ(plan[8], WrapPlanText("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show "
                                  "zero (0) for any I/O costs"));
}

// A marker takes its value at every run: conditions are verified and
// applied again with it, the part that reads no column included.
TEST_F(WhereApplicationTest, ParametersAreAppliedWithEachRunsValue) {
  Prepare("SELECT CustomerID FROM customer WHERE CustomerID = ?", false);
  BindInteger(2);
  EXPECT_EQ(RunSourceRows(Root()), TRows{"2"});
  BindInteger(4);
  EXPECT_EQ(RunSourceRows(Root()), TRows{"4"});

  Prepare("SELECT CustomerID FROM customer WHERE ? = 1", false);
  BindInteger(2);
  EXPECT_EQ(RunSourceRows(Root()), TRows{});
  BindInteger(1);
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"1", "2", "3", "4", "5"}));
}

// A live result is the table's own cursor: every condition, one that
// reads no column included, becomes a filter there, whatever the pass.
TEST_F(WhereApplicationTest, LiveResultTakesEveryConditionAsAFilter) {
  struct TCase {
    std::string Condition;
    std::int32_t Count;
  };
  for (const TCase& c : std::vector<TCase>{{"Name = 'Bob'", 1}, {"UPPER(City) = 'ROME' OR Paid", 3},
                                          {"1 = 0", 0}, {"? IS NULL", 5}}) {
    SCOPED_TRACE(c.Condition);
    Prepare("SELECT * FROM customer WHERE " + c.Condition);
    ASSERT_TRUE(Root().ResultIsLive);
    TQueryExecution(Root()).ResetFilters();
    Root().ApplyWhereConditions(0);
    EXPECT_EQ(Root().SourceTables.front()->Cursor->GetRecordCount(), c.Count);
    EXPECT_FALSE(Root().HasRowConditions);
  }
}

// Preparation leaves only ANDs of single-table conditions in the WHERE. A
// NOT or an OR over two tables, were one left there, cannot be applied
// table by table and is refused rather than split into other rows.
TEST_F(WhereApplicationTest, ConditionsOverSeveralTablesAreOnlySplitAtAnAnd) {
  for (const std::string condition : {"c.CustomerID = 1 OR o.OrderID = 2", "NOT (c.CustomerID = o.OrderID + 1)",
                                      "c.CustomerID IN (1, o.OrderID)"}) {
    SCOPED_TRACE(condition);
    Prepare("SELECT c.CustomerID FROM customer c, orders o", false);
    Root().WhereCondition = ParseCondition(*Statement, Root(), condition);
    Root().HasWhere = true;
    TColumnBinder(Root()).VerifyWhereCondition();
    const auto apply = [&] { Root().ApplyWhereConditions(1); };
    EXPECT_EQ(ErrorCodeOf(apply), err::SqlExecutionError);
    EXPECT_NE(MessageOf(apply).find("Internal error: table filter error"), std::string::npos) << MessageOf(apply);
  }
}

// The plan items of a run: the tables, the WHERE heading, then what the
// lines given say (each wrapped as the plan wraps it).
std::vector<std::string> ExpectedPlan(const std::vector<std::string>& whereLines) {
  std::vector<std::string> items{"Tables Involved",        "---------------",        "",
                                 "customer (customer) table opened shared, has 5 rows", "",
                                 "WHERE Clause Execution", "----------------------", ""};
  for (const std::string& line : whereLines) items.push_back(WrapPlanText(line));
  return items;
}

TEST_F(WhereApplicationTest, PlanReportsEachConditionsPlace) {
  struct TCase {
    std::string Condition;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> cases{
      {"Name = 'Bob'",
       {"The expression:", "", "Name = 'Bob'", "",
        "is OPTIMIZED, covers 1 rows or index keys, costs 50 bytes, and will be applied to the customer table "
        "(customer) before any joins",
        ""}},
      {"City = 'Rome' OR Paid",
       {"The expression:", "", "City = 'Rome' OR Paid = TRUE", "",
        "is UN-OPTIMIZED and will be applied to each candidate row in the customer table (customer) as the result "
        "set is generated",
        ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    Prepare("SELECT CustomerID FROM customer WHERE " + c.Condition, false);
    Statement->GeneratePlan = true;
    RunSourceRows(Root());
    EXPECT_EQ(PlanLines(), ExpectedPlan(c.Lines));
  }
}

// A NOT in the WHERE is announced before the conditions, and makes an
// index-served condition partly served.
TEST_F(WhereApplicationTest, PlanNotesANotOperator) {
  Prepare("SELECT CustomerID FROM customer WHERE NOT (Name = 'Bob')", false);
  Statement->GeneratePlan = true;
  EXPECT_EQ(RunSourceRows(Root()), (TRows{"1", "3", "4", "5"}));
  const std::vector<std::string> plan = PlanLines();
  ASSERT_GE(plan.size(), 14u);
  EXPECT_EQ(plan[8], WrapPlanText("NOTE: Using a NOT operator will force an optimized condition to be "
                                  "partially-optimized due to the need for an additional record scan to remove "
                                  "deleted records"));
  EXPECT_EQ(plan[9], "");
  EXPECT_EQ(plan[12], "NOT Name = 'Bob'");
  EXPECT_EQ(plan[14].rfind("is PARTIALLY-OPTIMIZED, covers ", 0), 0u) << plan[14];
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// IN and NOT IN over a sub-query: the outer rows each condition keeps, over
// an empty and a filled sub-query result, the filter refreshed for every
// outer row, and its plan report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/PlanWriter.h"
#include "tests/engine/sql/ResultFixture.h"
#include "tests/engine/sql/RowSteppingRun.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TRows = std::vector<std::string>;

class SubQueryFilterTest : public TResultFixture {
 protected:
  SubQueryFilterTest() {
    for (std::int32_t id = 1; id <= 4; ++id) {
      Db.AppendRow("customer", {{"CustomerID", ValueBytes(id)}, {"Name", TextBytes("N" + std::to_string(id))}});
    }
  }

  void AddOrder(std::int32_t orderId, std::int32_t customerId, double amount) {
    Db.AppendRow("orders", {{"OrderID", ValueBytes(orderId)},
                            {"CustomerID", ValueBytes(customerId)},
                            {"Amount", ValueBytes(amount)}});
  }

  // Runs the outer block of a SELECT of customer numbers with the
  // condition, after the sub-query's own WHERE was applied to its result.
  TRows Ids(const std::string& condition, bool plan = false) {
    Prepare("SELECT CustomerID FROM customer WHERE " + condition, false);
    Statement->GeneratePlan = plan;
    for (const auto& subQuery : Root().SubQueries) {
      TQueryExecution(*subQuery).ResetFilters();
      subQuery->ApplyWhereConditions(1);
      subQuery->ApplyWhereConditions(0);
    }
    return RunSourceRows(Root());
  }
};

TEST_F(SubQueryFilterTest, AnEmptySubQueryMakesInFalseAndNotInTrue) {
  EXPECT_EQ(Ids("CustomerID IN (SELECT CustomerID FROM orders)"), TRows{});
  EXPECT_EQ(Ids("CustomerID NOT IN (SELECT CustomerID FROM orders)"), (TRows{"1", "2", "3", "4"}));
}

TEST_F(SubQueryFilterTest, EachOuterRowIsLookedUpAnew) {
  AddOrder(10, 2, 5.0);
  AddOrder(11, 4, 50.0);
  AddOrder(12, 4, 7.5);
  struct TCase {
    std::string Condition;
    TRows Rows;
  };
  const std::vector<TCase> cases{
      {"CustomerID IN (SELECT CustomerID FROM orders)", {"2", "4"}},
      {"CustomerID NOT IN (SELECT CustomerID FROM orders)", {"1", "3"}},
      {"CustomerID IN (SELECT CustomerID FROM orders WHERE Amount > 10)", {"4"}},
      {"CustomerID + 1 IN (SELECT CustomerID FROM orders)", {"1", "3"}},
      {"CustomerID IN (SELECT CustomerID FROM orders) AND CustomerID <> 4", {"2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    EXPECT_EQ(Ids(c.Condition), c.Rows);
  }
}

// A condition that reads no column of the outer rows is decided once
// for the run, before the first row.
TEST_F(SubQueryFilterTest, AnUncorrelatedValueIsLookedUpOnce) {
  AddOrder(10, 2, 5.0);
  EXPECT_EQ(Ids("2 IN (SELECT CustomerID FROM orders)"), (TRows{"1", "2", "3", "4"}));
  EXPECT_TRUE(Root().ScanConditionSettled);
  EXPECT_EQ(Ids("3 IN (SELECT CustomerID FROM orders)"), TRows{});
  EXPECT_EQ(Ids("3 NOT IN (SELECT CustomerID FROM orders) AND CustomerID > 2"), (TRows{"3", "4"}));
  EXPECT_EQ(Ids("CustomerID IN (SELECT CustomerID FROM orders)"), TRows{"2"});
  EXPECT_FALSE(Root().ScanConditionSettled);
}

TEST_F(SubQueryFilterTest, TheFilterIsReportedOnce) {
  AddOrder(10, 2, 5.0);
  Ids("CustomerID IN (SELECT CustomerID FROM orders)", true);
  const TRows plan = Statement->PlanText;
  std::vector<std::size_t> headings;
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (plan[i] == "Sub-Query Execution") headings.push_back(i);
  ASSERT_EQ(headings.size(), 1u);
  const std::size_t at = headings.front();
  ASSERT_GE(plan.size(), at + 8);
  EXPECT_EQ(plan[at + 1], "-------------------");
  EXPECT_EQ(plan[at + 3], "The expression:");
  EXPECT_EQ(plan[at + 5], "CustomerID IN (SELECT CustomerID FROM orders)");
  EXPECT_EQ(plan[at + 7], WrapPlanText("is OPTIMIZED and is estimated to cost 0 bytes per candidate row"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

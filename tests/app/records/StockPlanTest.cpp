// How an item line moves the stock on hand of its products.
#include "app/records/StockPlan.h"

#include <gtest/gtest.h>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(StockPlanTest, EachWayALineChangesMovesTheStockOrIsRefused) {
  struct TCase {
    const char* Name;
    bool Adding;
    TStockLine Old;
    TStockLine New;
    std::int64_t OnHand;  // of New's product
    // A refused plan carries no adjustments, so a line is never applied in part.
    bool Refused;
    std::vector<TStockAdjustment> Adjustments;
  };
  // For the same product only the difference counts: going from 2 to 5 needs 3 more, so 2 on hand
  // is refused and 3 is enough. Giving back is never refused, even at -4 on hand. For another
  // product the whole new quantity is taken first and the whole old one returned after it.
  // Identifiers differing only in case are different products.
  const TCase cases[] = {
      {"new line, not enough", true, {}, {"A", 5}, 4, true, {}},
      {"new line, all there is", true, {}, {"A", 5}, 5, false, {{"A", -5}}},
      {"new line ignores the old values", true, {"B", 3}, {"A", 1}, 1, false, {{"A", -1}}},
      {"more of the same product, not enough", false, {"A", 2}, {"A", 5}, 2, true, {}},
      {"more of the same product, just enough", false, {"A", 2}, {"A", 5}, 3, false, {{"A", -3}}},
      {"less of the same product gives back", false, {"A", 5}, {"A", 2}, 0, false, {{"A", 3}}},
      {"less gives back even below zero on hand", false, {"A", 5}, {"A", 2}, -4, false, {{"A", 3}}},
      {"nothing changed", false, {"A", 3}, {"A", 3}, 0, false, {}},
      {"another product takes from it and gives back", false, {"A", 3}, {"B", 3}, 3, false,
       {{"B", -3}, {"A", 3}}},
      {"another product without enough", false, {"A", 3}, {"B", 3}, 2, true, {}},
      {"identifiers differ in case", false, {"a", 1}, {"A", 1}, 1, false, {{"A", -1}, {"a", 1}}},
  };
  for (const TCase& c : cases) {
    // Names the failing case in the output, since the expectations below are the same for each
    // row.
    SCOPED_TRACE(c.Name);
    const TStockPlan plan = PlanStock(c.Adding, c.Old, c.New, c.OnHand);
    EXPECT_EQ(plan.Refused, c.Refused);
    EXPECT_EQ(plan.Adjustments, c.Adjustments);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

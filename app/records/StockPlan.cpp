#include "app/records/StockPlan.h"

namespace belvane {

TStockPlan PlanStock(bool adding, const TStockLine& oldLine, const TStockLine& newLine, std::int64_t onHand) {
  const std::int64_t quantity = newLine.Quantity;
  if (adding || newLine.ProductID != oldLine.ProductID) {
    if (onHand - quantity < 0) return {true, {}};
    TStockPlan plan;
    plan.Adjustments.push_back({newLine.ProductID, -quantity});
    // The old product gets back all the line took from it.
    if (!adding) plan.Adjustments.push_back({oldLine.ProductID, oldLine.Quantity});
    return plan;
  }
  const std::int64_t change = oldLine.Quantity - quantity;
  if (change == 0) return {};
  // The line already holds Old.Quantity of this product, so only the
  // difference must be on hand; a lower quantity only gives back.
  if (change < 0 && onHand + change < 0) return {true, {}};
  return {false, {{newLine.ProductID, change}}};
}

}  // namespace belvane

// How an item line moves its products' stock on hand when the item dialog
// posts it: the stock the line takes is lowered, what an edit takes away
// from the line is given back, and a line never takes more than is on hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace belvane {

// Adds Delta to the ProductOnHand of ProductID.
struct TStockAdjustment {
  std::string ProductID;
  std::int64_t Delta = 0;

  bool operator==(const TStockAdjustment&) const = default;
};

struct TStockPlan {
  // Not enough on hand: nothing may change.
  bool Refused = false;
  // In the order they are made.
  std::vector<TStockAdjustment> Adjustments;
};

// The line as it was when the dialog opened (for an edit) and as it is now.
struct TStockLine {
  std::string ProductID;
  std::int64_t Quantity = 0;
};

// Adding: the line is new and Old is ignored. OnHand is the stock of
// New.ProductID as it stands now (read by that identifier, not from any
// list's current row).
TStockPlan PlanStock(bool adding, const TStockLine& oldLine, const TStockLine& newLine, std::int64_t onHand);

}  // namespace belvane

#include "engine/sql/LogicalChainSplit.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tarn {

namespace {

// The facts of every node of the chain of AND and OR nodes along the left
// operands, from the top down, computed bottom up in one pass.
std::vector<TChainNodeFacts> ChainFacts(const TDataQuery& query, const std::vector<TExpToken*>& chain) {
  std::vector<TChainNodeFacts> facts(chain.size());
  TExpToken* bottom = chain.back()->Left();
  TConditionScope below = bottom != nullptr ? GetConditionScope(query, *bottom) : TConditionScope{};
  bool belowCross = bottom != nullptr && HasCrossTableComparison(query, *bottom);
  for (std::size_t i = chain.size(); i > 0; --i) {
    TExpToken& node = *chain[i - 1];
    TExpToken* right = node.Right();
    const TConditionScope rightScope = right != nullptr ? GetConditionScope(query, *right) : TConditionScope{};
    below = CombineOperandScopes(node, below, rightScope);
    belowCross = belowCross || (right != nullptr && HasCrossTableComparison(query, *right));
    facts[i - 1] = {below, belowCross};
  }
  return facts;
}

}  // namespace

bool SplitLogicalChain(const TDataQuery& query, TExpTokenPtr& slot, bool underOr, const TChainSplitRules& rules) {
  std::vector<TExpToken*> chain{slot.get()};
  while (chain.back()->Left() != nullptr && IsAndOr(*chain.back()->Left())) chain.push_back(chain.back()->Left());
  const std::vector<TChainNodeFacts> facts = ChainFacts(query, chain);

  if (!rules.Descend(*slot, facts[0], underOr)) return rules.PlaceWhole(slot, facts[0], underOr);

  // Down the chain: each node that is split gives up its left operand; the
  // first that is not (or the first operand that is no AND or OR) is the
  // lowest part.
  std::vector<TExpTokenPtr> spine;
  std::vector<bool> operandsUnderOr;
  TExpTokenPtr current = std::move(slot);
  bool orAbove = underOr;
  TExpTokenPtr lowest;
  for (std::size_t i = 1;; ++i) {
    const bool under = orAbove || current->Opcode == op::Or;
    TExpTokenPtr left = current->TakeLeft();
    spine.push_back(std::move(current));
    operandsUnderOr.push_back(under);
    orAbove = under;
    const bool inChain = left != nullptr && i < chain.size() && left.get() == chain[i];
    if (inChain && rules.Descend(*left, facts[i], under)) {
      current = std::move(left);
      continue;
    }
    if (inChain) {
      rules.PlaceWhole(left, facts[i], under);
    } else if (left != nullptr) {
      rules.SplitOperand(left, under);
    }
    lowest = std::move(left);
    break;
  }

  // Back up: each right operand is split after everything before it.
  TExpTokenPtr remaining = std::move(lowest);
  for (std::size_t j = spine.size(); j > 0; --j) {
    TExpTokenPtr& node = spine[j - 1];
    TExpTokenPtr right = node->TakeRight();
    if (right != nullptr) rules.SplitOperand(right, operandsUnderOr[j - 1]);
    if (remaining != nullptr && right != nullptr) {
      node->SetLeft(std::move(remaining));
      node->SetRight(std::move(right));
      remaining = std::move(node);
    } else if (right != nullptr) {
      remaining = std::move(right);
    }
    // A node with an operand gone is replaced by the other one; with both
    // gone it leaves too. The node itself is freed with the spine.
  }
  slot = std::move(remaining);
  return slot == nullptr;
}

}  // namespace tarn

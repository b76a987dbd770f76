// Taking a chain of AND and OR nodes apart, the walk that both the WHERE
// split and the split of join conditions make: each operand is placed on its
// own, an operand that leaves the condition is removed, a node whose two
// operands both left leaves too, and a node with one operand left is
// replaced by it.
//
// Chains are as long as the parser's token limit allows (a AND b AND c ...
// is as deep as it is long), so the chain of left operands is walked in a
// loop; only right operands, which need parentheses to nest, cost a call.
// Operands are split in text order, and every decision about a node is
// taken before anything below it moves.
#pragma once

#include <functional>

#include "engine/expr/ExpToken.h"
#include "engine/sql/ConditionTables.h"

namespace tarn {

class TDataQuery;

// What a split decides an AND or OR node with.
struct TChainNodeFacts {
  // The tables the node involves.
  TConditionScope Scope;
  // Either operand holds a comparison between columns of two tables.
  bool HoldsCrossComparison = false;
};

struct TChainSplitRules {
  // Whether the operands of an AND or OR node are split one by one; when
  // not, the node is handed whole to PlaceWhole. UnderOr: the node is an
  // operand of an OR (at any depth within the split).
  std::function<bool(const TExpToken& node, const TChainNodeFacts& facts, bool underOr)> Descend;
  // Places an AND or OR node that is not split; true when it left.
  std::function<bool(TExpTokenPtr& node, const TChainNodeFacts& facts, bool underOr)> PlaceWhole;
  // Splits any operand (an AND or OR operand comes back to
  // SplitLogicalChain); true when it left.
  std::function<bool(TExpTokenPtr& node, bool underOr)> SplitOperand;
};

// Splits the AND or OR node in slot; true when nothing of it stays (slot is
// then empty).
bool SplitLogicalChain(const TDataQuery& query, TExpTokenPtr& slot, bool underOr, const TChainSplitRules& rules);

}  // namespace tarn

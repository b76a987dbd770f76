#include "engine/sql/JoinConditionSplit.h"

#include <utility>

#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/LogicalChainSplit.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/WhereSplitter.h"

namespace tarn {

TJoinConditionSplit::TJoinConditionSplit(TDataQuery& query) : FQuery(query) {}

void TJoinConditionSplit::SplitAllJoinConditions() {
  for (const auto& table : FQuery.SourceTables)
    for (const auto& join : table->Joins)
      if (join->Condition != nullptr) SplitCondition(*join);
}

void TJoinConditionSplit::SplitCondition(TJoin& join) {
  if (join.Condition != nullptr) SplitPart(join, join.Condition, false);
}

bool TJoinConditionSplit::MoveToRowCondition(TJoin& join, TExpTokenPtr& part) {
  AddAndCondition(join.ToTable->RowCondition, std::move(part));
  return true;
}

bool TJoinConditionSplit::MoveToWhere(TExpTokenPtr& part) {
  TWhereSplitter(FQuery).AddWhereCondition(std::move(part));
  return true;
}

bool TJoinConditionSplit::SplitPart(TJoin& join, TExpTokenPtr& part, bool underOr) {
  if (part == nullptr) return false;
  if (IsAndOr(*part)) {
    const bool inner = join.JoinType == jt::Inner;
    TChainSplitRules rules;
    // An OR over several tables is tested per target row. Otherwise the
    // node moves whole to the WHERE unless the join is outer, it lies under
    // an OR, or it holds a comparison across tables; then its operands are
    // split.
    rules.Descend = [inner](const TExpToken& node, const TChainNodeFacts& facts, bool nodeUnderOr) {
      if (node.Opcode == op::Or && facts.Scope.Several) return false;
      return !inner || nodeUnderOr || facts.HoldsCrossComparison;
    };
    rules.PlaceWhole = [this, &join](TExpTokenPtr& node, const TChainNodeFacts& facts, bool) {
      if (node->Opcode == op::Or && facts.Scope.Several) return MoveToRowCondition(join, node);
      return MoveToWhere(node);
    };
    rules.SplitOperand = [this, &join](TExpTokenPtr& node, bool nodeUnderOr) {
      return SplitPart(join, node, nodeUnderOr);
    };
    return SplitLogicalChain(FQuery, part, underOr, rules);
  }
  if (IsNotOperator(*part)) return SplitNot(join, part, underOr);
  if (IsComparison(*part)) return SplitComparison(join, part, underOr);
  if (HasArgumentList(*part)) return PlaceRestriction(join, part, underOr);
  return false;
}

bool TJoinConditionSplit::SplitNot(TJoin& join, TExpTokenPtr& part, bool underOr) {
  std::string name;
  if (GetConditionTables(FQuery, *part, name)) return MoveToRowCondition(join, part);
  if (join.JoinType == jt::Inner && !underOr) return MoveToWhere(part);
  // Nothing under a NOT over one table can leave it: a part leaves only
  // when it spans several tables, or for the WHERE, which no part under an
  // OR or of an outer join goes to. The operand is split for its shape.
  TExpTokenPtr operand = part->TakeLeft();
  SplitPart(join, operand, true);
  part->SetLeft(std::move(operand));
  return false;
}

bool TJoinConditionSplit::SplitComparison(TJoin& join, TExpTokenPtr& part, bool underOr) {
  if (part->Left() == nullptr || part->Right() == nullptr) return false;
  const TConditionScope left = GetOperandScope(FQuery, *part->Left());
  const TConditionScope right = GetOperandScope(FQuery, *part->Right());
  if (left.HasColumns && right.HasColumns) {
    // The join comparison proper stays; one whose operand spans tables by
    // itself cannot be looked up and is tested per target row.
    if (left.Several || right.Several) return MoveToRowCondition(join, part);
    return false;
  }
  if (!left.HasColumns && right.HasColumns) TransposeComparison(*part);
  return PlaceRestriction(join, part, underOr);
}

bool TJoinConditionSplit::PlaceRestriction(TJoin& join, TExpTokenPtr& part, bool underOr) {
  std::string name;
  if (GetConditionTables(FQuery, *part, name)) return MoveToRowCondition(join, part);
  if (join.JoinType == jt::Inner && !underOr) return MoveToWhere(part);
  return false;
}

}  // namespace tarn

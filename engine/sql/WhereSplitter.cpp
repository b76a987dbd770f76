#include "engine/sql/WhereSplitter.h"

#include <utility>

#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/JoinTreeCheck.h"
#include "engine/sql/JoinTreeLayout.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/JoinTreeShape.h"
#include "engine/sql/LogicalChainSplit.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

bool IsConstant(const TExpToken* token) { return token != nullptr && token->Kind == tk::ConstantValue; }

}  // namespace

TWhereSplitter::TWhereSplitter(TDataQuery& query) : FQuery(query) {}

TExpressionVerifier& TWhereSplitter::Verifier() const { return *FQuery.GetStatement().Verifier; }

void TWhereSplitter::SplitWhereClause() {
  if (FQuery.WhereCondition == nullptr) return;
  if (SplitWhereCondition(FQuery.WhereCondition)) FQuery.HasWhere = false;
}

void TWhereSplitter::AddWhereCondition(TExpTokenPtr condition) {
  AddAndCondition(FQuery.WhereCondition, std::move(condition));
  FQuery.HasWhere = true;
}

void TWhereSplitter::AddScanCondition(TExpTokenPtr condition) {
  AddAndCondition(FQuery.ScanCondition, std::move(condition));
  FQuery.HasScanCondition = true;
}

void TWhereSplitter::AddRowCondition(TExpTokenPtr condition) {
  AddAndCondition(FQuery.RowConditions, std::move(condition));
  FQuery.HasRowConditions = true;
}

bool TWhereSplitter::MoveToScan(TExpTokenPtr& node) {
  AddScanCondition(std::move(node));
  return true;
}

bool TWhereSplitter::SplitWhereCondition(TExpTokenPtr& node) {
  if (node == nullptr) return false;
  if (IsAndOr(*node)) {
    // AND: both operands are split. OR: over one table and without a
    // comparison across tables its operands are split too (nothing in them
    // can leave); otherwise it is tested on every combination of rows.
    TChainSplitRules rules;
    rules.Descend = [](const TExpToken& part, const TChainNodeFacts& facts, bool) {
      return part.Opcode == op::And || (!facts.Scope.Several && !facts.HoldsCrossComparison);
    };
    rules.PlaceWhole = [this](TExpTokenPtr& part, const TChainNodeFacts&, bool) { return MoveToScan(part); };
    rules.SplitOperand = [this](TExpTokenPtr& part, bool) { return SplitWhereCondition(part); };
    return SplitLogicalChain(FQuery, node, false, rules);
  }
  if (IsNotOperator(*node)) return SplitNot(node);
  if (IsComparison(*node)) return SplitComparison(node);
  if (HasArgumentList(*node)) {
    std::string name;
    return GetConditionTables(FQuery, *node, name) ? MoveToScan(node) : false;
  }
  return false;
}

bool TWhereSplitter::SplitNot(TExpTokenPtr& node) {
  std::string name;
  const bool several = GetConditionTables(FQuery, *node, name);
  if (several || (node->Left() != nullptr && HasCrossTableComparison(FQuery, *node->Left()))) return MoveToScan(node);
  return false;
}

bool TWhereSplitter::SplitComparison(TExpTokenPtr& node) {
  if (node->Left() == nullptr || node->Right() == nullptr) return false;
  const TConditionScope left = GetOperandScope(FQuery, *node->Left());
  const TConditionScope right = GetOperandScope(FQuery, *node->Right());
  if (left.HasColumns && right.HasColumns) {
    // An operand that spans tables by itself (a.x = a.y + b.z) joins
    // nothing: the comparison is tested on every combination of rows.
    if (left.Several || right.Several) return MoveToScan(node);
    std::string merged;
    if (!MergeTableNames(left.Names, right.Names, merged)) return false;
    return SplitTwoTableComparison(node, left.Names, right.Names);
  }
  if (!left.HasColumns && right.HasColumns) TransposeComparison(*node);
  std::string name;
  return GetConditionTables(FQuery, *node, name) ? MoveToScan(node) : false;
}

bool TWhereSplitter::SplitTwoTableComparison(TExpTokenPtr& node, const std::string& leftName,
                                             const std::string& rightName) {
  TSourceTable* a = FindSourceTable(FQuery, leftName);
  TSourceTable* b = FindSourceTable(FQuery, rightName);
  if (a == nullptr || b == nullptr) {
    Verifier().RaiseErrorAtToken(*node, "Internal error: cannot validate table correlation names involved in join");
  }
  // The table bound first is the join's source, its column on the left.
  auto exchange = [&] {
    TransposeComparison(*node);
    std::swap(a, b);
  };
  if (b->Ordinal < a->Ordinal) exchange();
  if (HasJoinTo(*b, jt::Inner, *a)) exchange();
  if (HasJoinTo(*a, jt::Inner, *b)) {
    // Joined already: the comparison adds to that join.
    if (ComputedTargetSide(*node)) return MoveToScan(node);
    TJoinTree::AddJoin(*a, jt::Inner, std::move(node), *b);
    return true;
  }
  if (HasJoinTo(*a, jt::LeftOuter, *b) || HasJoinTo(*b, jt::LeftOuter, *a)) return MoveToScan(node);
  // Joined through other tables already: one more join would close a loop.
  if (FindDriver(FQuery, *a) == FindDriver(FQuery, *b)) return MoveToScan(node);
  return JoinTrees(node, *a, *b);
}

bool TWhereSplitter::ComputedTargetSide(const TExpToken& comparison) {
  // A computed operand on the target's side (b.y + 1) cannot be looked up
  // in the target's index per source row.
  const TExpToken* targetSide = comparison.Right();
  return !IsConstant(targetSide) && ContainsConstant(targetSide);
}

bool TWhereSplitter::JoinTrees(TExpTokenPtr& node, TSourceTable& a, TSourceTable& b) {
  if (FindJoinSource(FQuery, jt::LeftOuter, b) != nullptr) {
    if (ComputedTargetSide(*node)) return MoveToScan(node);
    // An outer join's target is joined by that join alone.
    Verifier().RaiseErrorAtToken(*node, "Table correlation name " + b.CorrelationName +
                                            " is the target of multiple join conditions in the WHERE or JOIN clause");
  }
  // A data change works on its first table, which must keep driving: it
  // becomes no target, and the tree under it is not turned round.
  const TSourceTable* changed = FQuery.StatementKind != sk::Select ? FQuery.GetFirstSourceTable() : nullptr;
  auto isTop = [&](TSourceTable& table) { return FindDriver(FQuery, table) == &table; };
  auto canTurn = [&](TSourceTable& table) {
    return !IsUnderJoinType(FQuery, jt::LeftOuter, table) && FindDriver(FQuery, table) != changed;
  };
  // The ways to join the two trees, in order: b's tree under a when b is at
  // its top; else a's tree under b when a is; else b's tree turned round so
  // that b is at its top, or a's likewise.
  struct TWay {
    bool Applies;
    bool AUnderB;
    TSourceTable* TurnedRound;
  };
  const TWay ways[] = {
      {isTop(b) && &b != changed, false, nullptr},
      {isTop(a) && &a != changed, true, nullptr},
      {canTurn(b), false, &b},
      {canTurn(a), true, &a},
  };
  for (const TWay& way : ways) {
    if (!way.Applies) continue;
    if (way.AUnderB) TransposeComparison(*node);
    if (ComputedTargetSide(*node)) return MoveToScan(node);
    TSourceTable& source = way.AUnderB ? b : a;
    TSourceTable& target = way.AUnderB ? a : b;
    if (TJoin* join = PlaceJoin(source, target, way.TurnedRound)) {
      AddAndCondition(join->Condition, std::move(node));
      FQuery.HasJoins = true;
      CheckJoinTree(FQuery, {.CountConditions = false});
      return true;
    }
    if (way.AUnderB) TransposeComparison(*node);
  }
  return MoveToScan(node);
}

TJoin* TWhereSplitter::PlaceJoin(TSourceTable& source, TSourceTable& target, TSourceTable* turnedRound) {
  const TJoinTreeShape before(FQuery);
  TJoinTree tree(FQuery);
  if (turnedRound != nullptr) {
    tree.ReverseJoin(jt::Inner, *turnedRound);
    tree.NumberSourceTables();
  }
  if (turnedRound != nullptr || target.Ordinal < source.Ordinal) {
    // The target's tree follows its new source.
    target.Ordinal = static_cast<std::uint16_t>(source.Ordinal + 1);
    tree.SetJoinLevels(target);
  }
  TJoinTree::AddJoin(source, jt::Inner, nullptr, target);
  // Laid out, every table still stands below the tables its conditions
  // read, or the attempt is put back.
  // Laying out may hang the join lower than its source.
  if (TJoinTreeLayout(FQuery).Apply()) return FindJoinInto(FQuery, target);
  before.Restore(FQuery);
  return nullptr;
}

}  // namespace tarn

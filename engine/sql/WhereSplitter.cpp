#include "engine/sql/WhereSplitter.h"

#include <utility>

#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/JoinTreeQueries.h"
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
  const TConditionScope left = GetConditionScope(FQuery, *node->Left());
  const TConditionScope right = GetConditionScope(FQuery, *node->Right());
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
  TJoinTree tree(FQuery);
  // The earlier table is the join's source, its column on the left.
  auto exchange = [&] {
    TransposeComparison(*node);
    std::swap(a, b);
  };
  if (b->Ordinal < a->Ordinal) exchange();

  if (HasJoinTo(*a, jt::Inner, *b)) {
    // Joined already: the comparison adds to that join.
  } else if (HasJoinTo(*a, jt::LeftOuter, *b) || HasJoinTo(*b, jt::LeftOuter, *a)) {
    return MoveToScan(node);
  } else if (HasJoinTo(*b, jt::Inner, *a)) {
    exchange();
  } else if (IsInnerJoinTarget(FQuery, *b)) {
    if (IsJoinedThrough(*a, *b) || IsInnerJoinTarget(FQuery, *a)) return MoveToScan(node);
    if (FQuery.StatementKind != sk::Select && a == FQuery.GetFirstSourceTable()) {
      // The changed table must stay the driver: b drives its former source
      // instead, and a joins to b.
      tree.ReverseJoin(jt::Inner, *b);
      tree.NumberSourceTables();
    } else {
      exchange();
      b->Ordinal = static_cast<std::uint16_t>(a->Ordinal + 1);
      tree.SetJoinLevels(*b);
    }
  }

  // A computed operand on the target's side (b.y + 1) cannot be looked up
  // in the target's index per source row.
  const TExpToken* targetSide = node->Right();
  if (!IsConstant(targetSide) && ContainsConstant(targetSide)) return MoveToScan(node);
  // A join from the target back to the source would close a loop.
  if (IsJoinedThrough(*b, *a)) return MoveToScan(node);
  TJoinTree::AddJoin(*a, jt::Inner, std::move(node), *b);
  FQuery.HasJoins = true;
  return true;
}

}  // namespace tarn

// Running a join: the filter a join keeps on its target's cursor. The
// condition is rewritten once per run into target columns compared with
// constants bound to the other tables' expressions; for each row of the
// source only those constants are evaluated again and the filter's records
// rebuilt, so an index on the target's join column answers every probe.
// A constant keeps the type of its expression: the comparison decides the
// pair of types by the operators' rules, as it does for the rows it joins,
// and an index of another type restates it (IndexedCondition.h).
#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/Join.h"
#include "engine/sql/JoinProbe.h"
#include "engine/sql/PlanWriter.h"
#include "engine/sql/SourceTable.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/WhereApplication.h"

namespace tarn {

namespace {

// Which tables the columns of a tree belong to, seen from a join's target.
struct TColumnOwners {
  bool Target = false;
  bool Others = false;
};

void CollectColumnOwners(const TExpToken* token, const TSourceTable& target, TColumnOwners& owners) {
  if (token == nullptr) return;
  if (token->Kind == tk::ColumnName) {
    auto* const* table = std::get_if<TSourceTable*>(&token->Source);
    if (table != nullptr && *table == &target) {
      owners.Target = true;
    } else {
      owners.Others = true;
    }
    return;
  }
  CollectColumnOwners(token->Left(), target, owners);
  CollectColumnOwners(token->Right(), target, owners);
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) CollectColumnOwners(token->GetArgument(i), target, owners);
}

TColumnOwners ColumnOwners(const TExpToken* token, const TSourceTable& target) {
  TColumnOwners owners;
  CollectColumnOwners(token, target, owners);
  return owners;
}

// Rewrites one join condition for its target.
class TJoinConditionRewriter {
 public:
  TJoinConditionRewriter(TDataQuery& query, const TSourceTable& target)
      : FTarget(target), FContext(TColumnValues(query).SourceRowContext()) {}

  TExpTokenPtr Rewrite(const TExpToken& node) const {
    const TColumnOwners owners = ColumnOwners(&node, FTarget);
    // Nothing of the target in it: one value for each source row.
    if (!owners.Target) return owners.Others ? Fold(node) : Prepare(node);
    if (!owners.Others) return Prepare(node);
    if (IsAndOr(node) || IsNotOperator(node)) return CopyWithRewrittenLinks(node);
    if (IsComparison(node) && node.Left() != nullptr && node.Right() != nullptr) return RewriteComparison(node);
    return CopyWithRewrittenLinks(node);
  }

 private:
  // A comparison between the target's side and the other tables' side: the
  // target's side goes left, the other side becomes a constant of its own
  // type.
  TExpTokenPtr RewriteComparison(const TExpToken& node) const {
    const TColumnOwners left = ColumnOwners(node.Left(), FTarget);
    const TColumnOwners right = ColumnOwners(node.Right(), FTarget);
    const bool targetRight = right.Target && !right.Others && !left.Target;
    const bool targetLeft = left.Target && !left.Others && !right.Target;
    if (!targetRight && !targetLeft) return CopyWithRewrittenLinks(node);
    const TExpToken& targetSide = targetRight ? *node.Right() : *node.Left();
    const TExpToken& otherSide = targetRight ? *node.Left() : *node.Right();
    auto comparison = std::make_unique<TExpToken>();
    comparison->Assign(node);
    comparison->Kind = tk::BinaryOperator;
    if (targetRight) MirrorComparisonOperator(*comparison);
    comparison->IgnoreCase = IsCaseFunctionOfField(&targetSide) && IsCaseFunctionOfField(&otherSide) &&
                             targetSide.Opcode == otherSide.Opcode;
    comparison->SetLeft(Prepare(targetSide));
    comparison->SetRight(Fold(otherSide));
    return comparison;
  }

  TExpTokenPtr CopyWithRewrittenLinks(const TExpToken& node) const {
    auto copy = std::make_unique<TExpToken>();
    copy->Assign(node);
    if (node.Left() != nullptr) copy->SetLeft(Rewrite(*node.Left()));
    if (node.Right() != nullptr) copy->SetRight(Rewrite(*node.Right()));
    for (std::size_t i = 0; i < node.ArgumentCount(); ++i) {
      const TExpToken* argument = node.GetArgument(i);
      copy->SetArgument(i, argument != nullptr ? Rewrite(*argument) : nullptr);
    }
    return copy;
  }

  // The operand's value now, in its own type, evaluated again from the
  // operand itself (which the join's condition keeps) whenever the filter
  // is refreshed.
  TExpTokenPtr Fold(const TExpToken& operand) const {
    TExpTokenPtr constant = FoldConstantOperand(operand, operand, FContext);
    constant->BoundExpression = const_cast<TExpToken*>(&operand);
    return constant;
  }

  TExpTokenPtr Prepare(const TExpToken& node) const {
    TExpTokenPtr prepared = PrepareExpression(node, FContext, {.NoPartialCompare = true});
    return prepared != nullptr ? std::move(prepared) : CopyExpression(&node);
  }

  const TSourceTable& FTarget;
  TEvaluationContext FContext;
};

}  // namespace

TExpTokenPtr TJoin::RewriteCondition() const {
  if (Condition == nullptr) return nullptr;
  return TJoinConditionRewriter(FromTable->Query, *ToTable).Rewrite(*Condition);
}

void TJoin::ApplyFilter() {
  TDataQuery& query = FromTable->Query;
  TDataCursor& cursor = *ToTable->Cursor;
  if (Filter != nullptr) {
    if (Probe != nullptr && Probe->StillServes()) {
      Probe->Refresh(query);
      return;
    }
    if (Probe != nullptr) {
      // Another filter came to the cursor: navigation takes over.
      StopProbing();
      cursor.ActivateFilter(Filter);
    }
    cursor.RefreshFilter(*Filter, nullptr, TColumnValues(query).SourceRowContext().FieldCallback, &query);
    return;
  }
  TFilter& filter = cursor.AddFilter({.Expression = RewriteCondition().release(),
                                      .OwnsExpression = true,
                                      .EstimateCosts = query.JoinOptimizeCosts,
                                      .RunsAfterOthers = true,
                                      .Services = &query.GetEvaluationServices()});
  Filter = &filter;
  TPlanWriter plan(query);
  if (plan.IsWanted()) {
    if (ContainsTextSearch(Condition.get())) {
      plan.AddPlanLine(
          "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
      plan.AddPlanLine();
    }
    if (ContainsNotOperator(Condition.get())) {
      plan.AddPlanLine(
          "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need "
          "for an additional record scan to remove deleted records");
      plan.AddPlanLine();
    }
    std::string level = FilterLevelText(filter);
    if (query.JoinOptimizeCosts) {
      level += " and is estimated to cost " + std::to_string(filter.GetEstimatedCost()) + " bytes per candidate row";
    }
    plan.AddExpressionReport(*Condition, level);
  }
  if (TJoinProbe::Serves(cursor, filter)) {
    Probe = std::make_unique<TJoinProbe>(cursor, filter);
    ToTable->Probe = Probe.get();
    Probe->Refresh(query);
    return;
  }
  cursor.ActivateFilter(&filter);
}

void TJoin::ReportRowCondition() {
  if (ToTable->RowCondition == nullptr || RowConditionReported) return;
  RowConditionReported = true;
  TPlanWriter plan(FromTable->Query);
  if (!plan.IsWanted()) return;
  plan.AddExpressionReport(*ToTable->RowCondition, "is UN-OPTIMIZED");
}

bool TJoin::Apply() {
  if (Condition != nullptr) ApplyFilter();
  ReportRowCondition();
  return ToTable->First() || (JoinType == jt::LeftOuter && ToTable->NullRowCombines);
}

}  // namespace tarn

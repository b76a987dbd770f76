/*
 * Carries out a block's WHERE condition at run time. ApplyNode takes the condition apart at its
 * ANDs until a part involves at most one table, and ApplyTableCondition then decides between a
 * cursor filter and a per-row condition from the pass, the optimization level, the joins and the
 * estimated cost. The entry points at the end build a fresh TWhereApplication for each call, so
 * whatever must last from one pass to the next (CostKnown, AccumulatedCost, RowConditions,
 * WhereNeverHolds) lives in the TDataQuery. Pass 1 has to come first: it resets WhereNeverHolds,
 * and its filters supply the cost that later ones are weighed against.
 */
#include "engine/sql/WhereApplication.h"

#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/SQLNames.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

// The evaluator leaves its result in the condition's own node, so the node cannot be const, and
// IsNull is tested before the value is read.
bool SourceConditionHolds(TDataQuery& query, TExpToken& condition) {
  EvaluateExpression(condition, TColumnValues(query).SourceRowContext());
  return !condition.IsNull && ReadTokenWord(condition) != 0;
}

// The caller owns the returned tree and the block's condition stays untouched, so the same
// condition can be prepared again in the other pass or after its filter was dropped.
TExpTokenPtr PrepareSourceCondition(TDataQuery& query, const TExpToken& condition) {
  TExpTokenPtr prepared =
      PrepareExpression(condition, TColumnValues(query).SourceRowContext(), {.NoPartialCompare = true});
  // A comparison already in its evaluation form is not prepared again.
  return prepared != nullptr ? std::move(prepared) : CopyExpression(&condition);
}

TWhereApplication::TWhereApplication(TDataQuery& query) : FQuery(query), FPlan(query) {}

void TWhereApplication::WriteWhereHeading() {
  if (!FPlan.IsWanted()) return;
  FPlan.AddHeading("WHERE Clause Execution");
  const TExpToken* where = FQuery.WhereCondition.get();
  if (ContainsTextSearch(where)) {
    FPlan.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    FPlan.AddPlanLine();
  }
  if (ContainsNotOperator(where)) {
    FPlan.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need "
        "for an additional record scan to remove deleted records");
    FPlan.AddPlanLine();
  }
}

void TWhereApplication::ApplyWhereConditions(std::uint8_t pass) {
  // Cleared only in pass 1: a new run must not inherit the last run's answer, while the later pass
  // must keep what pass 1 found.
  if (pass == 1) FQuery.WhereNeverHolds = false;
  if (FQuery.WhereCondition != nullptr) ApplyNode(pass, *FQuery.WhereCondition);
}

// A name holding ';' is a list of tables and counts as several. For example, a.x = 1 AND a.y = 2
// goes whole to a, while a.x = 1 AND b.y = 2 is split and each operand goes to its own table.
void TWhereApplication::ApplyNode(std::uint8_t pass, TExpToken& node) {
  std::string name;
  const bool several = GetConditionTables(FQuery, node, name) || name.find(';') != std::string::npos;
  if (!several) {
    if (name.empty()) return ApplyConstantCondition(pass, node);
    TSourceTable* table = FindSourceTable(FQuery, name);
    if (table == nullptr) {
      FQuery.RaiseExecutionError("Internal error: table correlation name " + name +
                                 " referenced in WHERE clause is not defined in the FROM clause");
    }
    return ApplyTableCondition(pass, node, *table);
  }
  // Over several tables only an AND can be taken apart: the operands of a
  // NOT or an OR applied each to its table would select other rows than
  // the whole (preparation moves such conditions to the scan condition).
  if (node.Kind == tk::BinaryOperator && node.Opcode == op::And) {
    if (node.Left() != nullptr) ApplyNode(pass, *node.Left());
    if (node.Right() != nullptr) ApplyNode(pass, *node.Right());
    return;
  }
  if (node.Kind == tk::ColumnName || node.Kind == tk::ConstantValue) return;
  FQuery.RaiseExecutionError("Internal error: table filter error");
}

void TWhereApplication::ApplyConstantCondition(std::uint8_t pass, const TExpToken& condition) {
  // A live result, and the index shortcut, read the table's cursor itself:
  // only a filter there restricts them.
  if ((FQuery.ResultIsLive || FQuery.CountFromIndex) && !FQuery.SourceTables.empty()) {
    return ApplyTableCondition(pass, condition, *FQuery.SourceTables.front());
  }
  // Only pass 1 evaluates the part. The flag is set and not cleared here, so in 1 = 0 AND a.x = 5
  // AND b.y = 2 the false part decides for the whole WHERE, whatever parts follow.
  if (pass != 1) return;
  TExpTokenPtr prepared = PrepareSourceCondition(FQuery, condition);
  if (!SourceConditionHolds(FQuery, *prepared)) FQuery.WhereNeverHolds = true;
}

bool TWhereApplication::IsOuterTarget(const TSourceTable& table) const {
  return FQuery.HasJoins && IsUnderJoinType(FQuery, jt::LeftOuter, table);
}

// Prepares and rates the condition in either pass, so that the two passes share the parts out by
// level: one with an index level is handled in pass 1 and skipped later, one at FilterLevelNone
// the other way round. A live result or the index shortcut takes a filter whatever the level or
// pass.
void TWhereApplication::ApplyTableCondition(std::uint8_t pass, const TExpToken& condition, TSourceTable& table) {
  TExpTokenPtr prepared = PrepareSourceCondition(FQuery, condition);
  if (FQuery.ResultIsLive || FQuery.CountFromIndex) return Install(std::move(prepared), condition, table);
  const std::uint8_t level = table.Cursor->OptimizeCondition(*prepared, false);
  if (level != FilterLevelNone) {
    if (pass != 1) return;
    if (IsOuterTarget(table)) return AddRowCondition(std::move(prepared), condition, OuterReport(table));
    return Install(std::move(prepared), condition, table);
  }
  if (pass == 1) return;
  if (IsOuterTarget(table)) return AddRowCondition(std::move(prepared), condition, OuterReport(table));
  if (!FQuery.HasJoins) return AddRowCondition(std::move(prepared), condition, RowReport(level, table));
  // A join query filters each table before the joins, unless the filters
  // already installed are estimated to read fewer bytes than this scan.
  const bool costKnown = FQuery.CostKnown;
  // Read before the new filter is added; its own cost joins the sum only in CompleteInstall, once
  // it is kept.
  const std::int64_t costSoFar = FQuery.AccumulatedCost;
  TFilter& filter = AddTableFilter(std::move(prepared), table);
  // With 4000 bytes accumulated, a filter estimated at 10000 is dropped, while one at 3000 is kept
  // and raises the sum to 7000. While no cost is known there is nothing to compare with, and the
  // filter stays.
  if (costKnown && costSoFar < filter.GetEstimatedCost()) {
    table.Cursor->DropFilter(&filter);
    // The dropped filter owned the first prepared tree, so the row condition needs a newly
    // prepared one.
    return AddRowCondition(PrepareSourceCondition(FQuery, condition), condition,
                           RowReport(FilterLevelNone, table));
  }
  CompleteInstall(filter, condition, table);
}

void TWhereApplication::Install(TExpTokenPtr prepared, const TExpToken& condition, TSourceTable& table) {
  CompleteInstall(AddTableFilter(std::move(prepared), table), condition, table);
}

// Ownership of the tree passes to the filter through release() and OwnsExpression. The filter is
// not yet active, which lets the caller read its estimate and still drop it.
TFilter& TWhereApplication::AddTableFilter(TExpTokenPtr prepared, TSourceTable& table) {
  return table.Cursor->AddFilter({.Expression = prepared.release(),
                                  .OwnsExpression = true,
                                  .EstimateCosts = true,
                                  .Services = &FQuery.GetEvaluationServices()});
}

void TWhereApplication::CompleteInstall(TFilter& filter, const TExpToken& condition, TSourceTable& table) {
  // Set apart from the sum because a cost of 0 is also an estimate: after a filter costing 0, a
  // later unindexed one costing 1 byte is dropped.
  FQuery.CostKnown = true;
  FQuery.AccumulatedCost += filter.GetEstimatedCost();
  if (FPlan.IsWanted()) {
    FPlan.AddExpressionReport(condition, FilterLevelText(filter) + ", covers " +
                                         std::to_string(filter.GetEstimatedCount()) +
                                         " rows or index keys, costs " + std::to_string(filter.GetEstimatedCost()) +
                                         " bytes, and will be applied to the " + table.TableName + " table (" +
                                         table.CorrelationName + ") before any joins");
  }
  table.Cursor->ActivateFilter(&filter);
}

// The report takes the block's own condition, since the prepared tree has by then been moved into
// RowConditions.
void TWhereApplication::AddRowCondition(TExpTokenPtr prepared, const TExpToken& condition,
                                        const std::string& report) {
  AddAndCondition(FQuery.RowConditions, std::move(prepared));
  FQuery.HasRowConditions = true;
  if (FPlan.IsWanted()) FPlan.AddExpressionReport(condition, report);
}

std::string TWhereApplication::OuterReport(const TSourceTable& table) const {
  return "will be applied to each candidate row in the result set as the result set is generated due to the " +
         table.TableName + " table (" + table.CorrelationName + ") being the target of an OUTER join";
}

std::string TWhereApplication::RowReport(std::uint8_t level, const TSourceTable& table) const {
  return "is " + OptimizeLevelToStr(level) + " and will be applied to each candidate row in the " + table.TableName +
         " table (" + table.CorrelationName + ") as the result set is generated";
}

// ---- The block's entry points ----

void TDataQuery::WriteWhereHeading() { TWhereApplication(*this).WriteWhereHeading(); }

void TDataQuery::ApplyWhereConditions(std::uint8_t pass) { TWhereApplication(*this).ApplyWhereConditions(pass); }

void TDataQuery::ApplyTableCondition(std::uint8_t pass, const TExpToken& condition, TSourceTable& table) {
  TWhereApplication(*this).ApplyTableCondition(pass, condition, table);
}

// A block without a scan condition, or with one already settled, passes every combination of rows
// without evaluating anything.
bool TDataQuery::MatchesScanCondition() {
  return !HasScanCondition || ScanCondition == nullptr || ScanConditionSettled ||
         SourceConditionHolds(*this, *ScanCondition);
}

// Tests the conditions that AddRowCondition joined by AND, so a row passes only when all of them
// are true; a null result rejects it.
bool TDataQuery::MatchesRowConditions() {
  return !HasRowConditions || RowConditions == nullptr || SourceConditionHolds(*this, *RowConditions);
}

}  // namespace tarn

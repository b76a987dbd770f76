/*
 * Tries to start the nested loops of a query from a smaller table, and writes the attempt and its
 * outcome to the query plan. One run grades how well indexes serve the current joins, then takes
 * untried candidates from the smallest up, lays each out as driver and grades again. The first
 * acceptable candidate ends the search, and a rejected one has its tree restored before the next.
 * All steps work on the same query object, whose JoinOrder list carries the tried tables from one
 * step to the next. The reporting methods at the end only write plan text.
 */
#include "engine/sql/JoinOrdering.h"

#include <algorithm>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinDescription.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/JoinTreeCheck.h"
#include "engine/sql/JoinTreeLayout.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/JoinTreeShape.h"
#include "engine/sql/PlanWriter.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// The level b keeps what a promised: full stays full, partial at least partial.
bool LevelNotWorse(std::uint8_t a, std::uint8_t b) { return b >= a; }

}  // namespace

TJoinOrdering::TJoinOrdering(TDataQuery& query) : FQuery(query) {}

// With a driver of 1000 records and inner targets of 200 and 40, the 40 is tried first. If its
// order is refused, the tree goes back and the 200 is tried against the same starting level.
void TJoinOrdering::OptimizeJoinOrder() {
  TPlanWriter plan(FQuery);
  const std::uint8_t before = GetJoinOptimizeLevel();
  if (plan.IsWanted()) {
    plan.AddHeading("Join Ordering");
    WriteJoinDescription();
    if (!FQuery.NoJoinOptimize) {
      plan.AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      plan.AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins "
          "in their declared order");
      plan.AddPlanLine();
    }
  }
  // This list holds the candidates tried in this run, not the order of the tables. Without the
  // clearing, WasTried would still exclude the tables of an earlier run.
  FQuery.JoinOrder.clear();
  bool attempted = false;
  bool kept = false;
  // Each attempt adds one table to the tried list, so one pass per source table is enough. A pass
  // that finds nothing to reorder changes nothing, and the remaining passes just run out.
  for (std::size_t i = 0; i < FQuery.SourceTables.size() && !kept; ++i) {
    if (!CanReorderJoins()) continue;
    attempted = true;
    // Taken before the attempt, which changes the tree in place.
    const TJoinTreeShape former(FQuery);
    TSourceTable* candidate = MakeSmallestTableDriver();
    if (candidate == nullptr) continue;
    // The candidate is tried once, whether or not it could drive.
    FQuery.JoinOrder.push_back(candidate);
    // A non-null candidate may still not be the driver, so its place at the front is tested first.
    // Only then are the joins graded again, which overwrites the level stored in each join.
    if (FQuery.SourceTables.front().get() == candidate && LevelNotWorse(before, GetJoinOptimizeLevel()) &&
        JoinsAreOrdered(FQuery)) {
      kept = true;
    } else {
      RestoreDriver(former);
    }
  }
  if (!plan.IsWanted()) return;
  if (kept) {
    plan.AddHeading("Optimized Join Ordering");
    WriteJoinDescription();
    return;
  }
  // An attempt blocked for another reason, such as a per-row condition, gets the second message.
  plan.AddPlanLine(!attempted && FQuery.NoJoinOptimize
                       ? "The joins have not been attempted to be optimized due to the inclusion of the "
                         "NOJOINOPTIMIZE clause"
                       : "The joins are already in optimal order and cannot be optimized any further");
  plan.AddPlanLine();
}

std::uint8_t TJoinOrdering::GetJoinOptimizeLevel() {
  // Full is the starting value for the AND, so a query without join conditions counts as fully
  // served. Joins without a condition are passed over.
  std::uint8_t level = FilterLevelFull;
  for (const auto& table : FQuery.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      TExpTokenPtr rewritten = join->RewriteCondition();
      join->OptimizeLevel = join->ToTable->Cursor->OptimizeCondition(*rewritten, false);
      level = TDataCursor::GetAndOptimizeLevel(level, join->OptimizeLevel);
    }
  }
  return level;
}

bool TJoinOrdering::CanReorderJoins() {
  if (FQuery.NoJoinOptimize || FQuery.SourceTables.empty()) return false;
  for (const auto& table : FQuery.SourceTables)
    if (table->RowCondition != nullptr) return false;
  std::int32_t count = 0;
  const TSourceTable* candidate = FindSmallestCandidate(count);
  const TSourceTable& driver = *FQuery.SourceTables.front();
  // The count is set only when a candidate was found, hence the null test first. Equal counts do
  // not qualify: 40 against a driver of 40 gives false, 39 gives true.
  return candidate != nullptr && candidate != &driver && count < driver.Cursor->GetRecordCount();
}

TSourceTable* TJoinOrdering::MakeSmallestTableDriver() {
  const TSourceTable& driver = *FQuery.SourceTables.front();
  std::int32_t count = 0;
  TSourceTable* candidate = FindSmallestCandidate(count);
  // The same test as in CanReorderJoins, repeated because this method can be called by itself.
  if (candidate == nullptr || candidate == &driver || count >= driver.Cursor->GetRecordCount()) return nullptr;
  // The candidate drives the inner joins above it; laid out, its tree comes
  // first and every other tree, the former driver's among them, hangs from
  // it by a cartesian join. Only an order the conditions allow is laid out.
  const TJoinTreeShape former(FQuery);
  TJoinTree tree(FQuery);
  tree.ReverseJoin(jt::Inner, *candidate);
  tree.NumberSourceTables();
  // Set after the numbering, so that the layout sees the candidate at 0.
  candidate->Ordinal = 0;
  if (TJoinTreeLayout(FQuery).Apply()) {
    CheckJoinTree(FQuery);
  } else {
    former.Restore(FQuery);
  }
  // Returned even when the former shape was put back, so that the caller can record it as tried
  // and not pick it again.
  return candidate;
}

void TJoinOrdering::RestoreDriver(const TJoinTreeShape& former) {
  former.Restore(FQuery);
  CheckJoinTree(FQuery);
}

// Leaves count untouched when it returns null, so callers must test the pointer before using the
// count.
TSourceTable* TJoinOrdering::FindSmallestCandidate(std::int32_t& count) const {
  TSourceTable* smallest = nullptr;
  for (const auto& table : FQuery.SourceTables) {
    if (!IsCandidate(*table)) continue;
    const std::int32_t records = table->Cursor->GetRecordCount();
    // The null test comes first because count holds no candidate's number until one is found.
    if (smallest == nullptr || records < count) {
      smallest = table.get();
      count = records;
    }
  }
  return smallest;
}

// A candidate must be the target of an inner join whose source is not under a left outer join, and
// must not have been tried in this run.
bool TJoinOrdering::IsCandidate(TSourceTable& table) const {
  const TSourceTable* source = FindJoinSource(FQuery, jt::Inner, table);
  if (source == nullptr || IsUnderJoinType(FQuery, jt::LeftOuter, *source) || WasTried(table)) return false;
  if (FQuery.StatementKind == sk::Select) return true;
  // A data change works on the first table, which has to stay the driver.
  const TSourceTable* first = FQuery.GetFirstSourceTable();
  // Also refuses a table whose driver is that first table, since reversing the joins above it
  // would displace the first table.
  return &table != first && FindDriver(FQuery, table) != first;
}

bool TJoinOrdering::WasTried(const TSourceTable& table) const {
  return std::find(FQuery.JoinOrder.begin(), FQuery.JoinOrder.end(), &table) != FQuery.JoinOrder.end();
}

void TJoinOrdering::WriteJoinDescription() {
  TPlanWriter plan(FQuery);
  plan.AddPlanLine(DescribeJoins(FQuery));
  plan.AddPlanLine();
}

// ---- The block's entry points ----

void TDataQuery::OptimizeJoinOrder() { TJoinOrdering(*this).OptimizeJoinOrder(); }

void TDataQuery::ReportScanExecution() {
  TPlanWriter plan(*this);
  if (!plan.IsWanted() || !HasScanCondition || ScanCondition == nullptr) return;
  plan.AddHeading("Scan Expression Execution");
  plan.AddExpressionReport(*ScanCondition,
                           "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
                           "result set is generated");
}

// The scan section comes first and makes its own checks, so it can appear for a query without
// joins, while the cost lines need HasJoins.
void TDataQuery::ReportRowExecution() {
  TPlanWriter plan(*this);
  if (!plan.IsWanted()) return;
  ReportScanExecution();
  if (HasJoins) {
    plan.AddHeading("Join Execution");
    if (JoinOptimizeCosts) {
      plan.AddPlanLine("Costs ARE being taken into account when executing this join");
      plan.AddPlanLine(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
          "considering costs when optimizing this join");
    } else {
      plan.AddPlanLine("Costs ARE NOT being taken into account when executing this join");
      plan.AddPlanLine(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
          "costs when optimizing this join");
    }
    plan.AddPlanLine();
  }
}

}  // namespace tarn

// A JOIN clause as written, and a join edge of the block's join tree.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/expr/ExpToken.h"
#include "engine/sql/JoinProbe.h"

namespace tarn {

class TDataQuery;
class TFilter;
class TSourceTable;

// One JOIN clause: the table it joins, its type and its ON condition. The
// condition belongs to the clause only until join analysis takes it over
// (TakeCondition); a clause whose condition was taken leaves it alive when
// it is freed, one whose condition was never taken frees it.
class TJoinExpression {
 public:
  TJoinExpression(TDataQuery& query, TSourceTable& sourceTable, TExpTokenPtr condition, std::uint8_t joinType)
      : Query(query), SourceTable(sourceTable), JoinType(joinType), Condition(std::move(condition)) {}
  TJoinExpression(const TJoinExpression&) = delete;
  TJoinExpression& operator=(const TJoinExpression&) = delete;

  TExpTokenPtr TakeCondition() { return std::move(Condition); }

  TDataQuery& Query;
  // The joined table (owned by the block's SourceTables).
  TSourceTable& SourceTable;
  // jt::Inner, jt::LeftOuter or jt::RightOuter.
  std::uint8_t JoinType = 0;
  TExpTokenPtr Condition;
};

// A join from one source table to another; held in the Joins list of
// FromTable. While a join is executed it keeps a filter on the cursor of
// ToTable; freeing the join drops that filter first, so a block frees every
// join before it closes any table.
class TJoin {
 public:
  TJoin(TSourceTable& fromTable, TSourceTable& toTable, TExpTokenPtr condition, std::uint8_t joinType)
      : FromTable(&fromTable), ToTable(&toTable), JoinType(joinType), Condition(std::move(condition)) {}
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  // Drops the join's filter from the cursor of ToTable, when there is one,
  // and its probe.
  void DropFilter();
  // ToTable is read through its cursor's navigation again.
  void StopProbing();

  // ---- Running the join (JoinFilter.cpp) ----------------------------------------------------
  // For the current row of FromTable: narrows ToTable to its matching rows
  // and stands ToTable on its first combination. True when one was found;
  // a left outer join succeeds also without one (ToTable then reads null).
  bool Apply();
  // The filter condition for ToTable, a copy (the join's own condition
  // stays unchanged): ToTable's columns compared with constants folded from
  // the other tables' parts, which every refresh evaluates again from those
  // tables' current rows. A comparison is turned so that ToTable's side is
  // on the left, where an index on its column can serve it.
  TExpTokenPtr RewriteCondition() const;
  // Builds the filter on first use (written to the plan), else refreshes it
  // from the current rows. Where navigation over the filter alone would
  // step ToTable, the filter is never activated: a probe reads ToTable
  // through it instead, which gives the same rows at a fraction of the cost.
  void ApplyFilter();
  // ToTable's per-row condition, written to the plan once per run.
  void ReportRowCondition();

  // Not owned; reversing a join exchanges them.
  TSourceTable* FromTable;
  TSourceTable* ToTable;
  // jt::Cartesian .. jt::RightOuter.
  std::uint8_t JoinType = 0;
  // Nil for a cartesian join.
  TExpTokenPtr Condition;
  // The filter on the cursor of ToTable (owned by that cursor), nil until
  // first used.
  TFilter* Filter = nullptr;
  // Reads ToTable through Filter while it serves; nil when the filter is
  // active on the cursor instead.
  std::unique_ptr<TJoinProbe> Probe;
  // How far the condition is optimised on ToTable: 0 none, 1 partial, 2 full.
  std::uint8_t OptimizeLevel = 0;
  // The per-row condition of ToTable was written to the plan in this run.
  bool RowConditionReported = false;
};

}  // namespace tarn

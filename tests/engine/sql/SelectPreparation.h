// The preparation of SELECT blocks for the tests of the result's parts, in
// the order a statement's preparation runs them: nested blocks first, then
// the block's tables, select list, grouping, ORDER BY, and either the live
// result or the canned one with its joins, conditions and result table.
#pragma once

#include "engine/sql/AggregateColumns.h"
#include "engine/sql/ClauseColumns.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinConditionSplit.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/LiveResult.h"
#include "engine/sql/OrderByIndex.h"
#include "engine/sql/ResultTable.h"
#include "engine/sql/SelectListCheck.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/WhereSplitter.h"

namespace tarn::testing {

inline void PrepareSelectBlock(TDataQuery& q) {
  TResultTableBuilder result(q);
  if (q.SelectIdentity) {
    result.CreateResultCursor();
    result.CreateResultTable();
    return;
  }
  if (q.Distinct && q.HasGroupBy) q.Distinct = false;
  TColumnBinder binder(q);
  binder.OpenSourceTables();
  TSelectListCheck(q).CheckSelectList();
  TAggregateColumns(q).CheckGrouping();
  if (q.HasOrderBy) TClauseColumns(q).ResolveOrderByColumns();
  TOrderByIndex(q).FindOrderByIndex();
  TLiveResult live(q);
  if (live.CanBeLive()) {
    if (q.WhereCondition) {
      binder.VerifyWhereCondition();
      TWhereSplitter(q).SplitWhereClause();
    }
    binder.OpenFunctionTables();
    live.InstallLiveResult();
    return;
  }
  q.ResultIsLive = q.ResultIsSourceCursor = false;
  result.AllocateSourceBuffers();
  TJoinTree joins(q);
  joins.AddCartesianJoins();
  joins.AddJoinClauses();
  joins.ReverseRightOuterJoins();
  if (q.TopCount < 0) {
    q.OrderByIndexed = q.OrderByComputed = false;
    q.OrderByIndex = 0;
  } else {
    TOrderByIndex(q).FindOrderByIndex();
  }
  if (q.WhereCondition) {
    binder.VerifyWhereCondition();
    TWhereSplitter(q).SplitWhereClause();
  }
  if (q.HavingCondition) {
    binder.VerifyHavingCondition(0);
    TAggregateColumns(q).BindHavingAggregates();
    binder.VerifyHavingCondition(1);
  }
  joins.SortSourceTables();
  joins.NumberSourceTables();
  joins.CheckJoinTargets();
  if (q.HasGroupBy && !q.ImplicitGroup) {
    TClauseColumns(q).ResolveGroupByColumns();
  } else if (q.Distinct) {
    TClauseColumns(q).CheckDistinctColumns();
  }
  if (q.HasScanCondition) binder.VerifyScanCondition();
  if (q.HasJoins) {
    binder.VerifyAllJoinConditions();
    TJoinConditionSplit(q).SplitAllJoinConditions();
    if (q.WhereCondition) TWhereSplitter(q).SplitWhereClause();
  }
  result.CreateResultCursor();
  result.CreateResultTable();
  binder.OpenFunctionTables();
}

// Every nested block first, then the block itself when it is a SELECT.
inline void PrepareBlocks(TDataQuery& q) {
  for (auto& sub : q.SubQueries) PrepareBlocks(*sub);
  for (auto& member : q.SetQueries) PrepareBlocks(*member);
  if (q.StatementKind == sk::Select) PrepareSelectBlock(q);
}

}  // namespace tarn::testing

/*
 * Turns a parsed block into one that can execute, working from the innermost blocks outwards.
 * Prepare picks a path by statement kind, and each path calls small helper classes that all work
 * on the same TDataQuery, so what one step leaves in the query is the input of the next. That
 * makes the order of calls the real content here. Paths that read tables open them first and then
 * bind columns and place joins and conditions; the tables that functions name are opened near the
 * end.
 */
#include "engine/sql/QueryPreparation.h"

#include "engine/sql/AggregateColumns.h"
#include "engine/sql/ClauseColumns.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinConditionSplit.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/JoinTreeCheck.h"
#include "engine/sql/LiveResult.h"
#include "engine/sql/OrderByIndex.h"
#include "engine/sql/ResultTable.h"
#include "engine/sql/SelectListCheck.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/TableDefinitionBuilder.h"
#include "engine/sql/UpdateColumns.h"
#include "engine/sql/WhereSplitter.h"

namespace tarn {

TQueryPreparer::TQueryPreparer(TDataQuery& query) : FQuery(query) {}

void TQueryPreparer::Prepare() {
  // Each nested block gets a full Prepare of its own, so the order is depth first: a sub-query
  // inside a sub-query is ready before the one around it, and this block comes last.
  for (const auto& subQuery : FQuery.SubQueries) TQueryPreparer(*subQuery).Prepare();
  for (const auto& member : FQuery.SetQueries) TQueryPreparer(*member).Prepare();
  switch (FQuery.StatementKind) {
    case sk::Select:
      PrepareSelect();
      break;
    case sk::Insert:
      PrepareInsert();
      break;
    case sk::Update:
      PrepareUpdate();
      break;
    case sk::Delete:
      PrepareDelete();
      break;
    case sk::StartTransaction:
    case sk::Rollback:
    case sk::Commit:
      break;
    default:
      // Unknown kinds land here too. They get a result cursor and no definition; the refusal comes
      // at execution, from TTableStatementExecution.
      PrepareTableStatement();
      break;
  }
}

// ---- SELECT ---------------------------------------------------------------------------------

void TQueryPreparer::PrepareSelect() {
  // Leaves before any table is opened, as @@IDENTITY reads none.
  if (FQuery.SelectIdentity) {
    PrepareIdentity();
    return;
  }
  // Grouping makes the rows distinct already. An implied grouping is set
  // only below, so this is the GROUP BY as written.
  const bool explicitGroupBy = FQuery.HasGroupBy;
  if (explicitGroupBy) FQuery.Distinct = false;
  TColumnBinder(FQuery).OpenSourceTables();
  TSelectListCheck(FQuery).CheckSelectList();
  if (!explicitGroupBy) TAggregateColumns(FQuery).CheckGrouping();
  if (FQuery.HasOrderBy) TClauseColumns(FQuery).ResolveOrderByColumns();
  TOrderByIndex(FQuery).FindOrderByIndex();
  if (TLiveResult(FQuery).CanBeLive()) {
    PrepareLiveSelect();
  } else {
    PrepareCannedSelect();
  }
}

void TQueryPreparer::PrepareIdentity() {
  TResultTableBuilder result(FQuery);
  result.CreateResultCursor();
  result.CreateResultTable();
}

// Builds no join tree and no result table, since the rows are shown through the source table's own
// cursor.
void TQueryPreparer::PrepareLiveSelect() {
  TColumnBinder binder(FQuery);
  if (FQuery.WhereCondition != nullptr) {
    binder.VerifyWhereCondition();
    TWhereSplitter(FQuery).SplitWhereClause();
  }
  // Computed fields of the live cursor may read the tables LASTAUTOINC and
  // IDENT_CURRENT name.
  binder.OpenFunctionTables();
  TLiveResult(FQuery).InstallLiveResult();
}

void TQueryPreparer::PrepareCannedSelect() {
  FQuery.ResultIsLive = false;
  FQuery.ResultIsSourceCursor = false;
  TResultTableBuilder result(FQuery);
  result.AllocateSourceBuffers();
  TJoinTree tree(FQuery);
  tree.AddCartesianJoins();
  tree.AddJoinClauses();
  tree.ReverseRightOuterJoins();
  // A result table is sorted by its own index; only TOP, which stops at
  // the first rows read, needs the source rows read in order.
  if (FQuery.TopCount < 0) {
    FQuery.OrderByIndexed = false;
    FQuery.OrderByIndex = 0;
  } else {
    // Asked a second time because the joins added and turned round above did not exist when
    // PrepareSelect first asked.
    TOrderByIndex(FQuery).FindOrderByIndex();
  }
  TColumnBinder binder(FQuery);
  TWhereSplitter where(FQuery);
  if (FQuery.WhereCondition != nullptr) {
    binder.VerifyWhereCondition();
    where.SplitWhereClause();
  }
  if (FQuery.HavingCondition != nullptr) {
    // HAVING is verified in two passes, 0 and 1, with its aggregates bound in between; the second
    // pass relies on that binding, so the three calls must stay in this order.
    binder.VerifyHavingCondition(0);
    TAggregateColumns(FQuery).BindHavingAggregates();
    binder.VerifyHavingCondition(1);
  }
  // Comes after the WHERE split, which can still move conditions into joins, and before the scan
  // and join conditions are verified.
  OrderJoinedTables();
  TClauseColumns clauses(FQuery);
  // An implied group has no GROUP BY columns to resolve. PrepareSelect cleared Distinct for a
  // written GROUP BY, so the DISTINCT check is reached only with an implied group or none.
  if (FQuery.HasGroupBy && !FQuery.ImplicitGroup) {
    clauses.ResolveGroupByColumns();
  } else if (FQuery.Distinct) {
    clauses.CheckDistinctColumns();
  }
  if (FQuery.HasScanCondition) binder.VerifyScanCondition();
  if (FQuery.HasJoins) SplitJoinConditions();
  // Before the result table: an INTO table is made here, and a refusal
  // after it would leave a new table behind for a statement that failed.
  binder.OpenFunctionTables();
  result.CreateResultCursor();
  result.CreateResultTable();
}

// ---- Data changes ---------------------------------------------------------------------------

void TQueryPreparer::PrepareInsert() {
  TColumnBinder binder(FQuery);
  binder.OpenSourceTables();
  TResultTableBuilder(FQuery).AllocateSourceBuffers();
  TUpdateColumns columns(FQuery);
  // First, so that the values taken from a feeding SELECT are there when columns are resolved and
  // values verified.
  columns.AddInsertSelectValues();
  columns.ResolveUpdateColumns(true);
  columns.VerifyUpdateValues();
  binder.OpenFunctionTables();
}

void TQueryPreparer::PrepareUpdate() { PrepareChange(true); }

void TQueryPreparer::PrepareDelete() { PrepareChange(false); }

void TQueryPreparer::PrepareChange(bool assignsColumns) {
  TColumnBinder binder(FQuery);
  binder.OpenSourceTables();
  TResultTableBuilder(FQuery).AllocateSourceBuffers();
  BuildJoinTree();
  OrderJoinedTables();
  if (assignsColumns) {
    TUpdateColumns columns(FQuery);
    columns.ResolveUpdateColumns(false);
    columns.VerifyUpdateValues();
  }
  // Tested afresh because BuildJoinTree has already split the WHERE clause. Parts moved into joins
  // are verified with the join conditions in SplitJoinConditions, and what stayed behind is
  // verified here. PrepareCannedSelect does it the other way round, verifying the whole clause
  // before the split.
  if (FQuery.WhereCondition != nullptr) binder.VerifyWhereCondition();
  if (FQuery.HasScanCondition) binder.VerifyScanCondition();
  if (FQuery.HasJoins) SplitJoinConditions();
  binder.OpenFunctionTables();
}

void TQueryPreparer::BuildJoinTree() {
  TJoinTree tree(FQuery);
  tree.AddCartesianJoins();
  tree.AddJoinClauses();
  // Runs after both kinds of join are in the tree; a right outer join added later would not be
  // turned round.
  tree.ReverseRightOuterJoins();
  if (FQuery.WhereCondition != nullptr) TWhereSplitter(FQuery).SplitWhereClause();
}

void TQueryPreparer::OrderJoinedTables() {
  TJoinTree tree(FQuery);
  tree.SortSourceTables();
  // Numbers follow the sorted order, so numbering before the sort would leave them out of step
  // with it.
  tree.NumberSourceTables();
  tree.CheckJoinTargets();
}

void TQueryPreparer::SplitJoinConditions() {
  TColumnBinder(FQuery).VerifyAllJoinConditions();
  TJoinConditionSplit(FQuery).SplitAllJoinConditions();
  if (FQuery.WhereCondition != nullptr) TWhereSplitter(FQuery).SplitWhereClause();
  // Last, because both splits above can still move conditions, and the check has to see the tree
  // as execution will.
  CheckJoinTree(FQuery);
}

// ---- Table and index statements -------------------------------------------------------------

void TQueryPreparer::PrepareTableStatement() {
  // Made for every table or index statement, also for those the switch below has nothing to add
  // to.
  TResultTableBuilder(FQuery).CreateResultCursor();
  TTableDefinitionBuilder definition(FQuery);
  switch (FQuery.StatementKind) {
    case sk::CreateTable:
      definition.PrepareCreateTable();
      break;
    case sk::AlterTable:
      definition.PrepareAlterTable();
      break;
    case sk::CreateIndex:
      definition.PrepareCreateIndex();
      break;
    default:
      break;
  }
}

}  // namespace tarn

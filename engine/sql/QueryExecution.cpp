/*
 * Runs a prepared block: nested blocks first, then the block itself by its statement kind, with
 * the plan header and footer written around both. SELECT and data changes share one route: they
 * clear what the last run left, check conditions again if the statement has parameters, bring the
 * tables up to date and hand over to an executor class. Transaction and table statements go
 * straight to theirs. Only a SELECT yields a cursor.
 */
#include "engine/sql/QueryExecution.h"

#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/DataChangeExecution.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SelectExecution.h"
#include "engine/sql/SourceReadHold.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/TableStatementExecution.h"
#include "engine/sql/TransactionExecution.h"
#include "engine/sql/UpdateColumns.h"

namespace tarn {

TQueryExecution::TQueryExecution(TDataQuery& query) : FQuery(query), FPlan(query) {}

TDataCursor* TQueryExecution::Execute() {
  TQueryStatement& statement = FQuery.GetStatement();
  // Read before the nested blocks run, so this block's ExecutionTime includes theirs.
  const std::uint32_t startTicks = statement.ReadTicks();
  if (FPlan.IsWanted()) FPlan.WriteHeader();
  ExecuteNestedBlocks();
  TDataCursor* result = ExecuteByKind();
  // Set before the footer, which reports the seconds taken.
  FQuery.ExecutionTime = ElapsedSeconds(startTicks, statement.ReadTicks());
  if (FPlan.IsWanted()) FPlan.WriteFooter();
  return result;
}

// These must finish before the block itself runs, since it draws on their results: an IN
// condition, for one, is answered by counting rows in its sub-query's result cursor.
void TQueryExecution::ExecuteNestedBlocks() {
  for (const auto& subQuery : FQuery.SubQueries) subQuery->Execute();
  for (const auto& member : FQuery.SetQueries) member->Execute();
}

TDataCursor* TQueryExecution::ExecuteByKind() {
  switch (FQuery.StatementKind) {
    case sk::Select:
      return ExecuteSelect();
    case sk::Insert:
    case sk::Update:
    case sk::Delete:
      ExecuteDataChange();
      return nullptr;
    case sk::StartTransaction:
    case sk::Rollback:
    case sk::Commit:
      TTransactionExecution(FQuery).Execute();
      return nullptr;
    default:
      // Every other kind is a table or index statement; that executor
      // refuses anything it does not know, an unprepared block included.
      TTableStatementExecution(FQuery).Execute();
      return nullptr;
  }
}

TDataCursor* TQueryExecution::ExecuteSelect() {
  ResetExecutionState();
  if (HasParams()) VerifyConditionsAgain();
  // From the tables' report to the result's first record the source tables
  // stay read locked; the locks go before the result returns.
  TSourceReadHold hold(FQuery.SourceTables);
  // Declared after hold and so destroyed before it: on a return or an exception, ReadHold is
  // cleared while the hold still exists, and the query never keeps a pointer to a dead local.
  struct THoldScope {
    TDataQuery& Query;
    ~THoldScope() { Query.ReadHold = nullptr; }
  } scope{FQuery};
  FQuery.ReadHold = &hold;
  ReportTablesInvolved();
  CheckFunctionTables();
  // The executor is a temporary that ends with this statement, so the cursor it returns must be
  // owned elsewhere.
  return &TSelectExecution(FQuery).Execute();
}

void TQueryExecution::ExecuteDataChange() {
  ResetExecutionState();
  if (HasParams()) {
    // DELETE assigns no values. INSERT has no conditions of its own to check; those of a SELECT
    // that feeds it were checked when that nested block ran.
    if (FQuery.StatementKind != sk::Delete) TUpdateColumns(FQuery).VerifyUpdateValues();
    if (FQuery.StatementKind != sk::Insert) VerifyConditionsAgain();
  }
  // INSERT ... VALUES reads no table; every other data change reads its
  // tables as a SELECT does.
  const bool insertValues = FQuery.StatementKind == sk::Insert && FQuery.GetInsertSource() == nullptr;
  if (!insertValues) {
    ReportTablesInvolved();
    CheckFunctionTables();
  }
  TDataChangeExecution(FQuery).Execute();
}

// A prepared block can run many times. Filters built from the last run's parameter values would
// narrow this run, and the cost would go on adding up from the old total.
void TQueryExecution::ResetExecutionState() {
  FQuery.CostKnown = false;
  FQuery.AccumulatedCost = 0;
  ResetFilters();
  FQuery.HasRowConditions = false;
  FQuery.RowConditions.reset();
}

void TQueryExecution::ResetFilters() {
  // The joins' filters first: they sit on the very cursors whose filters
  // are all dropped below, and each join must forget its own.
  for (const auto& table : FQuery.SourceTables) {
    for (const auto& join : table->Joins) {
      join->DropFilter();
      join->RowConditionReported = false;
    }
  }
  for (const auto& table : FQuery.SourceTables) {
    if (table->IsOpen() && table->Cursor->GetFilterCount() > 0) table->Cursor->DropFilter(nullptr);
    table->AtEnd = false;
  }
  FQuery.SubQueryFilter = nullptr;
}

bool TQueryExecution::HasParams() const { return !FQuery.GetStatement().Params.empty(); }

void TQueryExecution::VerifyConditionsAgain() {
  TColumnBinder binder(FQuery);
  binder.VerifyWhereCondition();
  binder.VerifyScanCondition();
  binder.VerifyAllJoinConditions();
}

void TQueryExecution::ReportTablesInvolved() {
  const bool wanted = FPlan.IsWanted();
  if (wanted) FPlan.AddHeading("Tables Involved");
  for (const auto& table : FQuery.SourceTables) {
    // Source tables must be open by now, as preparation leaves them; the cursor is used without a
    // test.
    TDataCursor& cursor = *table->Cursor;
    cursor.Refresh();
    if (!wanted) continue;
    // Gives, for example, "orders (o) table opened shared, has 12 rows". The count is read after
    // Refresh, so it is the current one.
    FPlan.AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                      (cursor.IsExclusive() ? "exclusive" : "shared") + ", has " +
                      std::to_string(cursor.GetTableRecordCount()) + " rows");
  }
  if (wanted) FPlan.AddPlanLine();
}

void TQueryExecution::CheckFunctionTables() {
  for (const auto& table : FQuery.FunctionTables) {
    // This must raise and not return, because the next line uses the cursor.
    if (!table->IsOpen()) FQuery.RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

void TQueryExecution::RaiseNoRowExecution() const {
  FQuery.RaiseExecutionError("Internal error: no row execution for statement kind " +
                             std::to_string(FQuery.StatementKind));
}

}  // namespace tarn

// TQueryExecution: runs one prepared block of a statement. It writes the
// block's header to the plan, runs the blocks nested in it (IN sub-queries
// and the SELECT that feeds an INSERT, then the members of a set
// operation, each with its own plan section and result), carries out the
// statement by its kind, times it and writes the footer with the rows
// affected and the seconds taken.
//
// An error passes on unchanged: the plan keeps what was written so far,
// and the block's RowsAffected and ExecutionTime stay as they were.
#pragma once

#include <cstdint>

#include "engine/sql/PlanWriter.h"

namespace tarn {

class TDataCursor;
class TDataQuery;

class TQueryExecution {
 public:
  explicit TQueryExecution(TDataQuery& query);

  // Runs the block once. The result cursor of a SELECT, nil for every
  // other kind.
  TDataCursor* Execute();

  // "Tables Involved": every source table's cursor is brought up to date
  // with its table (whether or not a plan is wanted), and with a plan each
  // table is listed with its correlation name, how it is opened and its
  // record count.
  void ReportTablesInvolved();
  // The tables LASTAUTOINC and IDENT_CURRENT name must be open; each is
  // brought up to date with its table.
  void CheckFunctionTables();
  // Drops every filter the last run left: those of the joins (whose plan
  // report is cleared too) and those on the source tables' cursors, and
  // forgets the IN sub-query filter.
  void ResetFilters();

 private:
  TDataCursor* ExecuteByKind();
  void ExecuteNestedBlocks();
  TDataCursor* ExecuteSelect();
  void ExecuteDataChange();
  // What a run of a SELECT or a data change starts from: no costs, no
  // filters, no per-row conditions.
  void ResetExecutionState();
  bool HasParams() const;
  // The values bound may have other types than the markers had when the
  // block was prepared, so the conditions are checked again with them.
  void VerifyConditionsAgain();
  // Rows of SELECT, INSERT, UPDATE and DELETE are produced elsewhere; until
  // that is wired in here, such a statement is refused as an internal error.
  [[noreturn]] void RaiseNoRowExecution() const;

  TDataQuery& FQuery;
  TPlanWriter FPlan;
};

}  // namespace tarn

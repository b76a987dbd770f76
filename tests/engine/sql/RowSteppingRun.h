// Runs the row half of a prepared SELECT block the way execution does,
// without producing a result: the filters of the last run dropped, the
// tables brought up to date, the WHERE applied in both passes around join
// ordering, and the rows stepped. Each qualifying combination of source
// rows is written as the values of the block's plain select columns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/TokenValues.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryExecution.h"
#include "engine/sql/QueryStatement.h"
#include "tests/engine/sql/ParamBuffer.h"

namespace tarn::testing {

// A value as the row texts show it: NULL, an integer or a text.
inline std::string ShownValue(const TExpToken& token) {
  if (token.IsNull) return "NULL";
  if (token.DataType == dt::String) return std::string(TokenText(token));
  if (token.DataType == dt::Boolean) return TokenTruth(token) ? "TRUE" : "FALSE";
  return std::to_string(TokenIntegerValue(token));
}

// The current row: the values of the select columns that name a source
// column, separated by ",".
inline std::string CurrentRowText(const TDataQuery& block) {
  std::string text;
  for (const auto& column : block.ResultFields) {
    if (column->Hidden || column->SourceTable == nullptr) continue;
    TExpToken token;
    token.Kind = tk::ColumnName;
    token.FieldNumber = column->FieldNumber;
    token.Source = column->SourceTable;
    token.DataType = column->SourceType;
    token.SubType = column->SourceSubType;
    TColumnValues::GetSourceColumnValue(token);
    text += (text.empty() ? "" : ",") + ShownValue(token);
  }
  return text;
}

// Binds one integer value to the statement's only marker and verifies the
// block's conditions again with it, as execution does.
inline void BindIntegerAndVerify(TQueryStatement& statement, TDataQuery& block, std::int32_t value) {
  TParamBuffer values;
  values.AddInteger(value);
  TParamBinder(statement).BindParams(values.Values());
  TColumnBinder binder(block);
  binder.VerifyWhereCondition();
  binder.VerifyScanCondition();
  binder.VerifyAllJoinConditions();
}

// Runs the block's WHERE and joins and steps its rows forwards (or
// backwards from the last); afterRow, when given, is called with the count
// of rows taken so far after each row is taken.
inline std::vector<std::string> RunSourceRows(TDataQuery& block, bool backwards = false,
                                              const std::function<void(std::size_t)>& afterRow = {}) {
  TQueryExecution execution(block);
  block.CostKnown = false;
  block.AccumulatedCost = 0;
  execution.ResetFilters();
  block.HasRowConditions = false;
  block.RowConditions.reset();
  execution.ReportTablesInvolved();
  if (block.HasWhere) {
    block.WriteWhereHeading();
    block.ApplyWhereConditions(1);
  }
  if (block.HasJoins) block.OptimizeJoinOrder();
  if (block.HasWhere) block.ApplyWhereConditions(0);
  block.ReportRowExecution();
  std::vector<std::string> rows;
  for (bool row = backwards ? block.LastRow() : block.FirstRow(); row;
       row = backwards ? block.PriorRow() : block.NextRow()) {
    if (!block.MatchesScanCondition() || !block.MatchesRowConditions()) continue;
    rows.push_back(CurrentRowText(block));
    if (afterRow) afterRow(rows.size());
  }
  return rows;
}

}  // namespace tarn::testing

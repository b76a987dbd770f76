// The IN sub-query filter: an IN or NOT IN condition over a sub-query is
// answered by narrowing the sub-query's result to the rows whose first
// column equals the outer value and counting them. The filter is built on
// first use; for every later outer row only its constant is evaluated
// again from the outer block's current rows and its records rebuilt, so an
// index on the result's first column serves each probe. The constant keeps
// the outer value's type: the equality decides the pair of types by the
// operators' rules (2.25 equals no integer).
#include <string>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ColumnValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/PlanWriter.h"

namespace tarn {

namespace {

// The sub-query's first result column as its result cursor reads it: a
// live result is the source table's cursor, whose field the column names;
// a canned result holds the result columns as its fields, in order.
TExpTokenPtr ResultColumnToken(const TDataQuery& subQuery, TDataCursor& result) {
  const TResultColumn& column = *subQuery.ResultFields.front();
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ColumnName;
  token->Name = column.ResultName;
  token->Text = column.ResultName;
  token->Source = &result;
  token->Owner = &result;
  if (subQuery.ResultIsSourceCursor) {
    token->FieldNumber = column.FieldNumber;
    token->DataType = column.SourceType;
    token->SubType = column.SourceSubType;
    token->SetDataSize(column.SourceSize);
    token->Scale = column.SourceScale;
  } else {
    token->FieldNumber = static_cast<std::int16_t>(column.ResultNumber);
    token->DataType = column.DataType;
    token->SubType = column.SubType;
    token->SetDataSize(column.Size);
    token->Scale = column.Scale;
  }
  return token;
}

bool SameCaseFunction(const TExpToken* a, const TExpToken* b) {
  return IsCaseFunctionOfField(a) && IsCaseFunctionOfField(b) && a->Opcode == b->Opcode;
}

}  // namespace

void TDataQuery::ApplySubQueryFilter(TExpToken& condition) {
  TDataCursor* result = GetResultCursor();
  const TExpToken* outerValue = condition.GetArgument(0);
  if (result == nullptr || ResultFields.empty() || outerValue == nullptr) return;
  TDataQuery& outer = ParentQuery != nullptr ? *ParentQuery : *this;
  const TEvaluationContext outerRows = TColumnValues(outer).SourceRowContext();
  if (SubQueryFilter != nullptr) {
    result->RefreshFilter(*SubQueryFilter, nullptr, outerRows.FieldCallback, &outer);
    return;
  }
  // outer value IN (SELECT c ...)  becomes  c = <outer value>.
  TExpTokenPtr column = ResultColumnToken(*this, *result);
  TExpTokenPtr constant = FoldConstantOperand(*outerValue, *outerValue, outerRows);
  constant->BoundExpression = const_cast<TExpToken*>(outerValue);
  auto comparison = std::make_unique<TExpToken>();
  comparison->Kind = tk::BinaryOperator;
  comparison->Opcode = op::Equal;
  comparison->Text = "=";
  comparison->DataType = dt::Boolean;
  comparison->IgnoreCase = SameCaseFunction(ResultFields.front()->Expression.get(), outerValue);
  comparison->SetLeft(std::move(column));
  comparison->SetRight(std::move(constant));
  TFilter& filter = result->AddFilter({.Expression = comparison.release(),
                                       .OwnsExpression = true,
                                       .EstimateCosts = true,
                                       .Services = &GetEvaluationServices()});
  SubQueryFilter = &filter;
  TPlanWriter plan(*this);
  if (plan.IsWanted()) {
    plan.AddHeading("Sub-Query Execution");
    plan.AddExpressionReport(condition, FilterLevelText(filter) + " and is estimated to cost " +
                                            std::to_string(filter.GetEstimatedCost()) + " bytes per candidate row");
  }
  result->ActivateFilter(&filter);
}

}  // namespace tarn

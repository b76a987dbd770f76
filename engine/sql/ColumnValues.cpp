/*
 * Feeds column values to the expression evaluator through a callback stored in an evaluation
 * context. One kind of context reads the source tables' own row buffers, the other a single result
 * row passed through the context. Either way the cursor that owns the row layout writes the value
 * into the column node.
 */
#include "engine/sql/ColumnValues.h"

#include <variant>

#include "engine/expr/TokenValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryServices.h"

namespace tarn {

void TColumnValues::GetSourceColumnValue(TExpToken& column) {
  auto* const* bound = std::get_if<TSourceTable*>(&column.Source);
  const TSourceTable* table = bound != nullptr ? *bound : nullptr;
  if (table == nullptr || !table->IsOpen() || table->RecordBuffer == nullptr) {
    SetTokenNull(column);
    return;
  }
  // The cursor reads its own record images field by field the same way
  // for its filters; the block's row buffer is such an image.
  table->Cursor->ReadFilterFieldValue(table->RecordBuffer.get(), column);
}

void TColumnValues::GetResultColumnValue(const void* row, TExpToken& column) const {
  const TDataCursor* result = FQuery.GetResultCursor();
  if (row == nullptr || result == nullptr) {
    SetTokenNull(column);
    return;
  }
  result->ReadFilterFieldValue(row, column);
}

// RecordBuffer is left unset because the callback ignores its row argument and follows each
// column's binding, so one context stays usable while the tables move from row to row.
TEvaluationContext TColumnValues::SourceRowContext() const {
  TEvaluationContext context;
  context.Owner = static_cast<IExprQuery*>(&FQuery);
  context.FieldCallback = [](const TExprOwner&, const void*, TExpToken& column) { GetSourceColumnValue(column); };
  context.Locale = FQuery.LocaleId;
  context.Services = &FQuery.GetEvaluationServices();
  return context;
}

// Only the row's address is kept: a caller may refill the same buffer between evaluations, but
// must keep it alive.
TEvaluationContext TColumnValues::ResultRowContext(const void* row) const {
  TEvaluationContext context;
  context.RecordBuffer = row;
  context.Owner = static_cast<IExprQuery*>(&FQuery);
  // Capturing the query instead of this lets the context outlive a temporary TColumnValues.
  TDataQuery* query = &FQuery;
  context.FieldCallback = [query](const TExprOwner&, const void* buffer, TExpToken& column) {
    TColumnValues(*query).GetResultColumnValue(buffer, column);
  };
  context.Locale = FQuery.LocaleId;
  context.Services = &FQuery.GetEvaluationServices();
  return context;
}

}  // namespace tarn

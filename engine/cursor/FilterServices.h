// What the evaluator asks of the layers above while it evaluates a cursor's
// filter trees. Only TEXTSEARCH and TEXTOCCURS mean something here: they
// reach the cursor a column was read from (the field callback records it in
// the column token) and search the column's value with that table's
// text-index parameters. A filter has no sub-queries, query source tables
// or custom functions of its own, so those answer neutrally; the SQL
// engine gives the filters and computed fields it installs its own
// services instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/expr/Evaluator.h"

namespace tarn {

class TDataCursor;

// TEXTSEARCH and TEXTOCCURS of a column's value with the text-index
// parameters of the cursor's table, for every implementation of the
// services: each finds the cursor its own way.
bool SearchColumnText(TDataCursor& cursor, const TExpToken& column, std::string_view searchText);
// The count as an Integer: one past its range stays at its largest.
std::int32_t CountColumnTextOccurrences(TDataCursor& cursor, const TExpToken& column, std::string_view searchText);

class TCursorFilterServices : public IExprEvaluationServices {
 public:
  std::int64_t CountSubQueryRecords(IExprQuery* subQuery, TExpToken& inToken) override;
  // Nothing when the column came from no cursor.
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view searchText) override;
  std::optional<std::int32_t> TextOccurs(const TExpToken& column, std::string_view searchText) override;
  std::int64_t GetLastAutoIncValue(TSourceTable* table) override;
  std::string GetSourceName(const TTokenSource& source) override;
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) override;
  std::optional<TByteBuffer> CallCustomFunction(const TCustomFunctionCall& call) override;
};

}  // namespace tarn

// TQueryServices: what the evaluator asks of an SQL query block while it
// evaluates the block's expressions, and of every condition the block
// installs as a cursor filter or computed field. The cursor's own services
// know one table; a query's columns are bound to its source tables, its IN
// sub-queries are blocks with results of their own, LASTAUTOINC names a
// table of the block, and custom functions are the engine's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/expr/Evaluator.h"

namespace tarn {

class TDataQuery;
class TEngineHooks;

class TQueryServices : public IExprEvaluationServices {
 public:
  explicit TQueryServices(TDataQuery& query);

  // Narrows the sub-query block's result to the rows that match the IN
  // condition's outer value (the block's IN sub-query filter) and counts
  // them; 0 while the block has no result.
  std::int64_t CountSubQueryRecords(IExprQuery* subQuery, TExpToken& inToken) override;
  // Through the cursor of the source table the column is bound to (or the
  // cursor it was read from), with that table's text-index parameters;
  // nothing for a column of neither.
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view searchText) override;
  std::optional<std::int32_t> TextOccurs(const TExpToken& column, std::string_view searchText) override;
  // The table's last auto-increment value; 0 while its cursor is not open.
  std::int64_t GetLastAutoIncValue(TSourceTable* table) override;
  // A source table's name; empty for any other source.
  std::string GetSourceName(const TTokenSource& source) override;
  // The engine's declarations and its custom-function hook.
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) override;
  std::optional<TByteBuffer> CallCustomFunction(const TCustomFunctionCall& call) override;

 private:
  const TEngineHooks& FHooks;
};

}  // namespace tarn

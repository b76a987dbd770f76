/*
 * Answers the evaluator's questions about a query block by passing each one to the object that
 * knows: a sub-query block, a table cursor or the engine's hooks. The text searches first find the
 * cursor behind a column, then give it the field number, the field's name and the current text.
 * Apart from the reference to the hooks the class keeps no state, so what it answers depends on
 * the tokens and tables passed in.
 */
#include "engine/sql/QueryServices.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"

namespace tarn {

namespace {

// The open cursor a column's value belongs to: its source table's, else a
// cursor that bound or read it.
TDataCursor* ColumnCursor(const TExpToken& column) {
  if (auto* const* table = std::get_if<TSourceTable*>(&column.Source); table != nullptr && *table != nullptr) {
    // A closed source table ends the search here with no cursor; Owner is not tried in its place.
    return (*table)->IsOpen() ? (*table)->Cursor.get() : nullptr;
  }
  if (auto* const* cursor = std::get_if<TDataCursor*>(&column.Source); cursor != nullptr && *cursor != nullptr) {
    return *cursor;
  }
  // Reached when Source holds neither kind or a null pointer. The owner can itself be null, which
  // callers treat as no cursor.
  if (auto* const* owner = std::get_if<TDataCursor*>(&column.Owner); owner != nullptr) return *owner;
  return nullptr;
}

// The table's spelling of the field, which the engine's word hook is given.
std::string FieldNameOf(const TDataCursor& cursor, const TExpToken& column) {
  const TFieldDescriptor* field = cursor.FindTableFieldDesc(column.Name);
  return field != nullptr ? field->FieldName : column.Name;
}

// A NULL value holds no words.
std::string_view ValueText(const TExpToken& column) {
  return column.IsNull ? std::string_view{} : TokenText(column);
}

}  // namespace

// Keeps a reference into the engine, which must therefore outlive this object.
TQueryServices::TQueryServices(TDataQuery& query) : FHooks(query.GetDirectory().Engine) {}

std::int64_t TQueryServices::CountSubQueryRecords(IExprQuery* subQuery, TExpToken& inToken) {
  // The cast gives null for a null sub-query as well as for a query of another type, and both
  // count as 0 rows.
  auto* block = dynamic_cast<TDataQuery*>(subQuery);
  if (block == nullptr) return 0;
  // Has to come before the count, which is taken on the narrowed result. The outer value differs
  // from row to row, so the filter is applied anew on each call.
  block->ApplySubQueryFilter(inToken);
  const TDataCursor* result = block->GetResultCursor();
  return result != nullptr ? result->GetRecordCount() : 0;
}

std::optional<bool> TQueryServices::TextSearch(const TExpToken& column, std::string_view searchText) {
  TDataCursor* cursor = ColumnCursor(column);
  // No value is not the same answer as false: the text was not searched, rather than searched
  // without a match.
  if (cursor == nullptr) return std::nullopt;
  return cursor->TextSearch(column.FieldNumber, FieldNameOf(*cursor, column), ValueText(column), searchText);
}

std::optional<std::int32_t> TQueryServices::TextOccurs(const TExpToken& column, std::string_view searchText) {
  TDataCursor* cursor = ColumnCursor(column);
  if (cursor == nullptr) return std::nullopt;
  const std::int64_t count =
      cursor->TextOccurs(column.FieldNumber, FieldNameOf(*cursor, column), ValueText(column), searchText);
  // The result is an Integer: a count past its range stays at its largest.
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t TQueryServices::GetLastAutoIncValue(TSourceTable* table) {
  if (table == nullptr || !table->IsOpen()) return 0;
  return table->Cursor->GetTable().GetLastAutoIncValue();
}

std::string TQueryServices::GetSourceName(const TTokenSource& source) {
  if (auto* const* table = std::get_if<TSourceTable*>(&source); table != nullptr && *table != nullptr) {
    return (*table)->TableName;
  }
  return {};
}

const TCustomFunctionDecl* TQueryServices::FindCustomFunction(const std::string& name) {
  return FHooks.FindCustomFunction(name);
}

std::optional<TByteBuffer> TQueryServices::CallCustomFunction(const TCustomFunctionCall& call) {
  return FHooks.DoCustomFunction(call.Name, call.ParamCount, call.ParamDescs, call.ArgRecord, call.ResultType);
}

}  // namespace tarn

#include "engine/cursor/FilterServices.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/TokenValues.h"

namespace tarn {

namespace {

// The cursor whose record the column was read from: its owner, set by the
// cursor's field callback, else a cursor it was bound to.
TDataCursor* SourceCursor(const TExpToken& column) {
  if (auto* const* owner = std::get_if<TDataCursor*>(&column.Owner); owner != nullptr && *owner != nullptr) {
    return *owner;
  }
  if (auto* const* source = std::get_if<TDataCursor*>(&column.Source); source != nullptr) return *source;
  return nullptr;
}

// The table's spelling of the column's name, which the engine's word hook
// is given; the column's own when the table has no such field.
std::string FieldNameOf(const TDataCursor& cursor, const TExpToken& column) {
  const TFieldDescriptor* field = cursor.FindTableFieldDesc(column.Name);
  return field != nullptr ? field->FieldName : column.Name;
}

// A NULL value holds no words.
std::string_view ValueText(const TExpToken& column) {
  return column.IsNull ? std::string_view{} : TokenText(column);
}

}  // namespace

bool SearchColumnText(TDataCursor& cursor, const TExpToken& column, std::string_view searchText) {
  return cursor.TextSearch(column.FieldNumber, FieldNameOf(cursor, column), ValueText(column), searchText);
}

std::int32_t CountColumnTextOccurrences(TDataCursor& cursor, const TExpToken& column, std::string_view searchText) {
  const std::int64_t count =
      cursor.TextOccurs(column.FieldNumber, FieldNameOf(cursor, column), ValueText(column), searchText);
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t TCursorFilterServices::CountSubQueryRecords(IExprQuery* /*subQuery*/, TExpToken& /*inToken*/) {
  return 0;
}

std::optional<bool> TCursorFilterServices::TextSearch(const TExpToken& column, std::string_view searchText) {
  TDataCursor* cursor = SourceCursor(column);
  if (cursor == nullptr) return std::nullopt;
  return SearchColumnText(*cursor, column, searchText);
}

std::optional<std::int32_t> TCursorFilterServices::TextOccurs(const TExpToken& column, std::string_view searchText) {
  TDataCursor* cursor = SourceCursor(column);
  if (cursor == nullptr) return std::nullopt;
  return CountColumnTextOccurrences(*cursor, column, searchText);
}

std::int64_t TCursorFilterServices::GetLastAutoIncValue(TSourceTable* /*table*/) { return 0; }

std::string TCursorFilterServices::GetSourceName(const TTokenSource& /*source*/) { return {}; }

const TCustomFunctionDecl* TCursorFilterServices::FindCustomFunction(const std::string& /*name*/) { return nullptr; }

std::optional<TByteBuffer> TCursorFilterServices::CallCustomFunction(const TCustomFunctionCall& /*call*/) {
  return std::nullopt;
}

}  // namespace tarn

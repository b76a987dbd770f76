/*
 * Resolves a column reference to a source table and field number, and copies what the table and
 * field descriptor give into an expression node. FindSourceColumn yields only the table and the
 * number; the descriptor that BindSourceColumn needs has to be looked up in between.
 */
#include "engine/sql/SourceColumnLookup.h"

#include "engine/base/LocaleText.h"
#include "engine/sql/DataQuery.h"

namespace tarn {

namespace {

bool NamesTheTable(const std::string& name, bool allowEmptyName) {
  return name == "*" || (allowEmptyName && name.empty());
}

}  // namespace

TSourceTable* FindSourceTable(const TDataQuery& query, const std::string& correlation) {
  for (const auto& table : query.SourceTables)
    if (CompareShortText(table->CorrelationName, correlation) == 0) return table.get();
  return nullptr;
}

TSourceTable* FindSourceColumn(const TDataQuery& query, const std::string& correlation, const std::string& name,
                               std::int16_t& fieldNumber, bool allowEmptyName) {
  // A correlation name settles the table: when that table lacks the field, the others are not
  // tried.
  if (!correlation.empty()) {
    TSourceTable* table = FindSourceTable(query, correlation);
    if (table == nullptr) return nullptr;
    // fieldNumber is not written here, so a caller must not rely on it after an answer that names
    // only the table.
    if (NamesTheTable(name, allowEmptyName)) return table;
    const std::int32_t number = table->FindFieldNumber(name);
    if (number == 0) return nullptr;
    fieldNumber = static_cast<std::int16_t>(number);
    return table;
  }
  if (NamesTheTable(name, allowEmptyName)) return query.SourceTables.empty() ? nullptr : query.SourceTables.front().get();
  for (const auto& table : query.SourceTables) {
    const std::int32_t number = table->FindFieldNumber(name);
    if (number == 0) continue;
    fieldNumber = static_cast<std::int16_t>(number);
    return table.get();
  }
  return nullptr;
}

void BindSourceColumn(TExpToken& column, TSourceTable& table, const TFieldDescriptor& field) {
  // The node keeps the table's address, so the table has to outlive the binding.
  column.Source = &table;
  column.FieldNumber = field.FieldNumber;
  column.TableName = table.CorrelationName;
  column.DataType = field.DataType;
  column.SubType = field.SubType;
  column.SetDataSize(field.PhysicalSize);
  column.Scale = field.PhysicalScale;
}

std::unique_ptr<TExpToken> MakeColumnNode(IExprQuery& owner, const std::string& name, std::int32_t line,
                                          std::int32_t column) {
  // Source and FieldNumber are not set here; BindSourceColumn fills them.
  auto node = std::make_unique<TExpToken>();
  node->Kind = tk::ColumnName;
  node->Name = name;
  node->Text = name;
  node->Owner = &owner;
  node->Line = line;
  node->Column = column;
  return node;
}

}  // namespace tarn

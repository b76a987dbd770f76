/*
 * Resolves the columns that an INSERT or UPDATE assigns, pairs them by position with their values
 * and checks that each pair fits. ResolveUpdateColumns replaces "*" by the table's visible fields
 * and compares the two counts, so for INSERT ... SELECT the values have to be added by
 * AddInsertSelectValues before it. VerifyUpdateValues comes after the columns are resolved,
 * because it compares each value with a bound column node. The results stay in the block's
 * UpdateFields and UpdateValues.
 */
#include "engine/sql/UpdateColumns.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/ExprTree.h"
#include "engine/sql/ChangeItems.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

constexpr const char* kCountMismatch = "The number of columns must match match the number of values";

}  // namespace

// The verifier is taken by reference from the statement, so the statement must have one before
// this object is made.
TUpdateColumns::TUpdateColumns(TDataQuery& query) : FQuery(query), FVerifier(*query.GetStatement().Verifier) {}

// Gives the node that errors point at and that binding fills in, and turns a missing one into an
// execution error instead of a null dereference.
TExpToken& TUpdateColumns::ColumnNode(const TUpdateField& column) const {
  if (column.Expression == nullptr) FQuery.RaiseExecutionError("The column " + column.Text + " has no expression");
  return *column.Expression;
}

// ---- columns -----------------------------------------------------------------------------

void TUpdateColumns::ResolveUpdateColumns(bool isInsert) {
  TSourceTable* target = FQuery.GetFirstSourceTable();
  if (target == nullptr) FQuery.RaiseExecutionError("The statement names no table to change");
  // Every column is resolved before the list changes, so a refusal leaves
  // the list as it was written.
  std::vector<std::vector<std::unique_ptr<TUpdateField>>> expansions;
  for (const auto& column : FQuery.UpdateFields) {
    if (column->ColumnName != "*") {
      ResolveNamedColumn(*column, *target);
      continue;
    }
    // The grammar writes no node for the "*" of an INSERT without a column
    // list: the columns it stands for are placed at the table's name.
    const TExpToken* star = column->Expression.get();
    const std::int32_t line = star != nullptr ? star->Line : target->Line;
    const std::int32_t place = star != nullptr ? star->Column : target->Column;
    if (!isInsert) FVerifier.RaiseErrorAt(line, place, "Expected column name but instead found *");
    // Each "*" gets its own entry, in the order met, which the second loop relies on to match them
    // up again.
    AddUpdateColumnsOfTable(*target, line, place, expansions.emplace_back());
  }
  if (!expansions.empty()) {
    std::vector<std::unique_ptr<TUpdateField>> resolved;
    auto expansion = expansions.begin();
    // Rebuilds the list in written order: a named column moves over as it is, and a "*" gives way
    // to its fields. With the columns a, * and a table of a and b the result is a, a, b, which the
    // duplicate check below then refuses.
    for (auto& column : FQuery.UpdateFields) {
      if (column->ColumnName != "*") {
        resolved.push_back(std::move(column));
        continue;
      }
      for (auto& added : *expansion) resolved.push_back(std::move(added));
      ++expansion;
    }
    FQuery.UpdateFields = std::move(resolved);
  }
  // Both checks need the expanded list, since a "*" counts as one entry before it and as many as
  // the table has visible fields after it.
  CheckDistinctColumns();
  CheckValueCount();
  for (const auto& column : FQuery.UpdateFields)
    if (column->DataType == dt::Blob) FQuery.HasBlobColumns = true;
}

// Looks the column up by the names as written, then overwrites them with the table's own spelling
// and copies the field's number and type. Last, it binds the node to the field, so that later
// checks can read the type from the node.
void TUpdateColumns::ResolveNamedColumn(TUpdateField& column, TSourceTable& target) {
  TExpToken& node = ColumnNode(column);
  std::int16_t fieldNumber = 0;
  TSourceTable* table = FindSourceColumn(FQuery, column.TableCorrelationName, column.ColumnName, fieldNumber, false);
  const TFieldDescriptor* field = table != nullptr ? table->FindFieldDesc(column.ColumnName) : nullptr;
  if (field == nullptr) FVerifier.RaiseExpectedKind(node, {tk::ColumnName});
  // The lookup covers the statement's other sources too, so a column can be found and still belong
  // to a table that is not being changed.
  if (table != &target)
    FVerifier.RaiseErrorAtToken(node, "Only columns from the table being updated can be assigned a value");
  column.TableCorrelationName = target.CorrelationName;
  column.ColumnName = field->FieldName;
  column.Text = field->FieldName;
  column.FieldNumber = field->FieldNumber;
  column.DataType = field->DataType;
  column.SubType = field->SubType;
  column.Size = field->PhysicalSize;
  column.Scale = field->PhysicalScale;
  BindSourceColumn(node, target, *field);
}

void TUpdateColumns::AddUpdateColumnsOfTable(TSourceTable& table, std::int32_t line, std::int32_t place,
                                             std::vector<std::unique_ptr<TUpdateField>>& columns) {
  const TDataCursor& cursor = *table.Cursor;
  // A table's fields are numbered by their places.
  for (std::int32_t n = 1; n <= cursor.GetTableFieldCount(); ++n) {
    const TFieldDescriptor& field = cursor.GetTableFieldDesc(n);
    // Hidden fields take no value from a "*", so they do not count against the values either.
    if (field.Hidden) continue;
    auto column = std::make_unique<TUpdateField>(FQuery);
    column->Expression = MakeColumnNode(FQuery, field.FieldName, line, place);
    column->ColumnName = field.FieldName;
    column->TableCorrelationName = table.CorrelationName;
    // An expanded column takes the same way as a written one. The correlation name set above
    // directs the lookup to this table even when another source has a field of that name.
    ResolveNamedColumn(*column, table);
    columns.push_back(std::move(column));
  }
}

void TUpdateColumns::CheckDistinctColumns() const {
  const auto& columns = FQuery.UpdateFields;
  for (auto later = columns.begin(); later != columns.end(); ++later) {
    const std::int16_t number = (*later)->FieldNumber;
    // Only the columns before this one are searched, so the error lands on the second mention.
    // Field numbers are compared, which makes differently written names of one field equal.
    const bool given = std::any_of(columns.begin(), later, [&](const auto& c) { return c->FieldNumber == number; });
    if (given) {
      FVerifier.RaiseErrorAtToken(ColumnNode(**later), "Duplicate " + (*later)->ColumnName + " column not allowed");
    }
  }
}

void TUpdateColumns::CheckValueCount() const {
  const std::size_t columns = FQuery.UpdateFields.size();
  const std::size_t values = FQuery.UpdateValues.size();
  if (columns == values) return;
  // The index is that of the first column without a value: with 3 columns and 2 values it is
  // UpdateFields[2], the third. With too many values the last column is marked instead.
  if (columns > values) FVerifier.RaiseErrorAtToken(ColumnNode(*FQuery.UpdateFields[values]), kCountMismatch);
  if (columns > 0) FVerifier.RaiseErrorAtToken(ColumnNode(*FQuery.UpdateFields.back()), kCountMismatch);
  // Only a table without visible fields leaves no column to point at.
  const TExpToken* value = FQuery.UpdateValues.front()->Expression.get();
  if (value != nullptr) FVerifier.RaiseErrorAtToken(*value, kCountMismatch);
  FVerifier.RaiseErrorAt(0, 0, kCountMismatch);
}

// ---- values ------------------------------------------------------------------------------

void TUpdateColumns::VerifyUpdateValues() {
  // The values of an INSERT ... SELECT were bound to the source query when they were added, so
  // they skip the binder, which works on this block. They still go through the pair checks below.
  const bool insertSelect = FQuery.StatementKind == sk::Insert && FQuery.GetInsertSource() != nullptr;
  if (!insertSelect) {
    TColumnBinder binder(FQuery);
    for (const auto& value : FQuery.UpdateValues) {
      if (value->Expression == nullptr) continue;
      // INSERT ... VALUES has no row to read a column from.
      if (FQuery.StatementKind == sk::Insert) {
        if (const TExpToken* column = FindFieldToken(value->Expression.get()))
          FVerifier.RaiseExpectedKind(*column, {tk::ColumnName});
      }
      binder.Verify(*value->Expression, &TColumnBinder::BindUpdateColumn, {.AllowNull = true});
    }
  }
  // The shorter list sets the bound, so the loop stays within both even if the counts differ.
  const std::size_t pairs = std::min(FQuery.UpdateFields.size(), FQuery.UpdateValues.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    TExpToken& column = ColumnNode(*FQuery.UpdateFields[i]);
    TExpToken* value = FQuery.UpdateValues[i]->Expression.get();
    if (value == nullptr) continue;
    // The conversion may change the value node, so it has to come before the comparison that reads
    // its type.
    FVerifier.CoerceDateConstant(column, *value);
    FVerifier.CheckComparable(column, *value, true);
  }
}

// Appends one value for each visible result column of the source query, in its order, so that they
// pair with the columns by position.
void TUpdateColumns::AddInsertSelectValues() {
  TDataQuery* source = FQuery.GetInsertSource();
  if (source == nullptr) return;
  for (const auto& result : source->ResultFields) {
    if (result->Hidden) continue;
    auto value = std::make_unique<TUpdateValue>(FQuery);
    value->Text = result->Text;
    // For a live result the value is a copy of the column's expression, as each value owns its
    // tree. Otherwise the value is a new node that reads the finished result column by name,
    // placed at the original expression, or at 0, 0 when there is none.
    if (source->ResultIsLive) {
      value->Expression = CopyExpression(result->Expression.get());
    } else {
      const TExpToken* at = result->Expression.get();
      auto node = MakeColumnNode(*source, result->ResultName, at != nullptr ? at->Line : 0,
                                 at != nullptr ? at->Column : 0);
      TColumnBinder::BindToResultColumn(*node, *result);
      value->Expression = std::move(node);
    }
    FQuery.UpdateValues.push_back(std::move(value));
  }
}

}  // namespace tarn

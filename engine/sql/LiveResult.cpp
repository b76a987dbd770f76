/*
 * Decides whether a block's rows can be shown directly through the cursor of its one source table,
 * and sets that cursor up to do so. CanBeLive only reads the block's flags and lists.
 * InstallLiveResult then marks the block, puts the select list on the cursor as its fields, hands
 * the cursor over as the result and picks its index. It uses the first source table without
 * testing for one, so CanBeLive has to have succeeded before.
 */
#include "engine/sql/LiveResult.h"

#include "engine/base/LocaleText.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/ResultTable.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

namespace {

// Compares names rather than addresses, since each block owns its own source table objects even
// for the same stored table.
bool SameTable(const TSourceTable& a, const TSourceTable& b) {
  return CompareShortText(a.DatabaseName, b.DatabaseName) == 0 && CompareShortText(a.TableName, b.TableName) == 0;
}

bool ChangesData(const TDataQuery& block) {
  return block.StatementKind == sk::Insert || block.StatementKind == sk::Update || block.StatementKind == sk::Delete;
}

}  // namespace

TLiveResult::TLiveResult(TDataQuery& query) : FQuery(query) {}

// Starts at the parent and goes on past blocks that change nothing, so a SELECT nested two levels
// inside an UPDATE is still checked against the updated table.
bool TLiveResult::ReadsTableBeingChanged() const {
  for (const TDataQuery* block = FQuery.ParentQuery; block != nullptr; block = block->ParentQuery) {
    // The table a data change works on is its first source table.
    const TSourceTable* changed = ChangesData(*block) ? block->GetFirstSourceTable() : nullptr;
    if (changed == nullptr) continue;
    for (const auto& table : FQuery.SourceTables)
      if (SameTable(*table, *changed)) return true;
  }
  return false;
}

bool TLiveResult::CanBeLive() const {
  const TDataQuery& q = FQuery;
  if (!q.RequestLive || !q.TargetTable.empty() || q.Distinct) return false;
  if (q.HasJoins || q.SourceTables.size() != 1) return false;
  if (q.HasGroupBy || q.ImplicitGroup || q.HavingClause || q.HasAggregates) return false;
  // Gathered for all roles, but it rules out only the IN sub-query below.
  bool computed = false;
  for (const auto& column : q.ResultFields) {
    if (column->AggregateKind != agg::None) return false;
    computed = computed || column->IsExpression;
  }
  if (q.HasOrderBy && (!q.OrderByIndexed || q.OrderByComputed)) return false;
  // TopCount is negative when there is no TOP, so even TOP 0 rules out a live result.
  if (q.HasComputedBlob || q.TopCount >= 0 || !q.SetQueries.empty() || !q.SubQueries.empty()) return false;
  switch (q.SubQueryRole) {
    case role::Statement:
      return true;
    case role::InSubQuery:
      return !computed && !ReadsTableBeingChanged();
    case role::InsertSource:
      return !ReadsTableBeingChanged();
    default:
      return false;
  }
}

std::vector<TFieldDescriptor> TLiveResult::MakeLiveFields() const {
  TSourceTable& driver = *FQuery.GetFirstSourceTable();
  std::vector<TFieldDescriptor> fields;
  fields.reserve(FQuery.ResultFields.size());
  const std::string database = driver.Directory->Path.substr(0, MaxFieldOriginLength);
  for (const auto& column : FQuery.ResultFields) {
    // A column with field number 0 has no table field to copy, so it is computed even when not
    // flagged as an expression.
    if (column->IsExpression || column->FieldNumber == 0) {
      TFieldDescriptor field = MakeResultColumnField(*column);
      field.Computed = true;
      // The expression stays owned by the result column, which must outlive the field list.
      field.Expression = column->Expression.get();
      fields.push_back(std::move(field));
      continue;
    }
    TFieldDescriptor field = driver.Cursor->GetTableFieldDesc(column->FieldNumber);
    field.FieldName = column->ResultName;
    // Room for both names and the dot: "Orders" and "Total" take 6 + 1 + 5 = 12 characters.
    field.OriginName.reserve(driver.TableName.size() + 1 + column->ColumnName.size());
    field.OriginName.assign(driver.TableName).append(1, '.').append(column->ColumnName);
    if (field.OriginName.size() > MaxFieldOriginLength) field.OriginName.resize(MaxFieldOriginLength);
    // Keeps the table's number before FieldNumber is replaced below: table field 3 shown as result
    // column 1 ends with OriginFieldNumber 3 and FieldNumber 1.
    field.OriginFieldNumber = column->FieldNumber;
    field.OriginDatabase = database;
    // A system column stays that system field.
    if (!IsSystemField(field)) field.FieldNumber = static_cast<std::int16_t>(column->ResultNumber);
    fields.push_back(std::move(field));
  }
  return fields;
}

void TLiveResult::DefineLiveFields() {
  // Computed columns hold the block's own functions and column bindings:
  // they are evaluated with the block's services, not the cursor's.
  FQuery.GetFirstSourceTable()->Cursor->SetFieldDefinitions(MakeLiveFields(), &FQuery.GetEvaluationServices());
}

void TLiveResult::InstallLiveResult(TDataCursor::TOwnFieldList* made) {
  TSourceTable& driver = *FQuery.GetFirstSourceTable();
  FQuery.ResultIsLive = true;
  FQuery.ResultIsSourceCursor = true;
  // A list passed in is moved from, so the caller must not use its contents afterwards.
  if (made != nullptr) driver.Cursor->GiveOwnFields(std::move(*made)); else DefineLiveFields();
  const bool member = FQuery.SetOperation != setop::None;
  // A set-operation member can have the statement role too, but its cursor is not the statement's
  // result.
  const bool statement = FQuery.SubQueryRole == role::Statement && !member;
  FQuery.SetLiveResult(driver, statement);
  const bool naturalOrder = FQuery.SubQueryRole == role::InSubQuery || member;
  const std::uint8_t index = FQuery.OrderByIndexed ? FQuery.OrderByIndex : PrimaryIndexNumber;
  // Natural order wins for these blocks even when an ORDER BY index was found.
  driver.Cursor->SetIndexNumber(naturalOrder ? static_cast<std::uint8_t>(NaturalOrderIndex) : index);
}

}  // namespace tarn

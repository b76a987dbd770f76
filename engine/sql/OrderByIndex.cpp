/*
 * Turns the ORDER BY items of a query block into a list of wanted key fields and compares that
 * list with the driver cursor's indexes in turn. The outcome is left in the query's
 * OrderByIndexed, OrderByIndex and OrderByComputed, which are reset first, so an early return
 * reads as no index found. ResultFields must be filled and the driver open beforehand for a match
 * to be possible.
 */
#include "engine/sql/OrderByIndex.h"

#include <vector>

#include "engine/sql/DataQuery.h"

namespace tarn {

TOrderByIndex::TOrderByIndex(TDataQuery& query) : FQuery(query) {}

bool TOrderByIndex::IndexMatchesFields(const TIndexDescriptor& index, std::span<const TWantedKeyField> wanted,
                                       bool caseInsensitive, bool compareDescending) {
  if (wanted.empty() || wanted.size() > MaxIndexKeyFields) return false;
  bool string = false;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    // A zero key field never matches: key fields 3, 0 fail for wanted fields 3, 5 at k = 1.
    if (index.KeyFields[k] == 0 || index.KeyFields[k] != wanted[k].FieldNumber) return false;
    if (compareDescending && (index.FieldDescending[k] != 0) != wanted[k].Descending) return false;
    string = string || wanted[k].IsString;
  }
  return !string || index.CaseInsensitive == caseInsensitive;
}

void TOrderByIndex::FindOrderByIndex() {
  FQuery.OrderByIndexed = false;
  FQuery.OrderByIndex = 0;
  FQuery.OrderByComputed = false;
  if (!FQuery.HasOrderBy || FQuery.OrderByFields.empty()) return;
  TSourceTable* driver = FQuery.GetFirstSourceTable();
  std::vector<TWantedKeyField> wanted;
  bool foreign = false;
  for (const auto& item : FQuery.OrderByFields) {
    if (item->Position == 0 || item->Position > FQuery.ResultFields.size()) return;
    const TResultColumn& column = *FQuery.ResultFields[item->Position - 1];
    if (column.IsExpression || column.AggregateKind != 0 || column.FieldNumber == 0) {
      FQuery.OrderByComputed = true;
      return;
    }
    // A column of another table of a join: no index of the driver orders it.
    foreign = foreign || column.SourceTable != driver;
    wanted.push_back({column.FieldNumber, item->Descending, column.DataType == dt::String});
  }
  // Tested only after the loop, so that a computed column later in the list still sets
  // OrderByComputed.
  if (foreign || driver == nullptr || !driver->IsOpen() || !FQuery.SetQueries.empty()) return;
  // The order an IN sub-query gives itself only serves lookups, in either
  // direction.
  const bool compareDescending = !FQuery.ImpliedOrderBy;
  TDataCursor& cursor = *driver->Cursor;
  const std::int32_t secondary = cursor.GetSecondaryIndexCount();
  // The 32-bit counter lets the loop end even with 255 as the last number, where an 8-bit one
  // would wrap.
  for (std::int32_t number = 0; number <= secondary; ++number) {
    const auto index = static_cast<std::uint8_t>(number);
    if (!IndexMatchesFields(cursor.GetIndexDesc(index), wanted, FQuery.OrderByNoCase, compareDescending)) continue;
    FQuery.OrderByIndexed = true;
    FQuery.OrderByIndex = index;
    return;
  }
}

}  // namespace tarn

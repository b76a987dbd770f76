#include "engine/sql/JoinTreeLayout.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

std::vector<TJoinLayoutPlace> PlaceJoinTables(const std::vector<TJoinLayoutTable>& tables, int driver) {
  const int count = static_cast<int>(tables.size());
  std::vector<int> byPreference(tables.size());
  std::iota(byPreference.begin(), byPreference.end(), 0);
  std::stable_sort(byPreference.begin(), byPreference.end(),
                   [&](int a, int b) { return tables[a].Preference < tables[b].Preference; });
  // How many tables joined from each one are still to be bound: the walk
  // may leave a table behind only when none is.
  std::vector<int> pending(tables.size(), 0);
  for (const TJoinLayoutTable& table : tables) {
    if (table.Source >= count) return {};
    if (table.Source >= 0) ++pending[table.Source];
    for (int read : table.Reads)
      if (read < 0 || read >= count) return {};
  }
  std::vector<bool> placed(tables.size(), false);
  // The walk's path from the driver down to the table bound last, and each
  // table's place on it (-1 when not on it).
  std::vector<int> path;
  std::vector<int> onPath(tables.size(), -1);
  std::vector<TJoinLayoutPlace> places;
  while (static_cast<int>(places.size()) < count) {
    // The walk can go back up to any table on the path from the deepest
    // one that still has tables to join below it.
    int deepestPending = -1;
    for (int at = static_cast<int>(path.size()) - 1; at >= 0 && deepestPending < 0; --at)
      if (pending[path[at]] > 0) deepestPending = at;
    int chosen = -1;
    for (int candidate : byPreference) {
      if (placed[candidate]) continue;
      const TJoinLayoutTable& table = tables[candidate];
      if (!std::all_of(table.Reads.begin(), table.Reads.end(),
                       [&](int read) { return read == candidate || placed[read]; }))
        continue;
      if (path.empty()) {
        if (table.Source >= 0 || (driver >= 0 && candidate != driver)) continue;
      } else if (table.Source >= 0 && (onPath[table.Source] < 0 || onPath[table.Source] < deepestPending)) {
        continue;
      }
      chosen = candidate;
      break;
    }
    if (chosen < 0) return {};
    const int source = tables[chosen].Source;
    if (source >= 0) {
      while (path.back() != source) {
        onPath[path.back()] = -1;
        path.pop_back();
      }
      --pending[source];
    }
    places.push_back({chosen, path.empty() ? -1 : path.back()});
    placed[chosen] = true;
    onPath[chosen] = static_cast<int>(path.size());
    path.push_back(chosen);
  }
  return places;
}

TJoinTreeLayout::TJoinTreeLayout(TDataQuery& query) : FQuery(query) {}

bool TJoinTreeLayout::Apply() {
  auto& owned = FQuery.SourceTables;
  std::vector<TSourceTable*> tables;
  for (const auto& table : owned) tables.push_back(table.get());
  auto indexOf = [&](const TSourceTable* table) {
    const auto found = std::find(tables.begin(), tables.end(), table);
    return found == tables.end() ? -1 : static_cast<int>(found - tables.begin());
  };
  auto addReads = [&](const TExpToken* condition, TJoinLayoutTable& into) {
    std::vector<const TSourceTable*> read;
    AddTablesReadBy(FQuery, condition, read);
    for (const TSourceTable* table : read) into.Reads.push_back(indexOf(table));
  };

  std::vector<TJoinLayoutTable> layout(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    layout[i].Preference = tables[i]->Ordinal;
    addReads(tables[i]->RowCondition.get(), layout[i]);
    for (const auto& join : tables[i]->Joins) {
      if (join->JoinType == jt::Cartesian) continue;
      const int target = indexOf(join->ToTable);
      if (target < 0 || layout[target].Source >= 0) return false;
      layout[target].Source = static_cast<int>(i);
      addReads(join->Condition.get(), layout[target]);
    }
  }
  // A data change works on its first table, which has to keep driving.
  const int driver = FQuery.StatementKind != sk::Select && !tables.empty() ? 0 : -1;
  const std::vector<TJoinLayoutPlace> places = PlaceJoinTables(layout, driver);
  if (places.size() != tables.size()) return false;

  // The join into each table that a condition fixed; the cartesian joins
  // are made anew.
  std::vector<std::unique_ptr<TJoin>> joinInto(tables.size());
  for (TSourceTable* table : tables) {
    for (auto& join : table->Joins)
      if (join->JoinType != jt::Cartesian) joinInto[indexOf(join->ToTable)] = std::move(join);
    table->Joins.clear();
  }
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  for (const TJoinLayoutPlace& place : places) {
    ordered.push_back(std::move(owned[place.Table]));
    if (place.From < 0) continue;
    TSourceTable& from = *tables[place.From];
    std::unique_ptr<TJoin>& join = joinInto[place.Table];
    from.Joins.push_back(join != nullptr ? std::move(join)
                                         : std::make_unique<TJoin>(from, *tables[place.Table], nullptr, jt::Cartesian));
  }
  owned = std::move(ordered);
  std::uint16_t number = 0;
  for (const auto& table : owned) {
    ++number;
    table->Ordinal = number;
    table->Position = number;
  }
  return true;
}

}  // namespace tarn

#include "engine/sql/JoinTreeLayout.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// The walk that binds the tables: a path from the driver down to the table
// bound last, along which the next table is hung.
class TLayoutWalk {
 public:
  explicit TLayoutWalk(const std::vector<TJoinLayoutTable>& tables)
      : FTables(&tables),
        FPlaced(tables.size(), false),
        FOnPath(tables.size(), -1),
        FReaders(tables.size(), 0),
        FInnerBelow(tables.size(), false) {
    for (const TJoinLayoutTable& table : tables)
      for (int read : table.Reads) ++FReaders[read];
  }

  std::size_t PlacedCount() const { return FPlacedCount; }

  bool IsPlaced(int table) const { return FPlaced[table]; }

  // Where the table can hang now, -1 when nowhere: a table no join reaches
  // hangs from the table bound last; a joined table hangs from its source
  // when every table it reads is on the path down to the source and the
  // walk can go back up to it. Not strict, it may hang lower than its
  // source instead, from the deepest table it reads or one below it, when
  // no table between can stand as the null row of an outer join in a
  // combination that is kept (whatever hangs below such a row reads null):
  // one with an inner join below it cannot, as no row matches a null row.
  int ParentFor(int table, bool strict) const {
    const TJoinLayoutTable& wanted = (*FTables)[table];
    int deepestRead = -1;
    for (int read : wanted.Reads) {
      // A table read by a table still to bind stays on the path.
      if (!FPlaced[read]) return -1;
      deepestRead = std::max(deepestRead, FOnPath[read]);
    }
    if (wanted.Source < 0) return FPath.empty() ? -1 : FPath.back();
    // The walk goes back up past the tables that nothing still to bind reads.
    int lowest = static_cast<int>(FPath.size()) - 1;
    while (lowest > deepestRead && FReaders[FPath[lowest]] == 0) --lowest;
    if (strict) return FOnPath[wanted.Source] == lowest ? wanted.Source : -1;
    for (int at = deepestRead + 1; at <= lowest; ++at)
      if ((*FTables)[FPath[at]].Nullable && !FInnerBelow[FPath[at]]) return -1;
    return FPath[lowest];
  }

  // Binds the table below parent (-1 for the driver).
  void Place(int table, int parent) {
    const TJoinLayoutTable& placed = (*FTables)[table];
    if (parent >= 0 && placed.Source >= 0 && !placed.Nullable) FInnerBelow[parent] = true;
    if (parent >= 0) {
      while (FPath.back() != parent) {
        FOnPath[FPath.back()] = -1;
        FPath.pop_back();
      }
    }
    for (int read : placed.Reads) --FReaders[read];
    FPlaced[table] = true;
    ++FPlacedCount;
    FOnPath[table] = static_cast<int>(FPath.size());
    FPath.push_back(table);
  }

 private:
  const std::vector<TJoinLayoutTable>* FTables;
  std::vector<bool> FPlaced;
  std::size_t FPlacedCount = 0;
  std::vector<int> FPath;
  // Each table's place on the path, -1 when not on it.
  std::vector<int> FOnPath;
  // How many tables still to bind read each table.
  std::vector<int> FReaders;
  // An inner join hangs from the table.
  std::vector<bool> FInnerBelow;
};

// Binds the tables still to bind, depth first over the choices: in order
// of preference, each table hung from its source before one hung lower,
// and back to the last choice when the walk gets stuck. Every try uses up
// one of budget; none left, the search gives up.
bool PlaceRest(TLayoutWalk& walk, const std::vector<int>& byPreference, std::vector<TJoinLayoutPlace>& places,
               int& budget) {
  if (walk.PlacedCount() == byPreference.size()) return true;
  for (const bool strict : {true, false}) {
    for (int candidate : byPreference) {
      if (walk.IsPlaced(candidate)) continue;
      const int parent = walk.ParentFor(candidate, strict);
      if (parent < 0 || (!strict && walk.ParentFor(candidate, true) >= 0)) continue;
      if (--budget < 0) return false;
      const TLayoutWalk before = walk;
      walk.Place(candidate, parent);
      places.push_back({candidate, parent});
      if (PlaceRest(walk, byPreference, places, budget)) return true;
      places.pop_back();
      walk = before;
      if (budget < 0) return false;
    }
  }
  return false;
}

// Tries of a layout before it is given up: far more than a tree of joins
// that can be laid out needs.
constexpr int kLayoutTries = 4096;

}  // namespace

std::vector<TJoinLayoutPlace> PlaceJoinTables(const std::vector<TJoinLayoutTable>& tables, int driver) {
  const int count = static_cast<int>(tables.size());
  for (const TJoinLayoutTable& table : tables) {
    if (table.Source >= count) return {};
    for (int read : table.Reads)
      if (read < 0 || read >= count) return {};
    if (table.Source >= 0 && std::find(table.Reads.begin(), table.Reads.end(), table.Source) == table.Reads.end())
      return {};
  }
  std::vector<int> byPreference(tables.size());
  std::iota(byPreference.begin(), byPreference.end(), 0);
  std::stable_sort(byPreference.begin(), byPreference.end(),
                   [&](int a, int b) { return tables[a].Preference < tables[b].Preference; });
  std::vector<TJoinLayoutPlace> places;
  if (count == 0) return places;
  // The driver: the table asked for, else the first by preference that no
  // join reaches.
  int first = driver;
  for (std::size_t i = 0; first < 0 && i < byPreference.size(); ++i)
    if (tables[byPreference[i]].Source < 0 && tables[byPreference[i]].Reads.empty()) first = byPreference[i];
  if (first < 0 || first >= count || tables[first].Source >= 0 || !tables[first].Reads.empty()) return {};
  TLayoutWalk walk(tables);
  walk.Place(first, -1);
  places.push_back({first, -1});
  int budget = kLayoutTries;
  if (!PlaceRest(walk, byPreference, places, budget)) return {};
  return places;
}

TJoinTreeLayout::TJoinTreeLayout(TDataQuery& query) : FQuery(query) {}

bool TJoinTreeLayout::Apply() {
  auto& owned = FQuery.SourceTables;
  std::vector<TSourceTable*> tables;
  for (const auto& table : owned) tables.push_back(table.get());
  std::vector<TJoinLayoutTable> layout(tables.size());
  auto indexOf = [&](const TSourceTable* table) {
    const auto found = std::find(tables.begin(), tables.end(), table);
    return found == tables.end() ? -1 : static_cast<int>(found - tables.begin());
  };
  // The tables other than its own that a condition of the table reads.
  auto addReads = [&](const TExpToken* condition, std::size_t table) {
    std::vector<const TSourceTable*> read;
    AddTablesReadBy(FQuery, condition, read);
    std::vector<int>& reads = layout[table].Reads;
    for (const TSourceTable* other : read) {
      const int index = indexOf(other);
      if (other != tables[table] && std::find(reads.begin(), reads.end(), index) == reads.end()) reads.push_back(index);
    }
  };

  for (std::size_t i = 0; i < tables.size(); ++i) {
    layout[i].Preference = tables[i]->Ordinal;
    addReads(tables[i]->RowCondition.get(), i);
    for (const auto& join : tables[i]->Joins) {
      if (join->JoinType == jt::Cartesian) continue;
      const int target = indexOf(join->ToTable);
      if (target < 0 || layout[target].Source >= 0) return false;
      layout[target].Source = static_cast<int>(i);
      layout[target].Nullable = join->JoinType == jt::LeftOuter;
      layout[target].Reads.push_back(static_cast<int>(i));
      addReads(join->Condition.get(), static_cast<std::size_t>(target));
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
    if (join == nullptr) join = std::make_unique<TJoin>(from, *tables[place.Table], nullptr, jt::Cartesian);
    // A join hung lower than its source reads the same tables from there.
    join->FromTable = &from;
    from.Joins.push_back(std::move(join));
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

#include "engine/sql/JoinTreeShape.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

TJoinTreeShape::TJoinTreeShape(const TDataQuery& query) {
  for (const auto& table : query.SourceTables) {
    TTableShape shape{table.get(), table->Ordinal, table->Position, {}};
    for (const auto& join : table->Joins)
      shape.Joins.push_back({join->JoinType == jt::Cartesian ? nullptr : join.get(), join->ToTable, join->JoinType});
    FTables.push_back(std::move(shape));
  }
}

void TJoinTreeShape::Restore(TDataQuery& query) const {
  auto& owned = query.SourceTables;
  // Everything the shape names is still there (checked before anything
  // moves): the same tables, and each join of the shape still leading to
  // one of its two tables (turned round, its target is the other one; hung
  // lower, its source is another table).
  auto ownedTable = [&](const TSourceTable* wanted) {
    return std::find_if(owned.begin(), owned.end(),
                        [&](const std::unique_ptr<TSourceTable>& table) { return table.get() == wanted; });
  };
  auto held = [&](const TJoin* wanted) {
    return std::any_of(owned.begin(), owned.end(), [&](const std::unique_ptr<TSourceTable>& table) {
      return std::any_of(table->Joins.begin(), table->Joins.end(),
                         [&](const std::unique_ptr<TJoin>& join) { return join.get() == wanted; });
    });
  };
  bool sound = FTables.size() == owned.size();
  for (const TTableShape& shape : FTables) {
    sound = sound && ownedTable(shape.Table) != owned.end();
    for (const TEdge& edge : shape.Joins) {
      if (!sound || edge.Join == nullptr) continue;
      sound = held(edge.Join) && (edge.Join->ToTable == edge.To || edge.Join->ToTable == shape.Table);
    }
  }
  if (!sound) query.RaiseExecutionError("Internal error: join optimization error");

  std::vector<std::unique_ptr<TJoin>> joins;
  for (const auto& table : owned) {
    for (auto& join : table->Joins)
      if (join->JoinType != jt::Cartesian) joins.push_back(std::move(join));
    table->Joins.clear();
  }
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  for (const TTableShape& shape : FTables) {
    ordered.push_back(std::move(*ownedTable(shape.Table)));
    TSourceTable& table = *ordered.back();
    table.Ordinal = shape.Ordinal;
    table.Position = shape.Position;
    for (const TEdge& edge : shape.Joins) {
      if (edge.Join == nullptr) {
        table.Joins.push_back(std::make_unique<TJoin>(table, *edge.To, nullptr, jt::Cartesian));
        continue;
      }
      const auto kept = std::find_if(joins.begin(), joins.end(),
                                     [&](const std::unique_ptr<TJoin>& join) { return join.get() == edge.Join; });
      std::unique_ptr<TJoin> join = std::move(*kept);
      joins.erase(kept);
      if (join->ToTable != edge.To) {
        // Turned round since: a filter belongs to the cursor of the old target.
        join->DropFilter();
        TJoinTree::TransposeCondition(*join);
      }
      join->FromTable = &table;
      join->ToTable = edge.To;
      join->JoinType = edge.JoinType;
      table.Joins.push_back(std::move(join));
    }
  }
  // Joins made since the shape was taken go with the list.
  owned = std::move(ordered);
}

}  // namespace tarn

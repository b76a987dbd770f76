// TClauseColumns: the items of ORDER BY and GROUP BY name result columns,
// by position or by name; preparation resolves each to the number of its
// result column and refuses what cannot be ordered or grouped (BLOBs,
// positions outside the list, too many items). DISTINCT compares whole
// rows, so it refuses BLOB columns too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ColumnBinder.h"

namespace tarn {

class TDataQuery;

class TClauseColumns {
 public:
  static constexpr std::size_t MaxOrderByColumns = 1024;
  // The "GroupBy" index of the result keys at most this many columns: a
  // longer list would merge groups that differ only past them.
  static constexpr std::size_t MaxGroupByColumns = 128;
  static constexpr std::size_t MaxDistinctColumns = 1024;

  explicit TClauseColumns(TDataQuery& query);

  // Every ORDER BY item gets the 1-based number of its result column.
  void ResolveOrderByColumns();
  // Every GROUP BY item gets the 1-based number of its result column.
  void ResolveGroupByColumns();
  void CheckDistinctColumns();

 private:
  struct TClauseWords;

  template <typename TItem>
  void ResolveItems(std::vector<std::unique_ptr<TItem>>& items, std::size_t limit, const TClauseWords& words);
  template <typename TItem>
  void ResolveItem(TItem& item, const TClauseWords& words);

  TDataQuery& FQuery;
  TColumnBinder FBinder;
};

}  // namespace tarn

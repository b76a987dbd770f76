// The items of ORDER BY and GROUP BY: a column by name, or a select-list
// position given as an integer; preparation replaces a name by the number
// of the result column it names.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;

class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery& query) : Query(query) {}
  TOrderByField(const TOrderByField&) = delete;
  TOrderByField& operator=(const TOrderByField&) = delete;

  TDataQuery& Query;
  std::string ColumnName;
  std::string TableCorrelationName;
  // 1-based select-list position; 0 while the item is a name.
  std::uint16_t Position = 0;
  bool Descending = false;
  std::string Text;
  TExpTokenPtr Expression;
};

class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery& query) : Query(query) {}
  TGroupByField(const TGroupByField&) = delete;
  TGroupByField& operator=(const TGroupByField&) = delete;

  TDataQuery& Query;
  std::string ColumnName;
  std::string TableCorrelationName;
  // 1-based select-list position; 0 while the item is a name.
  std::uint16_t Position = 0;
  std::string Text;
  TExpTokenPtr Expression;
};

}  // namespace tarn

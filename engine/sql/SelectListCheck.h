// TSelectListCheck: turns the parsed select list of a SELECT block into its
// result columns, once the block's tables are open and its sub-queries and
// set-operation members are prepared: "*" expanded into columns, every item
// type-checked, sized, bound to its source table and named, aggregates
// inside expressions turned into references to their hidden columns, and
// the rules of a select list applied (column count, sizes, aggregates
// without GROUP BY, one column in an IN sub-query, members of UNION,
// INTERSECT and EXCEPT that match). Every refusal is a parse error at the
// item concerned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/sql/ColumnBinder.h"

namespace tarn {

class TDataQuery;
class TResultColumn;
class TSourceTable;

class TSelectListCheck {
 public:
  // Result columns may be at most this long (characters or bytes).
  static constexpr std::uint16_t MaxColumnSize = 512;
  // Result names are at most this long.
  static constexpr std::size_t MaxNameLength = 60;

  explicit TSelectListCheck(TDataQuery& query);

  // The whole check, once per SELECT block.
  void CheckSelectList();

  // Inserts a result column for every field of the table that is not
  // hidden, in field order, at position count (0-based; count counts up).
  // Each is bound to its field and carries the place of the "*" it
  // replaces for messages.
  void AddTableColumns(TSourceTable& table, std::size_t& count, std::int32_t line, std::int32_t column);

  // The final, unique name of the result column at position index: the
  // last 60 characters of the alias, else the default name of its column
  // name (empty for an expression) and aggregate kind; then numbered while
  // it equals, ignoring case, RecordID, RecordHash or the name of an
  // earlier column.
  std::string MakeDefaultColumnName(const std::string& columnName, const std::string& alias, std::size_t index,
                                    std::uint8_t aggregateKind) const;
  // base + "_" + number, keeping only the end of the base when the whole
  // would pass 60 characters.
  static std::string MakeNumberedColumnName(const std::string& base, std::size_t number);
  // Inside an expression that holds aggregates, every aggregate call
  // becomes a reference to the hidden result column that computes it (the
  // column it was linked to when the item was parsed); the call's
  // arguments are freed.
  static void ReplaceAggregateCalls(TExpToken& expression);

 private:
  void ExpandStars();
  void CheckColumnCount();
  void TypeColumns();
  void TypeColumn(TResultColumn& column);
  void BindAndNameColumns();
  void CheckAggregateUse();
  void CheckSubQueryColumns();
  void CheckSetMember(const TDataQuery& member);
  [[noreturn]] void RaiseAt(const TExpToken& token, const std::string& message) const;

  TDataQuery& FQuery;
  TColumnBinder FBinder;
  // The list holds an aggregate item, and an item that reads a column
  // outside any aggregate.
  bool FHasAggregateItem = false;
  bool FHasColumnItem = false;
};

}  // namespace tarn

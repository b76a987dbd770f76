// TAggregateColumns: the aggregates of a SELECT block. While the select
// list is parsed, each aggregate call becomes a result column of its own
// kind, and an aggregate inside a larger expression a hidden result column
// whose value the expression later reads from the finished row. At
// preparation it decides whether the block yields one grouped row without
// GROUP BY, whether a lone aggregate can be answered from an index, and
// ties the aggregate calls of HAVING to the result columns that hold them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/ExpToken.h"
#include "engine/sql/ColumnBinder.h"

namespace tarn {

class TDataQuery;
class TResultColumn;

class TAggregateColumns {
 public:
  explicit TAggregateColumns(TDataQuery& query);

  // For a select expression that holds aggregates but is no aggregate call
  // itself: every aggregate call in it not yet linked becomes a hidden result column (a
  // copy of the call, named by its SQL text) to which the call is linked;
  // a column outside any aggregate is refused.
  void CollectAggregates(TExpToken& expression);
  // Classifies a result column whose expression is an aggregate call: its
  // kind (and the block's AVG, STDDEV and RUNSUM flags), its source column
  // when the argument is a plain column, else a computed argument; the
  // text as written. An aggregate inside the argument is refused.
  void AddAggregateColumn(TResultColumn& column, const std::string& text);
  // The aggregate bookkeeping of every select item the grammar marked as
  // an aggregate call or an expression holding aggregates, unless it was
  // done while the item was parsed.
  void ClassifySelectItems();
  // Every aggregate call of HAVING, wherever it stands (inside functions
  // too), must be the expression of a result column, and becomes a
  // reference to that column.
  void BindHavingAggregates();

  // Aggregates are present and no column reads a source column outside an
  // aggregate (constant items are allowed): the block yields one row.
  bool IsSingleGroupedRow() const;
  // A lone COUNT(*), or MIN or MAX over a plain column, of a block with one
  // table and no sub-queries, that the table or an index answers directly.
  // MIN and MAX need an index led by the column that orders its values as
  // they compare: for a string, case-sensitive and in the query's locale.
  // Sets CountIndex when true.
  bool FindAggregateIndex();
  // Without GROUP BY: HAVING is refused; a block that yields one row is
  // grouped implicitly, and may be answered from an index.
  void CheckGrouping();

 private:
  TDataQuery& FQuery;
  TColumnBinder FBinder;
};

}  // namespace tarn

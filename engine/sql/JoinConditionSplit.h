// TJoinConditionSplit distributes the parts of each join's condition at
// preparation. An inner join keeps only its comparisons across tables: its
// single-table restrictions become WHERE conditions (split again there). An
// outer join keeps its single-table restrictions, which limit the target
// rows that match. A part over several tables that is no join comparison
// becomes a condition tested on each row read from the join's target.
#pragma once

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TJoin;

class TJoinConditionSplit {
 public:
  explicit TJoinConditionSplit(TDataQuery& query);

  // Splits the condition of every join of every table, in table order.
  void SplitAllJoinConditions();
  // Splits one join's condition; when every part moved away the join has no
  // condition any more.
  void SplitCondition(TJoin& join);

 private:
  // True when the part left the join's condition.
  bool SplitPart(TJoin& join, TExpTokenPtr& part, bool underOr);
  bool SplitNot(TJoin& join, TExpTokenPtr& part, bool underOr);
  bool SplitComparison(TJoin& join, TExpTokenPtr& part, bool underOr);
  // A part that a join cannot look up by: tested per target row when it
  // spans several tables, a WHERE condition when it restricts one table of
  // an inner join outside any OR; otherwise it stays.
  bool PlaceRestriction(TJoin& join, TExpTokenPtr& part, bool underOr);
  bool MoveToRowCondition(TJoin& join, TExpTokenPtr& part);
  bool MoveToWhere(TExpTokenPtr& part);

  TDataQuery& FQuery;
};

}  // namespace tarn

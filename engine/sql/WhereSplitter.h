// TWhereSplitter takes a block's WHERE condition apart at preparation:
// comparisons between columns of two tables become inner join conditions,
// conditions that involve several tables in any other way become the scan
// condition (tested on every combination of rows), and conditions over one
// table stay in the WHERE, to be applied to that table.
#pragma once

#include <string>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TExpressionVerifier;
class TJoin;
class TSourceTable;

class TWhereSplitter {
 public:
  explicit TWhereSplitter(TDataQuery& query);

  // Splits the whole WHERE condition; when nothing of it stays, the block
  // has no WHERE condition any more.
  void SplitWhereClause();
  // Splits one part; true when it left the WHERE (the slot is then empty
  // and the caller drops it).
  bool SplitWhereCondition(TExpTokenPtr& node);

  // Each ANDs the condition into the WHERE condition, the scan condition or
  // the per-row conditions, and sets the matching flag.
  void AddWhereCondition(TExpTokenPtr condition);
  void AddScanCondition(TExpTokenPtr condition);
  void AddRowCondition(TExpTokenPtr condition);

 private:
  bool SplitNot(TExpTokenPtr& node);
  bool SplitComparison(TExpTokenPtr& node);
  // A comparison between columns of the two named tables.
  bool SplitTwoTableComparison(TExpTokenPtr& node, const std::string& leftName, const std::string& rightName);
  // The comparison (a's column on the left) joins the trees of two tables
  // that no joins connect yet: one tree goes under the other, turned round
  // first where its top must change, when the tables then still bind each
  // after the tables it reads; otherwise it is tested on every combination.
  bool JoinTrees(TExpTokenPtr& node, TSourceTable& a, TSourceTable& b);
  // Makes target the inner join target of source (the chain above
  // turnedRound turned round first) and lays the tree out: the join, which
  // has no condition yet; nil, with the tree as it was, when no layout
  // hangs every table below what it reads.
  TJoin* PlaceJoin(TSourceTable& source, TSourceTable& target, TSourceTable* turnedRound);
  // The target's side of a comparison (its right operand) is computed from
  // a column (b.y + 1).
  static bool ComputedTargetSide(const TExpToken& comparison);
  bool MoveToScan(TExpTokenPtr& node);
  TExpressionVerifier& Verifier() const;

  TDataQuery& FQuery;
};

}  // namespace tarn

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
  bool MoveToScan(TExpTokenPtr& node);
  TExpressionVerifier& Verifier() const;

  TDataQuery& FQuery;
};

}  // namespace tarn

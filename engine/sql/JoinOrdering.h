// TJoinOrdering: at each run, between the two WHERE passes, makes a smaller
// inner-joined table the driver of the nested loops when that leaves the
// joins served by indexes at least as well and every join condition still
// reading only tables before its target. Record counts are those the
// tables' cursors show with the first pass's filters active. The order
// kept stays for later runs; each attempt and its outcome go to the plan.
#pragma once

#include <cstdint>

namespace tarn {

class TDataQuery;
class TJoinTreeShape;
class TSourceTable;

class TJoinOrdering {
 public:
  explicit TJoinOrdering(TDataQuery& query);

  void OptimizeJoinOrder();
  // How far indexes serve the joins: the level of every join condition on
  // its target (stored in the join), combined as an AND of them.
  std::uint8_t GetJoinOptimizeLevel();
  // False with NOJOINOPTIMIZE or a table with a per-row condition;
  // otherwise whether the smallest candidate is smaller than the driver.
  bool CanReorderJoins();
  // Makes the smallest candidate the driver when it is smaller than the
  // driver and the conditions allow an order it drives; answers the
  // candidate (nil when none is smaller), which drives only if it could.
  TSourceTable* MakeSmallestTableDriver();
  // Puts the tree back as it was before an attempt.
  void RestoreDriver(const TJoinTreeShape& former);

 private:
  // The smallest table that may drive (on equal counts the earlier one),
  // with its count; nil when none may.
  TSourceTable* FindSmallestCandidate(std::int32_t& count) const;
  bool IsCandidate(TSourceTable& table) const;
  bool WasTried(const TSourceTable& table) const;
  void WriteJoinDescription();

  TDataQuery& FQuery;
};

}  // namespace tarn

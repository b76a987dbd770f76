// The invariant of a block's join tree, checked after every edit that
// preparation (the WHERE split, the target check, the split of the join
// conditions) and join ordering make. It is cheap (one walk over a tree of
// one node per table), so every build checks it:
// - every table of the block is reached from the first table, the driver,
//   by exactly one path: no table is the target of two joins, and no join
//   leads back to a table already reached;
// - the tables stand in the order the nested loops bind them (a depth-first
//   walk, each table's joins in list order), numbered 1..n so;
// - every join condition and every per-row condition reads only its own
//   table and tables above it (the loops take a join's rows to depend on
//   those alone); a cartesian join has no condition;
// - with the conditions counted: every part of the WHERE and ON conditions
//   as written is in exactly one place (the WHERE, then over one table; a
//   join condition; a per-row condition; the scan condition).
// A violation is engine error 11950, "Internal error: join tree is unsound"
// with what was found and the join description of the plan: never a result.
#pragma once

#include <cstddef>
#include <string>

namespace tarn {

class TDataQuery;
class TExpToken;

struct TJoinTreeCheckOptions {
  // Between the steps that move conditions; while the WHERE is being taken
  // apart, a part on its way is in no place.
  bool CountConditions = true;
};

void CheckJoinTree(TDataQuery& query, TJoinTreeCheckOptions options = {});
// The violation error for what was found.
[[noreturn]] void RaiseUnsoundJoinTree(const TDataQuery& query, const std::string& finding);

// The parts of a condition: the operands of its chain of ANDs (a condition
// without AND is one part; nil is none).
std::size_t CountConditionParts(const TExpToken* condition);
// The parts of every condition the block holds before and after its join
// tree is built: the WHERE, the ON conditions not yet taken, the join and
// per-row conditions and the scan condition.
std::size_t CountBlockConditionParts(const TDataQuery& query);

}  // namespace tarn

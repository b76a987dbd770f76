// TJoinTree builds and checks a block's join tree at preparation: a
// cartesian join from every table to the next, the JOIN clauses as joins
// from the table their ON condition names, right outer joins turned round
// into left outer joins (the joined table then drives), the table order
// and ordinals, and the check that no table is the target of two joins,
// after which the tree is laid out for the nested loops (TJoinTreeLayout)
// and keeps the invariant CheckJoinTree states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TExpressionVerifier;
class TJoin;
class TSourceTable;

class TJoinTree {
 public:
  explicit TJoinTree(TDataQuery& query);

  // On the source: when it already has a join to the target of this type,
  // or a cartesian one, that join takes the type and the condition is ANDed
  // into its condition (nothing for a nil condition); else a new join is
  // appended to the source's list.
  static void AddJoin(TSourceTable& source, std::uint8_t joinType, TExpTokenPtr condition, TSourceTable& target);

  // Every table in the current order gets a cartesian join to the next one.
  void AddCartesianJoins();
  // Every JOIN clause in text order becomes a join to its table from the
  // table its ON condition names; refused when there is none, or when that
  // table or any column of the condition stands after the joined table.
  void AddJoinClauses();
  // The table of an ON condition that the joined table is joined from: the
  // later of the tables that its comparisons and predicates name beside the
  // joined table; nil when it names none. A comparison with the joined
  // table's column on the left is transposed.
  TSourceTable* FindJoinSourceTable(TExpToken& condition, const TSourceTable& target);

  // Turns every right outer join round, first table first, renumbering the
  // ordinals after each. A statement that changes data refuses a table under
  // a right outer join that the changed table drives or whose turn would
  // reach the changed table.
  void ReverseRightOuterJoins();
  // Makes the table drive the table it is joined from by a join of the type
  // (a right outer join falls back on an inner, then a cartesian one; no
  // such join: nothing happens), turning the chain above it first. The
  // moved join's comparisons are transposed and a right outer join becomes
  // a left outer one; the table order follows.
  void ReverseJoin(std::uint8_t joinType, TSourceTable& table);

  // Orders the tables by ordinal (the order among equal ordinals kept).
  void SortSourceTables();
  // Numbers the tables 1..n in their current order.
  void NumberSourceTables();
  // Gives each target of the table's non-cartesian joins the ordinal after
  // its source's, down the whole subtree.
  void SetJoinLevels(TSourceTable& table);
  // Refuses a non-cartesian join whose target another non-cartesian join
  // has too; then lays the tree out (TJoinTreeLayout: the cartesian joins
  // placed anew, the tables in binding order) and checks it (CheckJoinTree).
  void CheckJoinTargets();

  // Transposes every comparison of the join's condition (through NOT, AND
  // and OR), for a join that now runs the other way.
  static void TransposeCondition(TJoin& join);

 private:
  TExpressionVerifier& Verifier() const;
  // Where a join turned round to run from the table is inserted in the
  // table's list: after the last join whose target a condition of the moved
  // join's subtree compares a column of.
  std::size_t JoinInsertPosition(TSourceTable& table, const TJoin& join) const;
  // Moves the table in the order after its join from the former source was
  // turned round.
  void MoveSourceTable(TSourceTable& former, TSourceTable& table, bool formerHadOtherJoins);
  std::size_t IndexOfTable(const TSourceTable& table) const;
  std::size_t CountRightOuterJoins() const;
  // The table a turn of the table's join of the type starts from: the
  // source of that join; for a right outer join failing that of an inner,
  // then of a cartesian join; nil when there is none.
  TSourceTable* ReversalSource(std::uint8_t joinType, const TSourceTable& table) const;
  // Whether turning the table's joins round goes up as far as the top table.
  bool ReversalReaches(std::uint8_t joinType, const TSourceTable& table, const TSourceTable& top) const;
  void ReverseJoinFrom(std::uint8_t joinType, TSourceTable& table, std::size_t depth);

  TDataQuery& FQuery;
};

}  // namespace tarn

// TJoinTreeLayout: lays a block's join tree out for the nested loops.
//
// What the conditions fixed are the joins that carry them (inner and
// outer): each leads to its target from one source. Tables no such join
// reaches stand in trees of their own, and a cartesian join hangs each of
// those trees from the table bound just before it, as the FROM list hangs
// every table from the one before it. The loops bind the tables in a
// depth-first walk of the whole tree, each table's joins in list order, and
// they take a join's rows to depend on the rows of the tables above its
// target alone: a table whose join fails moves on to its next row, and a
// join whose source keeps its row starts again under the same filter. So
// every table the join condition of a table reads, and every table its
// per-row condition reads, must stand above it.
//
// Laying out keeps the non-cartesian joins, rebuilds the cartesian ones,
// orders the tables and each table's joins by the walk and numbers the
// tables 1..n. Where the joins leave a choice, the lower ordinal is bound
// first, so a tree already laid out keeps its order. A join hangs from its
// source; only where no order allows that does it hang lower, below a
// table it reads, with the same condition.
#pragma once

#include <cstddef>
#include <vector>

namespace tarn {

class TDataQuery;

// One table of a layout, by its index in the list laid out.
struct TJoinLayoutTable {
  // The table the non-cartesian join into this one leads from; -1 for a
  // table that no such join reaches (the top of a tree).
  int Source = -1;
  // The tables other than itself whose current rows the join into this
  // table (its source among them) and its per-row condition read.
  std::vector<int> Reads;
  // The join into this table is a left outer join: the table can show a
  // null row in a combination that is kept, unless an inner join hangs
  // from it.
  bool Nullable = false;
  // Where the joins leave a choice, the lower value is bound first; equal
  // values keep the list's order.
  int Preference = 0;
};

// One table in binding order, with the table it is joined from: its source,
// or for the top of a tree the table bound just before it (joined by a
// cartesian join); -1 for the driver.
struct TJoinLayoutPlace {
  int Table = 0;
  int From = -1;
};

// The tables in binding order, or nothing when no order hangs every table
// below all the tables it reads: a source or a read out of range, a source
// that is not read, joins that form a loop, or reads that cannot all stand
// above. A driver of 0 or more must be the first table, one that no join
// reaches and that reads nothing.
std::vector<TJoinLayoutPlace> PlaceJoinTables(const std::vector<TJoinLayoutTable>& tables, int driver);

class TJoinTreeLayout {
 public:
  explicit TJoinTreeLayout(TDataQuery& query);

  // Lays the block's tree out, with the tables' ordinals as the preference
  // and, for a statement that changes data, its first table kept as the
  // driver. False, changing nothing, when no layout exists (or a table is
  // the target of two non-cartesian joins).
  bool Apply();

 private:
  TDataQuery& FQuery;
};

}  // namespace tarn

// Questions about a block's join tree: every source table holds the joins
// that lead from it, and the first table of the order is the driver. The
// tree is small (one node per table), so each question walks it afresh; a
// walk never visits a table twice, so even a malformed graph cannot loop.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/expr/ExpToken.h"

namespace tarn {

class TDataQuery;
class TJoin;
class TSourceTable;

// The table with a join of the type to target, or nil.
TSourceTable* FindJoinSource(const TDataQuery& query, std::uint8_t joinType, const TSourceTable& target);
// A join of any type that leads to the table; nil when none does.
TJoin* FindJoinInto(const TDataQuery& query, const TSourceTable& table);
// The table is the target of an inner join.
bool IsInnerJoinTarget(const TDataQuery& query, const TSourceTable& table);
// The table, or a table it is reached from through inner joins, is the
// target of a join of the type.
bool IsUnderJoinType(const TDataQuery& query, std::uint8_t joinType, const TSourceTable& table);
// The table at the top of the joins that lead to the table (inner first,
// else left outer, else right outer; cartesian joins are not followed); the
// table itself when none leads to it.
TSourceTable* FindDriver(const TDataQuery& query, TSourceTable& table);
// A non-cartesian join other than the given one targets the table.
bool HasOtherJoinTo(const TDataQuery& query, const TJoin& join, const TSourceTable& target);
// The source has a join of the type to the target.
bool HasJoinTo(const TSourceTable& source, std::uint8_t joinType, const TSourceTable& target);
// The second table lies in the first one's subtree of non-cartesian joins.
bool IsJoinedThrough(const TSourceTable& from, const TSourceTable& table);
// Every column of the condition resolves to a table of the block whose
// ordinal is at most position (resolving binds it); constants pass, and so
// does the result column of a canned IN sub-query; an unresolved column
// does not.
bool ReferencesOnlyEarlierTables(const TDataQuery& query, TExpToken& condition, std::uint16_t position);
// Every join condition references only tables at or before its target.
bool JoinsAreOrdered(const TDataQuery& query);
// Adds to tables each table of the block a condition names a column of
// (once); columns of other blocks are no table of this one.
void AddTablesReadBy(const TDataQuery& query, const TExpToken* condition, std::vector<const TSourceTable*>& tables);

}  // namespace tarn

/*
 * Answers questions about a block's joins by scanning the join lists that its source tables hold.
 * A join is stored with the table it leads from, so going down a tree reads one table's list,
 * while going up means searching every table for a join that points at the current one. Upward
 * walks repeat FindJoinSource, downward walks and walks over condition tokens use an explicit
 * stack, and tables are compared by address. Most questions change nothing, but
 * ReferencesOnlyEarlierTables resolves columns as it goes.
 */
#include "engine/sql/JoinTreeQueries.h"

#include <algorithm>
#include <vector>

#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

bool Seen(const std::vector<const TSourceTable*>& seen, const TSourceTable* table) {
  return std::find(seen.begin(), seen.end(), table) != seen.end();
}

}  // namespace

TSourceTable* FindJoinSource(const TDataQuery& query, std::uint8_t joinType, const TSourceTable& target) {
  for (const auto& table : query.SourceTables)
    if (HasJoinTo(*table, joinType, target)) return table.get();
  return nullptr;
}

// When several joins lead to the table, the first in table order, then in list order, is returned.
TJoin* FindJoinInto(const TDataQuery& query, const TSourceTable& table) {
  for (const auto& source : query.SourceTables)
    for (const auto& join : source->Joins)
      if (join->ToTable == &table) return join.get();
  return nullptr;
}

bool IsInnerJoinTarget(const TDataQuery& query, const TSourceTable& table) {
  return FindJoinSource(query, jt::Inner, table) != nullptr;
}

// Climbs by inner joins only, testing each table before going higher. With A left outer to B and B
// inner to C, asking about C for left outer fails on C, climbs to B and succeeds there.
bool IsUnderJoinType(const TDataQuery& query, std::uint8_t joinType, const TSourceTable& table) {
  std::vector<const TSourceTable*> seen;
  for (const TSourceTable* current = &table; current != nullptr && !Seen(seen, current);
       current = FindJoinSource(query, jt::Inner, *current)) {
    if (FindJoinSource(query, joinType, *current) != nullptr) return true;
    seen.push_back(current);
  }
  return false;
}

TSourceTable* FindDriver(const TDataQuery& query, TSourceTable& table) {
  std::vector<const TSourceTable*> seen;
  TSourceTable* current = &table;
  // Where the joins form a loop, this ends on the first table met a second time, and that table is
  // returned.
  while (!Seen(seen, current)) {
    seen.push_back(current);
    TSourceTable* source = FindJoinSource(query, jt::Inner, *current);
    if (source == nullptr) source = FindJoinSource(query, jt::LeftOuter, *current);
    if (source == nullptr) source = FindJoinSource(query, jt::RightOuter, *current);
    if (source == nullptr) break;
    current = source;
  }
  return current;
}

bool HasOtherJoinTo(const TDataQuery& query, const TJoin& join, const TSourceTable& target) {
  for (const auto& table : query.SourceTables)
    for (const auto& other : table->Joins)
      if (other.get() != &join && other->ToTable == &target && other->JoinType != jt::Cartesian) return true;
  return false;
}

bool HasJoinTo(const TSourceTable& source, std::uint8_t joinType, const TSourceTable& target) {
  return std::any_of(source.Joins.begin(), source.Joins.end(), [&](const std::unique_ptr<TJoin>& join) {
    return join->ToTable == &target && join->JoinType == joinType;
  });
}

bool IsJoinedThrough(const TSourceTable& from, const TSourceTable& table) {
  std::vector<const TSourceTable*> seen{&from};
  std::vector<const TSourceTable*> pending{&from};
  while (!pending.empty()) {
    const TSourceTable* current = pending.back();
    pending.pop_back();
    for (const auto& join : current->Joins) {
      if (join->JoinType == jt::Cartesian) continue;
      // Tested before the seen check, so a table counts as joined through itself only when joins
      // lead back to it.
      if (join->ToTable == &table) return true;
      if (Seen(seen, join->ToTable)) continue;
      seen.push_back(join->ToTable);
      pending.push_back(join->ToTable);
    }
  }
  return false;
}

bool ReferencesOnlyEarlierTables(const TDataQuery& query, TExpToken& condition, std::uint16_t position) {
  std::vector<TExpToken*> pending{&condition};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    // Missing operands are pushed like others and dropped here.
    if (token == nullptr) continue;
    if (token->Kind == tk::ColumnName) {
      // Comes before resolving, because a column that resolves to no table fails the whole
      // condition.
      if (IsCannedSubQueryColumn(query, *token)) continue;
      const TSourceTable* table = ResolveColumnTable(query, *token);
      // The bound is inclusive: for position 3, columns of tables 1 to 3 pass and one of table 4
      // fails.
      if (table == nullptr || table->Ordinal > position) return false;
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
  return true;
}

// A join without a condition passes. The first failure ends the scan, leaving later conditions
// unvisited and their columns unresolved here.
bool JoinsAreOrdered(const TDataQuery& query) {
  for (const auto& table : query.SourceTables)
    for (const auto& join : table->Joins)
      if (join->Condition != nullptr && !ReferencesOnlyEarlierTables(query, *join->Condition, join->ToTable->Ordinal))
        return false;
  return true;
}

// Entries already in the list stay and are not added again, so calls can accumulate into one list.
// A null condition adds nothing. New tables arrive in stack order, not in the order the condition
// names them.
void AddTablesReadBy(const TDataQuery& query, const TExpToken* condition, std::vector<const TSourceTable*>& tables) {
  std::vector<const TExpToken*> pending{condition};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->Kind == tk::ColumnName) {
      // Looks the table up by the name in the token, which leaves the condition unmodified; a name
      // that finds no table is skipped.
      const TSourceTable* table = FindSourceTable(query, token->TableName);
      if (table != nullptr && !Seen(tables, table)) tables.push_back(table);
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
}

}  // namespace tarn

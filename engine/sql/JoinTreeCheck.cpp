/*
 * Checks that the joins, the table list and the conditions of a block agree, and stops at the
 * first contradiction with an execution error that carries the join description. The shape is
 * checked before the conditions, because the climb in CheckReads counts on a tree without circles.
 * The part counters serve both sides of one comparison: TJoinTree records their sum before it adds
 * joins, and CheckConditions takes it again.
 */
#include "engine/sql/JoinTreeCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinDescription.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// The operands of a chain of ANDs, walked without recursion (a chain is as
// deep as it is long).
template <typename TToken, typename TVisit>
void ForEachPart(TToken* condition, TVisit visit) {
  std::vector<TToken*> pending{condition};
  while (!pending.empty()) {
    TToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsAndOr(*token) && token->Opcode == op::And) {
      // The right side is pushed first so that the left is popped first: a AND b AND c visits a,
      // b, c. An OR is not opened, so (a OR b) AND c has two parts.
      pending.push_back(token->Right());
      pending.push_back(token->Left());
      continue;
    }
    visit(*token);
  }
}

// The joins reach every table once, from the driver, in list order.
void CheckReach(const TDataQuery& query) {
  const auto& tables = query.SourceTables;
  std::vector<const TSourceTable*> walk;
  std::vector<const TSourceTable*> pending{tables.front().get()};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    if (std::find(walk.begin(), walk.end(), table) != walk.end()) {
      RaiseUnsoundJoinTree(query, "the " + table->CorrelationName + " table is reached twice");
    }
    walk.push_back(table);
    // The walk holds no table twice, so more entries than the list has means that one comes from
    // outside it.
    if (walk.size() > tables.size()) RaiseUnsoundJoinTree(query, "a join leads to a table of no list");
    // Pushing in reverse makes the first join the next one popped: with A joining B and C, and B
    // joining D, the walk is A, B, D, C.
    for (auto join = table->Joins.rbegin(); join != table->Joins.rend(); ++join) {
      if ((*join)->FromTable != table) RaiseUnsoundJoinTree(query, "a join is held by a table it does not lead from");
      pending.push_back((*join)->ToTable);
    }
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TSourceTable& table = *tables[i];
    // The walk can be shorter than the list, so this must be tested before walk[i] is read.
    if (i >= walk.size()) {
      RaiseUnsoundJoinTree(query, "the " + table.CorrelationName + " table is reached from no driver");
    }
    if (walk[i] != &table) {
      RaiseUnsoundJoinTree(query, "the " + table.CorrelationName + " table stands where the joins bind the " +
                              walk[i]->CorrelationName + " table");
    }
    if (table.Ordinal != i + 1 || table.Position != i + 1) {
      RaiseUnsoundJoinTree(query, "the " + table.CorrelationName + " table is numbered " +
                                      std::to_string(table.Ordinal) + " at place " + std::to_string(i + 1));
    }
  }
}

// The condition reads only the table and tables above it.
void CheckReads(const TDataQuery& query, const TExpToken* condition, const TSourceTable& table, const char* what) {
  std::vector<const TSourceTable*> read;
  AddTablesReadBy(query, condition, read);
  for (const TSourceTable* other : read) {
    // The climb starts at the table itself, so reading its own columns passes. With A joining B
    // and then C, a condition of C that reads B fails: the way up from C is A and then nil, though
    // B is bound earlier.
    const TSourceTable* above = &table;
    // The tree is sound by now: the walk up ends at the driver.
    while (above != nullptr && above != other) {
      const TJoin* join = FindJoinInto(query, *above);
      above = join != nullptr ? join->FromTable : nullptr;
    }
    if (above == nullptr) {
      RaiseUnsoundJoinTree(query, std::string(what) + " of the " + table.CorrelationName + " table reads the " +
                                      other->CorrelationName + " table, which is not above it");
    }
  }
}

void CheckConditions(TDataQuery& query, bool countConditions) {
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->JoinType == jt::Cartesian && join->Condition != nullptr) {
        RaiseUnsoundJoinTree(query,
                             "the cartesian join to the " + join->ToTable->CorrelationName + " table has a condition");
      }
      CheckReads(query, join->Condition.get(), *join->ToTable, "the join condition");
    }
    CheckReads(query, table->RowCondition.get(), *table, "the per-row condition");
  }
  if (!countConditions) return;
  ForEachPart(query.WhereCondition.get(), [&](TExpToken& part) {
    const TConditionScope scope = GetConditionScope(query, part);
    if (scope.Several || scope.Names.find(';') != std::string::npos) {
      RaiseUnsoundJoinTree(query, "a part of the WHERE condition spans tables");
    }
  });
  const std::size_t parts = CountBlockConditionParts(query);
  // With 3 parts recorded, a count of 2 means one was lost on a move, and 4 means one is held
  // twice.
  if (parts != query.ConditionParts) {
    RaiseUnsoundJoinTree(query, std::to_string(query.ConditionParts) +
                                    " parts of the conditions as written are held as " + std::to_string(parts));
  }
}

}  // namespace

void RaiseUnsoundJoinTree(const TDataQuery& query, const std::string& finding) {
  query.RaiseExecutionError("Internal error: join tree is unsound (" + finding + ")\r\n\r\n" + DescribeJoins(query));
}

std::size_t CountConditionParts(const TExpToken* condition) {
  std::size_t count = 0;
  ForEachPart(condition, [&](const TExpToken&) { ++count; });
  return count;
}

std::size_t CountBlockConditionParts(const TDataQuery& query) {
  std::size_t count = CountConditionParts(query.WhereCondition.get()) + CountConditionParts(query.ScanCondition.get());
  // Moving a part between these places leaves the sum unchanged: an ON condition of 2 parts handed
  // to a join turns 2 + 0 into 0 + 2.
  for (const auto& clause : query.JoinExpressions) count += CountConditionParts(clause->Condition.get());
  for (const auto& table : query.SourceTables) {
    count += CountConditionParts(table->RowCondition.get());
    for (const auto& join : table->Joins) count += CountConditionParts(join->Condition.get());
  }
  return count;
}

void CheckJoinTree(TDataQuery& query, TJoinTreeCheckOptions options) {
  // CheckReach takes the front of the list as the driver, so a block without tables must return
  // before it.
  if (query.SourceTables.empty()) return;
  CheckReach(query);
  CheckConditions(query, options.CountConditions);
}

}  // namespace tarn

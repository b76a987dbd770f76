/*
 * Builds the join tree of one query block by editing its table list and join lists in place.
 * Cartesian joins first chain the tables in list order, the JOIN clauses then retype those joins
 * or add new ones, right outer joins are turned round, and CheckJoinTargets has the result laid
 * out and checked. The ordinals link these steps: AddJoinClauses compares them, so they must be
 * set before it runs. Tables and joins are held by unique_ptr, so moving them between places
 * leaves raw pointers to them valid.
 */
#include "engine/sql/JoinTree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/expr/ExprTree.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTreeCheck.h"
#include "engine/sql/JoinTreeLayout.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

constexpr const char* kJoinOptimizationError = "Internal error: join optimization error";

bool Contains(const std::vector<const TSourceTable*>& tables, const TSourceTable* table) {
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// The source table of the first column of an operand, nil when it names no
// column of the block.
TSourceTable* OperandTable(const TDataQuery& query, const TExpToken* operand, bool& referencesColumn) {
  // A nil result has two causes, no column in the operand or a column that resolves to no table;
  // referencesColumn tells them apart for the caller.
  TExpToken* column = FindFieldToken(operand);
  referencesColumn = column != nullptr;
  return column != nullptr ? ResolveColumnTable(query, *column) : nullptr;
}

}  // namespace

TJoinTree::TJoinTree(TDataQuery& query) : FQuery(query) {}

TExpressionVerifier& TJoinTree::Verifier() const { return *FQuery.GetStatement().Verifier; }

void TJoinTree::AddJoin(TSourceTable& source, std::uint8_t joinType, TExpTokenPtr condition, TSourceTable& target) {
  // With an inner join to the target present, a left outer one is appended as a second join, while
  // a cartesian one is turned into the left outer join itself.
  for (const auto& join : source.Joins) {
    if (join->ToTable != &target || (join->JoinType != joinType && join->JoinType != jt::Cartesian)) continue;
    join->JoinType = joinType;
    if (condition != nullptr) AddAndCondition(join->Condition, std::move(condition));
    return;
  }
  source.Joins.push_back(std::make_unique<TJoin>(source, target, std::move(condition), joinType));
}

void TJoinTree::AddCartesianJoins() {
  // The tree begins here: every condition is still where the parsers put
  // it, and the check of the tree counts them against this from now on.
  FQuery.ConditionParts = CountBlockConditionParts(FQuery);
  for (std::size_t i = 1; i < FQuery.SourceTables.size(); ++i)
    AddJoin(*FQuery.SourceTables[i - 1], jt::Cartesian, nullptr, *FQuery.SourceTables[i]);
}

void TJoinTree::AddJoinClauses() {
  for (const auto& clause : FQuery.JoinExpressions) {
    TSourceTable& target = clause->SourceTable;
    TExpToken* condition = clause->Condition.get();
    if (condition == nullptr) {
      Verifier().RaiseErrorAt(target.Line, target.Column,
                              "JOIN clause expression for table " + target.CorrelationName + " is invalid");
    }
    TSourceTable* source = FindJoinSourceTable(*condition, target);
    if (source == nullptr) {
      Verifier().RaiseErrorAtToken(*condition,
                                   "JOIN clause expression for table " + target.CorrelationName + " is invalid");
    }
    // For the second of three tables the condition may read the first and second; naming the third
    // is refused. The message gives the source found, whichever column is out of place.
    if (source->Ordinal >= target.Ordinal || !ReferencesOnlyEarlierTables(FQuery, *condition, target.Ordinal)) {
      Verifier().RaiseErrorAtToken(*condition,
                                   "Table correlation name " + source->CorrelationName + " in JOIN clause expression is invalid");
    }
    // The condition passes from the clause to the join, so CountBlockConditionParts finds its
    // parts in one place. FindJoinSourceTable may already have transposed comparisons in it.
    AddJoin(*source, clause->JoinType, clause->TakeCondition(), target);
  }
}

TSourceTable* TJoinTree::FindJoinSourceTable(TExpToken& condition, const TSourceTable& target) {
  if (IsNotOperator(condition)) {
    return condition.Left() != nullptr ? FindJoinSourceTable(*condition.Left(), target) : nullptr;
  }
  if (IsAndOr(condition)) {
    // The later of the answers of all operands of the chain, in text order.
    std::vector<TExpToken*> chain{&condition};
    while (chain.back()->Left() != nullptr && IsAndOr(*chain.back()->Left())) chain.push_back(chain.back()->Left());
    // The last entry of the chain holds the first operand, and the reverse walk adds the right
    // ones: ((a AND b) AND c) gives a, b, c. A long chain therefore costs no recursion depth.
    std::vector<TExpToken*> operands{chain.back()->Left()};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) operands.push_back((*it)->Right());
    TSourceTable* found = nullptr;
    for (TExpToken* operand : operands) {
      TSourceTable* table = operand != nullptr ? FindJoinSourceTable(*operand, target) : nullptr;
      if (table != nullptr && (found == nullptr || table->Ordinal > found->Ordinal)) found = table;
    }
    return found;
  }
  if (IsComparison(condition)) {
    bool leftColumns = false;
    bool rightColumns = false;
    TSourceTable* left = OperandTable(FQuery, condition.Left(), leftColumns);
    TSourceTable* right = OperandTable(FQuery, condition.Right(), rightColumns);
    // A comparison with a constant, such as t.x = 5, relates no two tables and gives no source.
    if (!leftColumns || !rightColumns) return nullptr;
    if (left != nullptr && left != &target) return left;
    // When t2 is joined, t2.b = t1.a gives t1 and is rewritten as t1.a = t2.b.
    if (right != nullptr && right != &target) {
      // The joined table's column goes to the right.
      if (left == &target) TransposeComparison(condition);
      return right;
    }
    return nullptr;
  }
  // The first argument decides whether the predicate counts: with no column in it the others are
  // not looked at. If it gives no other table, the first later argument that does is taken.
  if (HasArgumentList(condition) && condition.ArgumentCount() > 0) {
    bool referencesColumn = false;
    TSourceTable* first = OperandTable(FQuery, condition.GetArgument(0), referencesColumn);
    if (!referencesColumn) return nullptr;
    if (first != nullptr && first != &target) return first;
    for (std::size_t i = 1; i < condition.ArgumentCount(); ++i) {
      TSourceTable* table = OperandTable(FQuery, condition.GetArgument(i), referencesColumn);
      if (table != nullptr && table != &target) return table;
    }
  }
  return nullptr;
}

void TJoinTree::ReverseRightOuterJoins() {
  // Each turn takes away at least one right outer join (a turn that does
  // not is an error), so the loop ends.
  for (;;) {
    TSourceTable* table = nullptr;
    for (const auto& candidate : FQuery.SourceTables) {
      if (IsUnderJoinType(FQuery, jt::RightOuter, *candidate)) {
        table = candidate.get();
        break;
      }
    }
    if (table == nullptr) return;
    // The table a data change works on must stay the first table, the one
    // that drives the joins: refused when it drives the table, or when
    // turning the joins round would reach it (the turn goes up through
    // cartesian joins too) and so move it.
    TSourceTable* changed = FQuery.GetFirstSourceTable();
    // A SELECT changes no data and skips this test. It must come before ReverseJoin, which edits
    // the tree at once and has no undo.
    if (FQuery.StatementKind != sk::Select &&
        (FindDriver(FQuery, *table) == changed || ReversalReaches(jt::RightOuter, *table, *changed))) {
      Verifier().RaiseErrorAt(table->Line, table->Column,
                              table->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    const std::size_t before = CountRightOuterJoins();
    ReverseJoin(jt::RightOuter, *table);
    if (CountRightOuterJoins() >= before) FQuery.RaiseExecutionError(kJoinOptimizationError);
    NumberSourceTables();
  }
}

std::size_t TJoinTree::CountRightOuterJoins() const {
  std::size_t count = 0;
  for (const auto& table : FQuery.SourceTables)
    for (const auto& join : table->Joins)
      if (join->JoinType == jt::RightOuter) ++count;
  return count;
}

void TJoinTree::ReverseJoin(std::uint8_t joinType, TSourceTable& table) { ReverseJoinFrom(joinType, table, 0); }

void TJoinTree::ReverseJoinFrom(std::uint8_t joinType, TSourceTable& table, std::size_t depth) {
  // A tree is never deeper than it has tables.
  if (depth > FQuery.SourceTables.size()) FQuery.RaiseExecutionError(kJoinOptimizationError);
  TSourceTable* former = ReversalSource(joinType, table);
  if (former == nullptr) return;
  // The chain above is turned first, so that the former source heads its own chain before it is
  // hung below the table. With A joining B by a cartesian join and B joining C by a right outer
  // one, turning C first makes B drive A, then C drive B.
  ReverseJoinFrom(joinType, *former, depth + 1);

  auto& formerJoins = former->Joins;
  // The lookup has to follow the recursive call, which may insert into this very list and so
  // invalidate an earlier iterator.
  const auto found = std::find_if(formerJoins.begin(), formerJoins.end(),
                                  [&](const std::unique_ptr<TJoin>& join) { return join->ToTable == &table; });
  if (found == formerJoins.end()) FQuery.RaiseExecutionError(kJoinOptimizationError);
  std::unique_ptr<TJoin> join = std::move(*found);
  formerJoins.erase(found);
  // Read after the recursive call, so it also sees a join the former source just gained from the
  // turn above it.
  const bool formerHadOtherJoins = !formerJoins.empty();

  // A filter belongs to the cursor of the join's old target.
  join->DropFilter();
  join->FromTable = &table;
  join->ToTable = former;
  TransposeCondition(*join);
  if (join->JoinType == jt::RightOuter) join->JoinType = jt::LeftOuter;
  // The ends must be swapped already: JoinInsertPosition walks down from the join's ToTable, now
  // the former source, which no longer has its join to the table.
  const std::size_t position = JoinInsertPosition(table, *join);
  table.Joins.insert(table.Joins.begin() + static_cast<std::ptrdiff_t>(position), std::move(join));
  MoveSourceTable(*former, table, formerHadOtherJoins);
}

TSourceTable* TJoinTree::ReversalSource(std::uint8_t joinType, const TSourceTable& table) const {
  TSourceTable* source = FindJoinSource(FQuery, joinType, table);
  if (source == nullptr && joinType == jt::RightOuter) source = FindJoinSource(FQuery, jt::Inner, table);
  if (source == nullptr && joinType == jt::RightOuter) source = FindJoinSource(FQuery, jt::Cartesian, table);
  return source;
}

bool TJoinTree::ReversalReaches(std::uint8_t joinType, const TSourceTable& table, const TSourceTable& top) const {
  std::vector<const TSourceTable*> seen;
  // Takes the same steps up as ReverseJoinFrom without changing anything. The table itself counts
  // as reached, and the seen list ends the walk on a circle of joins.
  for (const TSourceTable* current = &table; current != nullptr && !Contains(seen, current);
       current = ReversalSource(joinType, *current)) {
    if (current == &top) return true;
    seen.push_back(current);
  }
  return false;
}

std::size_t TJoinTree::JoinInsertPosition(TSourceTable& table, const TJoin& join) const {
  // The tables the moved join's condition and the conditions below its
  // target compare columns of.
  std::vector<const TSourceTable*> compared;
  AddTablesReadBy(FQuery, join.Condition.get(), compared);
  std::vector<const TSourceTable*> seen{join.ToTable};
  std::vector<const TSourceTable*> pending{join.ToTable};
  while (!pending.empty()) {
    const TSourceTable* current = pending.back();
    pending.pop_back();
    for (const auto& below : current->Joins) {
      AddTablesReadBy(FQuery, below->Condition.get(), compared);
      if (Contains(seen, below->ToTable)) continue;
      seen.push_back(below->ToTable);
      pending.push_back(below->ToTable);
    }
  }
  // With joins to D, E and F, and D and E compared, the result is 2, between E and F; with none
  // compared it is 0, the front.
  std::size_t position = 0;
  for (std::size_t i = 0; i < table.Joins.size(); ++i)
    if (Contains(compared, table.Joins[i]->ToTable)) position = i + 1;
  return position;
}

std::size_t TJoinTree::IndexOfTable(const TSourceTable& table) const {
  const auto& tables = FQuery.SourceTables;
  const auto found = std::find_if(tables.begin(), tables.end(),
                                  [&](const std::unique_ptr<TSourceTable>& item) { return item.get() == &table; });
  if (found == tables.end()) FQuery.RaiseExecutionError(kJoinOptimizationError);
  return static_cast<std::size_t>(found - tables.begin());
}

void TJoinTree::MoveSourceTable(TSourceTable& former, TSourceTable& table, bool formerHadOtherJoins) {
  auto& tables = FQuery.SourceTables;
  if (!formerHadOtherJoins) {
    std::swap(tables[IndexOfTable(former)], tables[IndexOfTable(table)]);
    return;
  }
  // The table, then every other table it joins to, goes where the former
  // source stands, which moves down behind them.
  auto moveBeforeFormer = [&](TSourceTable& moved) {
    const std::size_t from = IndexOfTable(moved);
    std::unique_ptr<TSourceTable> owned = std::move(tables[from]);
    tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(from));
    // The index is looked up after the erase, which shifts the former source by one place if the
    // moved table stood before it.
    const std::size_t to = IndexOfTable(former);
    tables.insert(tables.begin() + static_cast<std::ptrdiff_t>(to), std::move(owned));
  };
  moveBeforeFormer(table);
  // The list already holds the turned join, so the former source must be skipped: once erased, it
  // could not be found as the place to insert at. With [A, X, B, C], where A also joins X and B
  // joins C, turning B over A gives [B, A, X, C], then [B, C, A, X].
  for (const auto& join : table.Joins)
    if (join->ToTable != &former) moveBeforeFormer(*join->ToTable);
}

void TJoinTree::SortSourceTables() {
  // Levels set by SetJoinLevels can repeat: 1, 3, 2, 2 sorts to 1, 2, 2, 3, and the ties stay in
  // the ordinals until NumberSourceTables runs.
  std::stable_sort(FQuery.SourceTables.begin(), FQuery.SourceTables.end(),
                   [](const std::unique_ptr<TSourceTable>& a, const std::unique_ptr<TSourceTable>& b) {
                     return a->Ordinal < b->Ordinal;
                   });
}

void TJoinTree::NumberSourceTables() {
  std::uint16_t number = 0;
  for (const auto& table : FQuery.SourceTables) {
    ++number;
    table->Ordinal = number;
    table->Position = number;
  }
}

void TJoinTree::SetJoinLevels(TSourceTable& table) {
  std::vector<const TSourceTable*> seen{&table};
  std::vector<TSourceTable*> pending{&table};
  while (!pending.empty()) {
    TSourceTable* current = pending.back();
    pending.pop_back();
    for (const auto& join : current->Joins) {
      // The starting table's ordinal is the base: from 1, its targets get 2 and theirs 3.
      // Cartesian joins are not followed, and a table already seen keeps the level it has.
      if (join->JoinType == jt::Cartesian || Contains(seen, join->ToTable)) continue;
      join->ToTable->Ordinal = static_cast<std::uint16_t>(current->Ordinal + 1);
      seen.push_back(join->ToTable);
      pending.push_back(join->ToTable);
    }
  }
}

void TJoinTree::CheckJoinTargets() {
  for (const auto& table : FQuery.SourceTables) {
    // Going from last to first reports the last offending join of a table's list. Indexing with i
    // - 1 keeps the unsigned counter from wrapping at 0.
    for (std::size_t i = table->Joins.size(); i > 0; --i) {
      const TJoin& join = *table->Joins[i - 1];
      if (join.JoinType == jt::Cartesian || !HasOtherJoinTo(FQuery, join, *join.ToTable)) continue;
      const std::string message = "Table correlation name " + join.ToTable->CorrelationName +
                                  " is the target of multiple join conditions in the WHERE or JOIN clause";
      if (join.Condition != nullptr) Verifier().RaiseErrorAtToken(*join.Condition, message);
      Verifier().RaiseErrorAt(join.ToTable->Line, join.ToTable->Column, message);
    }
  }
  // The cartesian joins the FROM list began with hang only the trees of
  // joins together: laying the tree out puts each where the order needs it.
  if (!TJoinTreeLayout(FQuery).Apply())
    RaiseUnsoundJoinTree(FQuery, "no order hangs every table below the tables its conditions read");
  CheckJoinTree(FQuery);
}

void TJoinTree::TransposeCondition(TJoin& join) {
  // Returning false reports no match, so the search goes on past the first comparison.
  AnyComparison(join.Condition.get(), [](TExpToken& comparison) {
    TransposeComparison(comparison);
    return false;
  });
}

}  // namespace tarn

/*
 * Resolves ORDER BY and GROUP BY items to 1-based numbers in the block's result list, and checks
 * the columns of DISTINCT. Both clauses run through the same two templates and differ only in the
 * limit, the wording and whether aggregates are allowed. The BLOB checks read each result column's
 * DataType, so the result columns must be typed beforehand. Errors go through the statement's
 * verifier, and the code after a raise relies on it not returning.
 */
#include "engine/sql/ClauseColumns.h"

#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

// How the messages of one clause name it.
struct TClauseColumns::TClauseWords {
  const char* Clause;  // "ORDER BY", "GROUP BY"
  // A group's key is read from each source row before anything is
  // accumulated: an aggregate column (or an expression over aggregates)
  // has no value there, so grouping by it would merge or split groups at
  // random. Ordering by one is sound: the result is ordered once finished.
  bool AggregatesAllowed;
};

namespace {

// Positions are checked against this count but then index ResultFields directly, so hidden columns
// have to stand after the visible ones.
std::size_t VisibleCount(const TDataQuery& query) {
  std::size_t count = 0;
  for (const auto& column : query.ResultFields)
    if (!column->Hidden) ++count;
  return count;
}

// The second test catches an item such as SUM(x) + 1, whose own kind is agg::None.
bool IsAggregateColumn(const TResultColumn& column) {
  return column.AggregateKind != agg::None || column.ContainsAggregates;
}

}  // namespace

TClauseColumns::TClauseColumns(TDataQuery& query) : FQuery(query), FBinder(query) {}

void TClauseColumns::ResolveOrderByColumns() {
  ResolveItems(FQuery.OrderByFields, MaxOrderByColumns, {"ORDER BY", true});
}

void TClauseColumns::ResolveGroupByColumns() {
  ResolveItems(FQuery.GroupByFields, MaxGroupByColumns, {"GROUP BY", false});
}

// Works for both item classes because they share the member names used here. The count is checked
// before anything is resolved, and the error points at the first item too many: the 129th for
// GROUP BY.
template <typename TItem>
void TClauseColumns::ResolveItems(std::vector<std::unique_ptr<TItem>>& items, std::size_t limit,
                                  const TClauseWords& words) {
  if (items.size() > limit) {
    const TExpToken* at = items[limit]->Expression.get();
    FBinder.Verifier().RaiseErrorAt(
        at != nullptr ? at->Line : 0, at != nullptr ? at->Column : 0,
        std::string("Maximum number of ") + words.Clause + " columns (" + std::to_string(limit) + ") exceeded");
  }
  for (auto& item : items) ResolveItem(*item, words);
}

template <typename TItem>
void TClauseColumns::ResolveItem(TItem& item, const TClauseWords& words) {
  TExpressionVerifier& verifier = FBinder.Verifier();
  const TExpToken* expression = item.Expression.get();
  const std::int32_t line = expression != nullptr ? expression->Line : 0;
  const std::int32_t column = expression != nullptr ? expression->Column : 0;
  const TResultColumn* result = nullptr;
  std::uint16_t number = 0;
  // With an expression, a literal decides, so an item given by name is looked up by name again
  // even when Position is already filled. Without one, a nonzero Position decides.
  const bool byPosition = expression != nullptr ? expression->Kind == tk::ConstantValue : item.Position != 0;
  if (byPosition) {
    const std::int64_t position = expression != nullptr ? expression->GetIntegerValue() : item.Position;
    // Tested in 64 bits before the narrowing below, where 65537 would otherwise turn into 1.
    if (position < 1 || static_cast<std::size_t>(position) > VisibleCount(FQuery)) {
      if (expression != nullptr) verifier.RaiseExpected(*expression, "column number");
      verifier.RaiseErrorAt(line, column, "Expected column number but instead found " + item.Text);
    }
    number = static_cast<std::uint16_t>(position);
    result = FQuery.ResultFields[number - 1].get();
    if (!words.AggregatesAllowed && IsAggregateColumn(*result)) {
      if (expression != nullptr) verifier.RaiseExpected(*expression, "column number");
      verifier.RaiseErrorAt(line, column, "Expected column number but instead found " + item.Text);
    }
  } else {
    // Passing false keeps ORDER BY x from matching SUM(x) through its source column. An
    // unqualified name can still match an aggregate by its result name, which is why GROUP BY
    // needs the extra test that follows.
    result = FBinder.FindResultColumn(false, item.ColumnName, number, item.TableCorrelationName);
    if (result != nullptr && !words.AggregatesAllowed && IsAggregateColumn(*result)) result = nullptr;
    if (result == nullptr) {
      if (expression != nullptr) verifier.RaiseExpectedKind(*expression, {tk::ColumnName});
      verifier.RaiseErrorAt(line, column, "Expected column name but instead found " + item.Text);
    }
  }
  if (result->DataType == dt::Blob) {
    verifier.RaiseErrorAt(line, column,
                          std::string("Invalid ") + words.Clause + " BLOB column " + (byPosition ? "number" : "name"));
  }
  // Written last, so a refused item keeps its former Position.
  item.Position = number;
}

void TClauseColumns::CheckDistinctColumns() {
  TExpressionVerifier& verifier = FBinder.Verifier();
  for (std::size_t i = 0; i < FQuery.ResultFields.size(); ++i) {
    const TResultColumn& result = *FQuery.ResultFields[i];
    const TExpToken* at = result.Expression.get();
    const std::int32_t line = at != nullptr ? at->Line : 0;
    const std::int32_t column = at != nullptr ? at->Column : 0;
    // Index 1024 is reached only when there are at least 1025 columns, hidden ones in the list
    // included. A BLOB before that point is reported first.
    if (i == MaxDistinctColumns) {
      verifier.RaiseErrorAt(line, column,
                            "Maximum number of DISTINCT columns (" + std::to_string(MaxDistinctColumns) + ") exceeded");
    }
    if (result.DataType == dt::Blob) verifier.RaiseErrorAt(line, column, "Invalid DISTINCT BLOB column");
  }
}

}  // namespace tarn

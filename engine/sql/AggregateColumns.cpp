/*
 * Turns the aggregate calls of one SELECT block into result columns and settles how a block
 * without GROUP BY is answered. Select items are classified first: a call that is a whole item
 * marks its own column, while a call inside a larger expression gets a column in
 * HiddenResultFields and a link to it in the token's Source. That link is also what keeps a second
 * pass from collecting the same call twice. HAVING is matched afterwards against the columns made
 * this way. The results are left as flags on the shared query object, such as HasAverage,
 * ImplicitGroup and CountFromIndex.
 */
#include "engine/sql/AggregateColumns.h"

#include <memory>
#include <vector>

#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// An opcode that is no aggregate gives agg::None, the same value ClassifySelectItems takes as "not
// classified yet".
std::uint8_t AggregateKindOf(TOpcode opcode) {
  switch (opcode) {
    case op::Sum:
      return agg::Sum;
    case op::RunSum:
      return agg::RunSum;
    case op::Count:
      return agg::Count;
    case op::Min:
      return agg::Min;
    case op::Max:
      return agg::Max;
    case op::Avg:
      return agg::Avg;
    case op::StdDev:
      return agg::StdDev;
    default:
      return agg::None;
  }
}

// Pushes the operands and arguments of a token, the leftmost last, so a
// walk from the back of the list meets them in text order.
void PushOperands(std::vector<TExpToken*>& pending, TExpToken& token) {
  // Counts down with i - 1 because the index is unsigned. With two arguments the pushes are
  // argument 1, argument 0, Right, Left, so Left is popped first. Absent operands are pushed as
  // null, and the walks skip them.
  for (std::size_t i = token.ArgumentCount(); i > 0; --i) pending.push_back(token.GetArgument(i - 1));
  pending.push_back(token.Right());
  pending.push_back(token.Left());
}

// Whether the tree reads a source column outside every aggregate; a column
// already bound to a result column reads the finished row, not a source.
bool ReadsSourceColumn(const TExpToken* tree) {
  // The cast only lets the walk share PushOperands; nothing is written through the tokens.
  std::vector<TExpToken*> pending{const_cast<TExpToken*>(tree)};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    // The arguments of an aggregate are not pushed, so x in SUM(x) does not count as read, while y
    // in SUM(x) + y does.
    if (token == nullptr || IsAggregateCall(*token)) continue;
    if (token->Kind == tk::ColumnName) {
      if (!std::holds_alternative<TResultColumn*>(token->Source)) return true;
      continue;
    }
    PushOperands(pending, *token);
  }
  return false;
}

}  // namespace

TAggregateColumns::TAggregateColumns(TDataQuery& query) : FQuery(query), FBinder(query) {}

void TAggregateColumns::CollectAggregates(TExpToken& expression) {
  std::vector<TExpToken*> pending{&expression};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    // Aggregate calls are not descended into, so a column name that reaches this point stands
    // outside them. In SUM(x) + y the walk links SUM(x), then refuses y.
    if (token->Kind == tk::ColumnName) {
      FBinder.Verifier().RaiseErrorAt(token->Line, token->Column, "Invalid use of non-aggregated column in expression");
    }
    if (!IsAggregateCall(*token)) {
      PushOperands(pending, *token);
      continue;
    }
    // A call already linked to its hidden column keeps it.
    if (std::holds_alternative<TResultColumn*>(token->Source)) continue;
    auto hidden = std::make_unique<TResultColumn>(FQuery);
    hidden->Hidden = true;
    // The hidden column owns a copy, because the original call stays in the select expression as
    // the reference to it. Two equal calls in one expression get a hidden column each.
    hidden->Expression = CopyExpression(token);
    AddAggregateColumn(*hidden, ExpressionToText(token));
    // The link has to be taken before the move, which empties the local pointer; the column itself
    // keeps its address. If AddAggregateColumn raises, the token is still unlinked.
    token->Source = hidden.get();
    FQuery.HiddenResultFields.push_back(std::move(hidden));
  }
}

void TAggregateColumns::ClassifySelectItems() {
  for (std::size_t i = 0; i < FQuery.ResultFields.size(); ++i) {
    TResultColumn& column = *FQuery.ResultFields[i];
    if (!column.Expression || column.Hidden) continue;
    if (IsAggregateCall(*column.Expression)) {
      // A kind already set means the item was classified while it was parsed.
      if (column.AggregateKind == agg::None) AddAggregateColumn(column, column.Text);
    } else if (column.ContainsAggregates) {
      CollectAggregates(*column.Expression);
    }
  }
}

void TAggregateColumns::AddAggregateColumn(TResultColumn& column, const std::string& text) {
  // ClassifySelectItems passes the column's own Text, so this may be a self-assignment, which
  // std::string allows.
  column.Text = text;
  if (!column.Expression) return;
  const TExpToken& call = *column.Expression;
  const TExpToken* argument = call.GetArgument(0);
  if (argument != nullptr && ContainsAggregate(argument))
    FBinder.Verifier().RaiseErrorAt(call.Line, call.Column, "Invalid nesting of aggregate functions");
  column.AggregateKind = AggregateKindOf(call.Opcode);
  // These flags belong to the whole block and are only switched on here, so one AVG among several
  // columns is enough.
  if (column.AggregateKind == agg::RunSum) FQuery.HasRunningSum = true;
  if (column.AggregateKind == agg::Avg) FQuery.HasAverage = true;
  if (column.AggregateKind == agg::StdDev) FQuery.HasStdDev = true;
  if (argument == nullptr) return;
  if (argument->Kind == tk::ColumnName) {
    column.IsExpression = false;
    column.TableCorrelationName = argument->TableName;
    column.ColumnName = argument->Name;
  } else {
    // The argument is evaluated for every source row.
    column.IsExpression = true;
    FQuery.HasExpressions = true;
  }
}

void TAggregateColumns::BindHavingAggregates() {
  if (!FQuery.HavingCondition) return;
  std::vector<TExpToken*> pending{FQuery.HavingCondition.get()};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (!IsAggregateCall(*token)) {
      PushOperands(pending, *token);
      continue;
    }
    // Compares whole expressions, so the columns in the call's arguments must already be bound by
    // the first pass of VerifyHavingCondition. Only ResultFields is searched: a call held solely
    // in HiddenResultFields is not found.
    TResultColumn* column = FBinder.FindResultColumnByExpression(*token);
    if (column == nullptr) {
      FBinder.Verifier().RaiseErrorAt(token->Line, token->Column,
                                      "Expression in HAVING clause not found in source columns");
    }
    // Rewrites the token in place as a column name already linked to its result column, which
    // BindResultColumn then accepts without a lookup by name.
    TColumnBinder::ReplaceByResultColumn(*token, *column);
  }
}

// SUM(x), 5 gives true; SUM(x), y gives false because y is a plain column; a list of constants
// alone gives false because no aggregate was met.
bool TAggregateColumns::IsSingleGroupedRow() const {
  bool aggregates = false;
  for (const auto& column : FQuery.ResultFields) {
    if (column->AggregateKind != agg::None) {
      aggregates = true;
    } else if (!column->IsExpression || ReadsSourceColumn(column->Expression.get())) {
      return false;
    }
  }
  return aggregates;
}

// Reads the first table's Cursor, so the source tables must be open and the result column bound to
// its field before this runs.
bool TAggregateColumns::FindAggregateIndex() {
  if (!FQuery.SubQueries.empty() || FQuery.SourceTables.size() != 1 || FQuery.ResultFields.size() != 1) return false;
  const TResultColumn& column = *FQuery.ResultFields.front();
  // COUNT(*) does not depend on key order, so no index is chosen and CountIndex stays as it was.
  if (column.CountAll) return true;
  if (column.AggregateKind != agg::Min && column.AggregateKind != agg::Max) return false;
  if (column.IsExpression || column.FieldNumber == 0) return false;
  TDataCursor& cursor = *FQuery.SourceTables.front()->Cursor;
  // A case-insensitive index, or one in another locale, orders strings
  // unlike the comparison MIN and MAX make: its first key need not be the
  // answer.
  const bool stringColumn = column.SourceType == dt::String;
  const std::int32_t indexCount = cursor.GetSecondaryIndexCount();
  // The upper bound is inclusive because number 0 is tried besides the secondary indexes: with two
  // of those, 0, 1 and 2 are tested. The first that fits is taken.
  for (std::int32_t number = 0; number <= indexCount; ++number) {
    const TIndexDescriptor& index = cursor.GetIndexDesc(static_cast<std::uint8_t>(number));
    // Only the leading key field orders the whole index: one on (a, b) serves MIN(a) but not
    // MIN(b).
    if (index.KeyFields[0] != column.FieldNumber) continue;
    if (stringColumn && (index.CaseInsensitive || cursor.GetLocaleID() != FQuery.LocaleId)) continue;
    FQuery.CountIndex = static_cast<std::uint8_t>(number);
    return true;
  }
  return false;
}

void TAggregateColumns::CheckGrouping() {
  if (FQuery.HasGroupBy) return;
  if (FQuery.HavingClause) {
    // At the start of the condition: its leftmost token.
    const TExpToken* condition = FQuery.HavingCondition.get();
    // For a > 1 AND b < 2 this steps from AND to > to a. It stops at other kinds of token, such as
    // a function call, and reports their own place.
    while (condition != nullptr && condition->Left() != nullptr &&
           (condition->Kind == tk::BinaryOperator || condition->Kind == tk::CompareOperator ||
            condition->Kind == tk::ExtendedOperator))
      condition = condition->Left();
    FBinder.Verifier().RaiseErrorAt(condition != nullptr ? condition->Line : 0,
                                    condition != nullptr ? condition->Column : 0,
                                    "A GROUP BY clause must exist in order to use the HAVING clause");
  }
  FQuery.ImplicitGroup = IsSingleGroupedRow();
  // Set only after the checks above, since HasGroupBy makes this method return at once; a further
  // call therefore leaves an implicit group as it is.
  if (FQuery.ImplicitGroup) FQuery.HasGroupBy = true;
  FQuery.CountFromIndex = FindAggregateIndex();
}

}  // namespace tarn

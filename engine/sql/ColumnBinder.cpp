#include "engine/sql/ColumnBinder.h"

#include "engine/base/LocaleText.h"
#include "engine/expr/ExprTree.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// The block a column node was written in; nil for a node of no block.
TDataQuery* OwnerBlock(const TExpToken& column) { return dynamic_cast<TDataQuery*>(OwnerQuery(column.Owner)); }

// The node that stands for the sub-query of an IN or NOT IN.
bool IsSubQueryOperand(const TExpToken& column) {
  const TExpToken* in = column.Parent;
  return in != nullptr && (in->Opcode == op::InSubQuery || in->Opcode == op::NotInSubQuery) &&
         in->ArgumentCount() > 1 && in->GetArgument(1) == &column;
}

}  // namespace

TColumnBinder::TColumnBinder(TDataQuery& query) : FQuery(query), FVerifier(*query.GetStatement().Verifier) {}

// ---- binding rules ----

bool TColumnBinder::BindToSourceTable(TDataQuery& block, TExpToken& column) {
  std::int16_t fieldNumber = 0;
  TSourceTable* table = FindSourceColumn(block, column.TableName, column.Name, fieldNumber, false);
  if (table == nullptr) return false;
  const TFieldDescriptor* field = table->FindFieldDesc(column.Name);
  if (field == nullptr) return false;
  BindSourceColumn(column, *table, *field);
  return true;
}

void TColumnBinder::BindToResultColumn(TExpToken& column, TResultColumn& result) {
  column.Source = &result;
  column.FieldNumber = static_cast<std::int16_t>(result.ResultNumber);
  column.TableName = result.TableCorrelationName;
  column.DataType = result.DataType;
  column.SubType = result.SubType;
  column.SetDataSize(result.Size);
  column.Scale = result.Scale;
}

void TColumnBinder::ReplaceByResultColumn(TExpToken& call, TResultColumn& result) {
  call.ClearArguments();
  call.Kind = tk::ColumnName;
  call.Opcode = op::None;
  call.Name = result.ResultName;
  call.Text = result.ResultName;
  BindToResultColumn(call, result);
}

bool TColumnBinder::BindColumn(TExpToken& column) {
  TDataQuery* owner = OwnerBlock(column);
  if (owner == nullptr) owner = &FQuery;
  // The placeholder's name is empty until its first binding names it; a
  // second verification (the WHERE, then the scan condition) must still
  // bind it as the placeholder, which it knows by its place in the IN.
  const bool subQueryPlaceholder = owner != &FQuery && owner->SubQueryRole == role::InSubQuery &&
                                   (column.Name.empty() || IsSubQueryOperand(column));
  if (!subQueryPlaceholder) return BindToSourceTable(*owner, column);
  if (owner->ResultFields.empty()) return false;
  TResultColumn& first = *owner->ResultFields.front();
  if (owner->ResultIsLive) {
    // A live sub-query is its table's own cursor: the placeholder reads the
    // table column the sub-query selects.
    column.Name = first.ColumnName;
    column.TableName = first.TableCorrelationName;
    return BindToSourceTable(*owner, column);
  }
  BindToResultColumn(column, first);
  column.Name = first.ResultName;
  return true;
}

bool TColumnBinder::BindUpdateColumn(TExpToken& column) {
  TDataQuery* owner = OwnerBlock(column);
  return BindToSourceTable(owner != nullptr ? *owner : FQuery, column);
}

bool TColumnBinder::BindAggregateArgument(TExpToken& column) {
  // Any column inside an aggregate's argument is bound, not only a direct
  // argument: HAVING SUM(x * 2) must type x as the select item did, or the
  // call would match no result column.
  for (const TExpToken* parent = column.Parent; parent != nullptr; parent = parent->Parent) {
    if (IsAggregateCall(*parent)) return BindToSourceTable(FQuery, column);
  }
  return true;
}

bool TColumnBinder::BindResultColumn(TExpToken& column) {
  if (std::holds_alternative<TResultColumn*>(column.Source)) return true;
  std::uint16_t number = 0;
  TResultColumn* result = FindResultColumn(true, column.Name, number, column.TableName);
  if (result == nullptr) return false;
  BindToResultColumn(column, *result);
  return true;
}

// ---- result-column lookups ----

TResultColumn* TColumnBinder::FindResultColumnPass(bool includeAggregates, const std::string& name,
                                                   std::uint16_t& columnNumber, const std::string& correlation) const {
  for (std::size_t i = 0; i < FQuery.ResultFields.size(); ++i) {
    TResultColumn& result = *FQuery.ResultFields[i];
    const bool counted = includeAggregates || result.AggregateKind == agg::None;
    bool match;
    if (!correlation.empty()) {
      match = counted && SameShortText(result.TableCorrelationName, correlation) &&
              SameShortText(result.ColumnName, name);
    } else {
      match = (counted && SameShortText(result.ColumnName, name)) || SameShortText(result.ResultName, name);
    }
    if (match) {
      columnNumber = static_cast<std::uint16_t>(i + 1);
      return &result;
    }
  }
  return nullptr;
}

TResultColumn* TColumnBinder::FindResultColumn(bool includeAggregates, const std::string& name,
                                               std::uint16_t& columnNumber, const std::string& correlation) const {
  if (TResultColumn* result = FindResultColumnPass(false, name, columnNumber, correlation)) return result;
  return includeAggregates ? FindResultColumnPass(true, name, columnNumber, correlation) : nullptr;
}

TResultColumn* TColumnBinder::FindResultColumnByExpression(const TExpToken& expression) const {
  for (const auto& result : FQuery.ResultFields)
    if (SameExpression(result->Expression.get(), &expression)) return result.get();
  return nullptr;
}

// ---- verification ----

namespace {

// The statement's verifier is shared by every block and binder: a rule that
// captures a binder is taken away again when the verification ends, however
// it ends, so no later verification can reach a binder that is gone.
class TFieldCallbackGuard {
 public:
  TFieldCallbackGuard(TExpressionVerifier& verifier, TExprOwner userObject, TColumnCallback callback)
      : FVerifier(verifier) {
    FVerifier.SetFieldCallback(userObject, std::move(callback));
  }
  ~TFieldCallbackGuard() { FVerifier.SetFieldCallback({}, nullptr); }
  TFieldCallbackGuard(const TFieldCallbackGuard&) = delete;
  TFieldCallbackGuard& operator=(const TFieldCallbackGuard&) = delete;

 private:
  TExpressionVerifier& FVerifier;
};

}  // namespace

void TColumnBinder::Verify(TExpToken& tree, TBindRule rule, TVerifyOptions options) {
  TFieldCallbackGuard guard(FVerifier, static_cast<IExprQuery*>(&FQuery),
                            [this, rule](const TExprOwner&, TExpToken& column) { return (this->*rule)(column); });
  FVerifier.Verify(tree, options);
}

void TColumnBinder::VerifyCondition(TExpToken& condition, TBindRule rule) {
  Verify(condition, rule, {.ConvertConditions = true, .AllowNull = true});
  FVerifier.CheckType(condition, {dt::Boolean}, {st::None}, false);
}

void TColumnBinder::VerifyWhereCondition() {
  if (FQuery.WhereCondition) VerifyCondition(*FQuery.WhereCondition, &TColumnBinder::BindColumn);
}

void TColumnBinder::VerifyScanCondition() {
  if (FQuery.ScanCondition) VerifyCondition(*FQuery.ScanCondition, &TColumnBinder::BindColumn);
}

void TColumnBinder::VerifyJoinCondition(TJoin& join) {
  if (join.Condition) VerifyCondition(*join.Condition, &TColumnBinder::BindColumn);
}

void TColumnBinder::VerifyAllJoinConditions() {
  for (const auto& table : FQuery.SourceTables)
    for (const auto& join : table->Joins) VerifyJoinCondition(*join);
}

void TColumnBinder::VerifyHavingCondition(int pass) {
  if (!FQuery.HavingCondition) return;
  if (pass == 0) {
    Verify(*FQuery.HavingCondition, &TColumnBinder::BindAggregateArgument, {.AllowNull = true});
  } else {
    VerifyCondition(*FQuery.HavingCondition, &TColumnBinder::BindResultColumn);
  }
}

// ---- tables ----

void TColumnBinder::OpenSourceTables(bool positionAtFirstRead) {
  std::uint16_t position = 0;
  for (const auto& table : FQuery.SourceTables) {
    table->Position = ++position;
    if (!table->IsOpen()) table->Open(FQuery.RequestLive, positionAtFirstRead);
  }
  if (!FQuery.LocaleGiven && !FQuery.SourceTables.empty())
    FQuery.LocaleId = FQuery.SourceTables.front()->Cursor->GetLocaleID();
}

void TColumnBinder::OpenFunctionTables() {
  for (const auto& table : FQuery.FunctionTables)
    if (!table->IsOpen()) table->Open(false);
}

}  // namespace tarn

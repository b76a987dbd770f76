#include "engine/sql/ConditionTables.h"

#include <cstddef>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SourceAliasList.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

bool IsTwoOperandNode(const TExpToken& token) {
  return token.Kind == tk::BinaryOperator || token.Kind == tk::CompareOperator;
}

TDataQuery* OwnerBlock(const TExpToken& column) { return dynamic_cast<TDataQuery*>(OwnerQuery(column.Owner)); }

TSourceTable* ResolveInBlock(const TDataQuery& block, TExpToken& column) {
  std::int16_t fieldNumber = 0;
  TSourceTable* table = FindSourceColumn(block, column.TableName, column.Name, fieldNumber, false);
  if (table == nullptr) return nullptr;
  column.TableName = table->CorrelationName;
  column.FieldNumber = fieldNumber;
  return table;
}

TConditionScope ColumnScope(const TDataQuery& query, TExpToken& column) {
  TConditionScope scope;
  scope.HasColumns = true;
  if (IsCannedSubQueryColumn(query, column)) return scope;
  const TDataQuery* block = OwnerBlock(column);
  const TSourceTable* table = ResolveInBlock(block != nullptr ? *block : query, column);
  // A column no table has keeps the name written before it; the type
  // checker refuses it later with its own message.
  scope.Names = table != nullptr ? table->CorrelationName : column.TableName;
  return scope;
}

// The scope of a value used as an operand. A join comparison (or AND, OR
// and NOT over join comparisons) keeps both names without counting as
// several tables while it stands as a condition of its own; compared with
// something, or handed to a function or an IN list, it can be neither a
// join nor a condition of one table, and counts as several.
TConditionScope AsOperand(TConditionScope scope) {
  if (scope.Names.find(';') != std::string::npos) scope.Several = true;
  return scope;
}

// Merges an operand into the scope of the node above it; the operands of
// AND and OR are conditions of their own, which the splits take apart.
void MergeInto(TConditionScope& scope, const TConditionScope& operand, bool logical) {
  scope.Several = scope.Several || (logical ? operand : AsOperand(operand)).Several;
  scope.HasColumns = scope.HasColumns || operand.HasColumns;
  std::string merged;
  if (MergeTableNames(scope.Names, operand.Names, merged)) scope.Several = true;
  scope.Names = merged;
}

}  // namespace

TConditionScope CombineOperandScopes(const TExpToken& token, const TConditionScope& left,
                                     const TConditionScope& right) {
  const bool logical = IsAndOr(token);
  if (IsComparison(token) && left.HasColumns && right.HasColumns) {
    // A join comparison: the two names are kept, different or not.
    TConditionScope scope;
    scope.Several = AsOperand(left).Several || AsOperand(right).Several;
    scope.HasColumns = true;
    MergeTableNames(left.Names, right.Names, scope.Names);
    return scope;
  }
  TConditionScope scope;
  MergeInto(scope, left, logical);
  MergeInto(scope, right, logical);
  return scope;
}

namespace {

TConditionScope ArgumentsScope(const TDataQuery& query, TExpToken& token) {
  TConditionScope scope;
  if (token.Opcode == op::InSubQuery || token.Opcode == op::NotInSubQuery) {
    scope.Several = true;
    scope.HasColumns = true;
    return scope;
  }
  for (std::size_t i = 0; i < token.ArgumentCount(); ++i) {
    if (TExpToken* argument = token.GetArgument(i)) MergeInto(scope, GetConditionScope(query, *argument), false);
  }
  return scope;
}

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= names.size()) {
    const std::size_t end = names.find(';', start);
    const std::size_t stop = end == std::string::npos ? names.size() : end;
    if (stop > start) items.push_back(names.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// Whether every name of the sub list is held by the set.
bool Contains(const TSourceAliasStringList& set, const std::vector<std::string>& sub) {
  std::size_t index = 0;
  for (const std::string& name : sub)
    if (!set.Find(name, index)) return false;
  return true;
}

}  // namespace

bool IsComparison(const TExpToken& token) {
  return IsTwoOperandNode(token) && token.Opcode >= op::Equal && token.Opcode <= op::LessOrEqual;
}

bool IsAndOr(const TExpToken& token) {
  return IsTwoOperandNode(token) && (token.Opcode == op::And || token.Opcode == op::Or);
}

bool IsNotOperator(const TExpToken& token) { return token.Kind == tk::UnaryOperator && token.Opcode == op::Not; }

bool HasArgumentList(const TExpToken& token) {
  // TEXTSEARCH and the other functions are calls of their own kind; for the
  // tables a condition involves they are operators with arguments.
  return token.Kind == tk::ExtendedOperator || token.Kind == tk::FunctionName;
}

bool IsCannedSubQueryColumn(const TDataQuery& query, const TExpToken& column) {
  const TDataQuery* block = OwnerBlock(column);
  return block != nullptr && block != &query && block->SubQueryRole == role::InSubQuery && !block->ResultIsLive;
}

TSourceTable* ResolveColumnTable(const TDataQuery& query, TExpToken& column) {
  const TDataQuery* block = OwnerBlock(column);
  if (block != nullptr && block != &query) return nullptr;
  return ResolveInBlock(query, column);
}

TConditionScope GetConditionScope(const TDataQuery& query, TExpToken& condition) {
  switch (condition.Kind) {
    case tk::ColumnName:
      return ColumnScope(query, condition);
    case tk::UnaryOperator:
      return condition.Left() != nullptr ? GetConditionScope(query, *condition.Left()) : TConditionScope{};
    case tk::BinaryOperator:
    case tk::CompareOperator: {
      // Down the chain of left operands, then back up with each right one.
      std::vector<TExpToken*> chain{&condition};
      while (chain.back()->Left() != nullptr && IsTwoOperandNode(*chain.back()->Left()))
        chain.push_back(chain.back()->Left());
      TExpToken* bottom = chain.back()->Left();
      TConditionScope scope = bottom != nullptr ? GetConditionScope(query, *bottom) : TConditionScope{};
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TExpToken* right = (*it)->Right();
        scope = CombineOperandScopes(**it, scope, right != nullptr ? GetConditionScope(query, *right) : TConditionScope{});
      }
      return scope;
    }
    default:
      if (HasArgumentList(condition)) return ArgumentsScope(query, condition);
      return {};
  }
}

TConditionScope GetOperandScope(const TDataQuery& query, TExpToken& operand) {
  return AsOperand(GetConditionScope(query, operand));
}

bool GetConditionTables(const TDataQuery& query, TExpToken& condition, std::string& name) {
  const TConditionScope scope = GetConditionScope(query, condition);
  name = scope.Names;
  return scope.Several;
}

bool MergeTableNames(const std::string& a, const std::string& b, std::string& result) {
  if (a.empty() || b.empty()) {
    result = a.empty() ? b : a;
    return false;
  }
  const std::vector<std::string> namesA = SplitNames(a);
  const std::vector<std::string> namesB = SplitNames(b);
  TSourceAliasStringList setA;
  TSourceAliasStringList setB;
  for (const std::string& name : namesA) setA.Add(name);
  for (const std::string& name : namesB) setB.Add(name);
  if (Contains(setA, namesB)) {
    result = a;
    return false;
  }
  if (Contains(setB, namesA)) {
    result = b;
    return false;
  }
  result = a;
  std::size_t index = 0;
  for (const std::string& name : namesB) {
    if (setA.Find(name, index)) continue;
    setA.Add(name);
    result += ";" + name;
  }
  return true;
}

bool HasCrossTableComparison(const TDataQuery& query, TExpToken& condition) {
  return AnyComparison(&condition, [&query](TExpToken& comparison) {
    if (comparison.Left() == nullptr || comparison.Right() == nullptr) return false;
    const TConditionScope left = GetOperandScope(query, *comparison.Left());
    const TConditionScope right = GetOperandScope(query, *comparison.Right());
    if (!left.HasColumns || !right.HasColumns) return false;
    std::string merged;
    return left.Several || right.Several || MergeTableNames(left.Names, right.Names, merged);
  });
}

bool AnyComparison(TExpToken* condition, const std::function<bool(TExpToken& comparison)>& visit) {
  std::vector<TExpToken*> pending{condition};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsNotOperator(*token)) {
      pending.push_back(token->Left());
    } else if (IsAndOr(*token)) {
      // The left operand of a chain is searched last, so a long chain is
      // walked down with a short list of pending operands.
      pending.push_back(token->Left());
      pending.push_back(token->Right());
    } else if (IsComparison(*token) && visit(*token)) {
      return true;
    }
  }
  return false;
}

}  // namespace tarn

/*
 * Turns a parsed select list into typed, bound and uniquely named result columns. CheckSelectList
 * runs the steps in a fixed order, each building on the one before: stars are expanded before
 * columns are counted and typed, and all columns are bound before aggregate calls are replaced by
 * references to them. BindAndNameColumns leaves two flags behind, from which CheckAggregateUse
 * judges whether a GROUP BY is missing. Rules on sub-queries and set operations come last, when
 * types and column counts are final. Refusals are raised as errors and end the check at once.
 */
#include "engine/sql/SelectListCheck.h"

#include <algorithm>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/sql/AggregateColumns.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SourceColumnLookup.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// A stored size is first held at this: 512 characters and a terminating zero.
constexpr std::uint16_t kSizeCap = TSelectListCheck::MaxColumnSize + 1;

// Prefers the token's Name and falls back to its Text when Name is empty. An empty result means
// there is no alias, and MakeDefaultColumnName then builds a default name.
std::string AliasName(const TResultColumn& column) {
  if (!column.AliasToken) return {};
  return column.AliasToken->Name.empty() ? column.AliasToken->Text : column.AliasToken->Name;
}

// The prefix ends in a space, so the column name can follow directly: a sum over Price becomes
// "Sum Of Price". An unlisted kind adds nothing.
std::string AggregatePrefix(std::uint8_t kind) {
  switch (kind) {
    case agg::Sum:
      return "Sum Of ";
    case agg::RunSum:
      return "Running Sum Of ";
    case agg::Min:
      return "Min Of ";
    case agg::Max:
      return "Max Of ";
    case agg::Avg:
      return "Average Of ";
    case agg::StdDev:
      return "StdDev Of ";
    case agg::Count:
      return "Count Of ";
    default:
      return {};
  }
}

// Counts the columns a user sees. CheckSelectList puts hidden columns at the end of the list, so
// the visible ones can be reached by the indexes below this count.
std::size_t VisibleCount(const TDataQuery& query) {
  return static_cast<std::size_t>(std::count_if(query.ResultFields.begin(), query.ResultFields.end(),
                                                [](const auto& column) { return !column->Hidden; }));
}

// Both types are tested because an aggregate can read a BLOB and still give a result of another
// type.
bool IsBlobColumn(const TResultColumn& column) { return column.DataType == dt::Blob || column.SourceType == dt::Blob; }

}  // namespace

TSelectListCheck::TSelectListCheck(TDataQuery& query) : FQuery(query), FBinder(query) {}

void TSelectListCheck::RaiseAt(const TExpToken& token, const std::string& message) const {
  FBinder.Verifier().RaiseErrorAt(token.Line, token.Column, message);
}

void TSelectListCheck::CheckSelectList() {
  TAggregateColumns(FQuery).ClassifySelectItems();
  // Hidden columns go behind the parsed items, so positions in the select list stay as written.
  // From here on they are typed, bound and named like the others.
  for (auto& hidden : FQuery.HiddenResultFields) FQuery.ResultFields.push_back(std::move(hidden));
  FQuery.HiddenResultFields.clear();
  ExpandStars();
  CheckColumnCount();
  TypeColumns();
  BindAndNameColumns();
  CheckAggregateUse();
  CheckSubQueryColumns();
  for (const auto& member : FQuery.SetQueries) CheckSetMember(*member);
}

// ---- star expansion ----

void TSelectListCheck::ExpandStars() {
  // The index moves on by one past an ordinary item, while AddTableColumns moves it past the
  // columns it inserts. For "a, *" and a table of three fields, the star at index 1 is erased,
  // columns go in at 1, 2 and 3, and the scan goes on at 4.
  std::size_t index = 0;
  while (index < FQuery.ResultFields.size()) {
    TResultColumn& item = *FQuery.ResultFields[index];
    // COUNT(*) also carries "*" as its column name. Its aggregate kind tells it apart, and it
    // stays a single column.
    if (item.ColumnName != "*" || item.AggregateKind != agg::None) {
      ++index;
      continue;
    }
    if (item.AliasToken) RaiseAt(*item.AliasToken, "Invalid use of column correlation name " + AliasName(item));
    // The place of the star is copied now, because erasing the item below destroys it together
    // with its expression.
    const std::int32_t line = item.Expression ? item.Expression->Line : 0;
    const std::int32_t column = item.Expression ? item.Expression->Column : 0;
    std::vector<TSourceTable*> tables;
    if (!item.TableCorrelationName.empty()) {
      TSourceTable* table = FindSourceTable(FQuery, item.TableCorrelationName);
      if (table == nullptr) {
        if (item.Expression) FBinder.Verifier().RaiseExpectedKind(*item.Expression, {tk::ColumnName});
        FBinder.Verifier().RaiseErrorAt(line, column, "Expected column name but instead found " + item.Text);
      }
      tables.push_back(table);
    } else {
      // A star without a table name takes every source table. Sorting a separate list by Ordinal
      // fixes the column order without disturbing SourceTables itself.
      for (const auto& table : FQuery.SourceTables) tables.push_back(table.get());
      std::stable_sort(tables.begin(), tables.end(),
                       [](const TSourceTable* a, const TSourceTable* b) { return a->Ordinal < b->Ordinal; });
    }
    FQuery.ResultFields.erase(FQuery.ResultFields.begin() + static_cast<std::ptrdiff_t>(index));
    for (TSourceTable* table : tables) AddTableColumns(*table, index, line, column);
  }
}

void TSelectListCheck::AddTableColumns(TSourceTable& table, std::size_t& count, std::int32_t line,
                                       std::int32_t column) {
  const std::int32_t fieldCount = table.Cursor->GetFieldCount();
  // Field positions start at 1. Hidden fields are skipped without advancing count, so the inserted
  // columns stay next to each other.
  for (std::int32_t position = 1; position <= fieldCount; ++position) {
    const TFieldDescriptor& field = table.Cursor->GetFieldDesc(position);
    if (field.Hidden) continue;
    auto result = std::make_unique<TResultColumn>(FQuery);
    result->SourceTable = &table;
    result->TableCorrelationName = table.CorrelationName;
    result->FieldNumber = field.FieldNumber;
    result->ColumnName = field.FieldName;
    result->Text = field.FieldName;
    // Only columns before position count are compared for clashes. BindAndNameColumns works the
    // name out again once the whole list is known.
    result->ResultName = MakeDefaultColumnName(field.FieldName, {}, count, agg::None);
    result->DataType = result->SourceType = field.DataType;
    result->SubType = result->SourceSubType = field.SubType;
    result->Size = result->SourceSize = field.PhysicalSize;
    result->Scale = result->SourceScale = field.PhysicalScale;
    // The new column gets an expression node of its own, already bound to the field, so the later
    // steps can treat it like a column the user had typed.
    auto node = MakeColumnNode(FQuery, field.FieldName, line, column);
    BindSourceColumn(*node, table, field);
    result->Expression = std::move(node);
    FQuery.ResultFields.insert(FQuery.ResultFields.begin() + static_cast<std::ptrdiff_t>(count), std::move(result));
    ++count;
  }
}

// Runs after star expansion, so each expanded column counts, as do the hidden ones. The item at
// index MaxResultColumns is the first one too many, and the error points at it.
void TSelectListCheck::CheckColumnCount() {
  if (FQuery.ResultFields.size() <= sqllimit::MaxResultColumns) return;
  const TResultColumn& item = *FQuery.ResultFields[sqllimit::MaxResultColumns];
  const std::string message = "Maximum number of columns (" + std::to_string(sqllimit::MaxResultColumns) + ") exceeded";
  if (item.Expression) RaiseAt(*item.Expression, message);
  FBinder.Verifier().RaiseErrorAt(0, 0, message);
}

// ---- types ----

void TSelectListCheck::TypeColumns() {
  FQuery.HasBlobColumns = false;
  for (const auto& column : FQuery.ResultFields)
    if (column->Expression) TypeColumn(*column);
}

// Sets two groups of properties: the source ones describe what is read, the others what the column
// delivers. They differ for an aggregate, whose source is its argument and whose result is the
// call itself.
void TSelectListCheck::TypeColumn(TResultColumn& column) {
  FBinder.Verify(*column.Expression, &TColumnBinder::BindColumn, {.AllowNull = true});
  const TExpToken& expression = *column.Expression;
  const TExpToken* source = &expression;
  if (column.AggregateKind != agg::None && expression.GetArgument(0) != nullptr) source = expression.GetArgument(0);
  column.SourceType = source->DataType;
  column.SourceSubType = source->SubType;
  // Clamped to 0 through 513 before narrowing to 16 bits, so a larger size cannot wrap round to a
  // small one.
  column.SourceSize = static_cast<std::uint16_t>(std::clamp<std::int32_t>(source->Size(), 0, kSizeCap));
  column.SourceScale = source->Scale;
  column.DataType = expression.DataType;
  column.SubType = expression.SubType;
  column.Size = static_cast<std::uint16_t>(std::clamp<std::int32_t>(expression.Size(), 0, kSizeCap));
  column.Scale = expression.Scale;

  if (column.SourceType == dt::Blob) {
    FQuery.HasBlobColumns = true;
    if (column.IsExpression) FQuery.HasComputedBlob = true;
  }
  switch (column.SourceType) {
    // A size of 1 is the terminating zero alone. Longer strings are not refused: one of 600
    // characters is simply held at 513.
    case dt::String:
      // An empty text constant: the column takes the longest string.
      if (column.SourceSize == 1) column.SourceSize = column.Size = kSizeCap;
      break;
    case dt::Bytes:
    case dt::VarBytes:
      // The cap lies one above the limit, so an excess survives the clamp: 600 bytes are held at
      // 513, which still exceeds 512 and is refused.
      if (column.SourceSize > MaxColumnSize) {
        RaiseAt(expression, "Maximum field size (" + std::to_string(MaxColumnSize) +
                                ") exceeded for column expression " + column.Text);
      }
      // A size of 0 gives no length to go by, so the column gets the full 512 bytes.
      if (column.SourceSize == 0) column.SourceSize = column.Size = MaxColumnSize;
      break;
    default:
      break;
  }
  // NULL alone (or any item of no type) can make no column.
  if (column.DataType == dt::Unknown) RaiseAt(expression, "Invalid column expression");
}

// ---- binding and names ----

void TSelectListCheck::BindAndNameColumns() {
  // Goes from front to back, because a name is made unique against the earlier columns and those
  // must already have their final names.
  for (std::size_t index = 0; index < FQuery.ResultFields.size(); ++index) {
    TResultColumn& column = *FQuery.ResultFields[index];
    const std::string alias = AliasName(column);
    column.ResultNumber = static_cast<std::uint16_t>(index + 1);
    std::string nameSource;
    std::int16_t fieldNumber = 0;
    TSourceTable* table = nullptr;
    // COUNT(*) names no field, so the lookup is for "*" and the table's first field then stands in
    // as the column name. The result name is still built from "*", giving "Count Of *".
    if (column.AggregateKind == agg::Count && column.ColumnName == "*") {
      FHasAggregateItem = true;
      column.CountAll = true;
      table = FindSourceColumn(FQuery, column.TableCorrelationName, "*", fieldNumber, false);
      if (table != nullptr) {
        std::string firstName;
        table->GetFirstField(fieldNumber, firstName);
        column.ColumnName = firstName;
      }
      nameSource = "*";
    } else {
      if (column.AggregateKind != agg::None) {
        FHasAggregateItem = true;
      } else if (!column.IsExpression || ContainsNonAggregateField(column.Expression.get())) {
        FHasColumnItem = true;
      }
      // An expression is looked up with an empty name. It still has to end up with a source table,
      // but its field number is set to 0 below.
      const std::string lookupName = column.IsExpression ? std::string() : column.ColumnName;
      table = FindSourceColumn(FQuery, column.TableCorrelationName, lookupName, fieldNumber, true);
      nameSource = lookupName;
    }
    if (table == nullptr) {
      if (column.Expression) FBinder.Verifier().RaiseExpectedKind(*column.Expression, {tk::ColumnName});
      FBinder.Verifier().RaiseErrorAt(0, 0, "Expected column name but instead found " + column.Text);
    }
    column.SourceTable = table;
    column.TableCorrelationName = table->CorrelationName;
    column.FieldNumber = column.IsExpression ? 0 : fieldNumber;
    column.ResultName = MakeDefaultColumnName(nameSource, alias, index, column.AggregateKind);
  }
}

// Picks a base name, then numbers it until it is free. Numbers are added to the base and not to
// the previous attempt, so three columns named City become City, City_1 and City_2.
std::string TSelectListCheck::MakeDefaultColumnName(const std::string& columnName, const std::string& alias,
                                                    std::size_t index, std::uint8_t aggregateKind) const {
  std::string base;
  if (!alias.empty()) {
    base = alias.size() > MaxNameLength ? alias.substr(alias.size() - MaxNameLength) : alias;
  } else if (aggregateKind == agg::None) {
    base = columnName.empty() ? "Expression" : columnName;
  } else {
    base = AggregatePrefix(aggregateKind) + (columnName.empty() ? "Expr" : columnName);
  }
  auto clashes = [&](const std::string& name) {
    if (SameShortText(name, "RecordID") || SameShortText(name, "RecordHash")) return true;
    // The bound keeps the scan inside the list when the position asked for lies at or past its
    // end.
    const std::size_t earlier = std::min(index, FQuery.ResultFields.size());
    for (std::size_t i = 0; i < earlier; ++i)
      if (SameShortText(FQuery.ResultFields[i]->ResultName, name)) return true;
    return false;
  };
  std::string name = base;
  for (std::size_t number = 1; clashes(name); ++number) name = MakeNumberedColumnName(base, number);
  return name;
}

// The suffix is kept whole and the front of the base gives way. A base of 60 characters with
// number 12 has the suffix "_12", so the last 57 characters of the base remain and the result is
// again 60 long.
std::string TSelectListCheck::MakeNumberedColumnName(const std::string& base, std::size_t number) {
  const std::string suffix = "_" + std::to_string(number);
  if (base.size() + suffix.size() <= MaxNameLength) return base + suffix;
  const std::size_t kept = MaxNameLength - std::min(suffix.size(), MaxNameLength);
  return base.substr(base.size() - std::min(kept, base.size())) + suffix;
}

// ---- aggregates ----

void TSelectListCheck::ReplaceAggregateCalls(TExpToken& expression) {
  // Walks the tree with a list of its own instead of recursion. Empty children are pushed too and
  // dropped when they are taken off.
  std::vector<TExpToken*> pending{&expression};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsAggregateCall(*token)) {
      // A call not linked to a result column is left as it stands. After a replacement the walk
      // does not go deeper, since the call's arguments are gone.
      auto* const* hidden = std::get_if<TResultColumn*>(&token->Source);
      if (hidden == nullptr || *hidden == nullptr) continue;
      TColumnBinder::ReplaceByResultColumn(*token, **hidden);
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
}

void TSelectListCheck::CheckAggregateUse() {
  // Runs after typing and binding, so the hidden columns referred to already have their types and
  // names. BindAndNameColumns also needs the calls still in place when it looks for fields outside
  // aggregates.
  for (const auto& column : FQuery.ResultFields)
    if (column->ContainsAggregates && column->Expression) ReplaceAggregateCalls(*column->Expression);
  // SELECT City, SUM(Price) without GROUP BY sets both flags and is refused. The error is placed
  // at the first aggregate item in the list.
  if (!FHasAggregateItem || !FHasColumnItem || FQuery.HasGroupBy) return;
  for (const auto& column : FQuery.ResultFields) {
    if (column->AggregateKind == agg::None) continue;
    const std::string message = "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing";
    if (column->Expression) RaiseAt(*column->Expression, message);
    FBinder.Verifier().RaiseErrorAt(0, 0, message);
  }
}

// ---- nested blocks ----

void TSelectListCheck::CheckSubQueryColumns() {
  if (FQuery.SubQueryRole != role::InSubQuery || VisibleCount(FQuery) <= 1) return;
  // With more than one visible column, index 1 is visible as well, because hidden columns stand at
  // the end.
  const TResultColumn& second = *FQuery.ResultFields[1];
  const std::string message = "The number of columns in an IN sub-query cannot be more than 1";
  if (second.Expression) RaiseAt(*second.Expression, message);
  FBinder.Verifier().RaiseErrorAt(0, 0, message);
}

// Compares one member with this block, position by position. Equal counts are settled first, since
// the loops below use a single index for both lists.
void TSelectListCheck::CheckSetMember(const TDataQuery& member) {
  TExpressionVerifier& verifier = FBinder.Verifier();
  const std::size_t own = VisibleCount(FQuery);
  const std::size_t theirs = VisibleCount(member);
  if (own != theirs) {
    // Beyond this block's count, or the member's last column when it has fewer.
    const std::size_t at = theirs > own ? own : theirs - 1;
    const TExpToken* token = theirs == 0 ? nullptr : member.ResultFields[at]->Expression.get();
    const std::string message =
        "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
        "operation must match";
    if (token != nullptr) RaiseAt(*token, message);
    verifier.RaiseErrorAt(0, 0, message);
  }
  // Only the plain forms remove or match duplicates, which needs rows to be compared. The ALL
  // forms are not listed, so BLOB columns pass with them.
  const bool distinct = member.SetOperation == setop::Union || member.SetOperation == setop::Intersect ||
                        member.SetOperation == setop::Except;
  if (FQuery.HasBlobColumns && distinct) {
    for (std::size_t i = 0; i < own; ++i) {
      const TResultColumn& column = *FQuery.ResultFields[i];
      if (!IsBlobColumn(column) || !column.Expression) continue;
      RaiseAt(*column.Expression,
              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause "
              "on queries containing BLOB columns");
    }
  }
  for (std::size_t i = 0; i < own; ++i) {
    const TExpToken* ours = FQuery.ResultFields[i]->Expression.get();
    const TExpToken* other = member.ResultFields[i]->Expression.get();
    if (ours == nullptr || other == nullptr) continue;
    verifier.CheckComparable(*ours, *other, true);
    // One BLOB side is enough to have both checked, so a BLOB cannot be paired with an unsuitable
    // type on either side.
    if (ours->DataType == dt::Blob || other->DataType == dt::Blob) {
      verifier.CheckBlobType(*ours, true);
      verifier.CheckBlobType(*other, true);
    }
  }
}

}  // namespace tarn

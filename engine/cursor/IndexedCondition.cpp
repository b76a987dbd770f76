/*
 * Decides whether one node of a filter tree can be answered from an index and, if so, fills in its
 * column, operator, options and constants. DescribeIndexedCondition sorts nodes into comparisons,
 * text searches, lists and ranges, and passes each through the same column and value tests; a
 * Shape of None means no. The tokens and field descriptors in the result are borrowed from the
 * tree and the finder, so they must stay alive while it is used. KeyedComparison comes afterwards,
 * for a comparison whose constant has another type than the column.
 */
#include "engine/cursor/IndexedCondition.h"

#include "engine/expr/ColumnTypeComparison.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// The operators whose result depends on the order of the keys. BETWEEN and NOT BETWEEN belong here
// because their bounds cut the key order; lists and equality do not.
bool IsOrdering(TOpcode opcode) {
  return opcode == op::Greater || opcode == op::Less || opcode == op::GreaterOrEqual || opcode == op::LessOrEqual ||
         opcode == op::Between || opcode == op::NotBetween;
}

bool IsKeyedType(const TFieldDescriptor& field) {
  switch (field.DataType) {
    case dt::String: return field.SubType != st::WideString;
    case dt::Date:
    case dt::SmallInt:
    case dt::Integer:
    case dt::Float:
    case dt::Time:
    case dt::Timestamp:
    case dt::Word:
    case dt::LargeInt: return true;
    default: return false;
  }
}

// A constant the column's key can be built from; NULL always is. A
// comparison also takes a value of another type that it can restate in
// the column's type (KeyedComparison).
bool IsKeyedValue(const TFieldDescriptor& field, const TExpToken* value, bool comparison) {
  if (value == nullptr) return true;
  if (value->Kind != tk::ConstantValue || value->ConversionFailed) return false;
  if (value->IsNull) return true;
  if (value->DataType != field.DataType) return comparison && CanRestateInColumnType(field.DataType, value->DataType);
  // PhysicalSize includes one byte beyond the text, so a column with a PhysicalSize of 11 takes
  // texts of up to 10 bytes.
  if (field.DataType == dt::String) return TokenText(*value).size() + 1 <= field.PhysicalSize;
  return value->Size() > 0;
}

// The column a comparison is about: the column itself, or the column of
// UPPER/LOWER(column) in a case-insensitive comparison.
const TExpToken* ComparedColumn(const TExpToken* side, bool ignoreCase) {
  if (side == nullptr) return nullptr;
  if (side->Kind == tk::ColumnName) return side;
  if (ignoreCase && IsCaseFunctionOfField(side)) return side->GetArgument(0);
  return nullptr;
}

// The column and its options; false when no index serves the column so.
bool DescribeColumn(const TExpToken* side, const TExpToken& node, TOpcode opcode, bool partial,
                    const TFieldFinder& findField, TLocaleId locale, TIndexedCondition& described) {
  const TExpToken* column = ComparedColumn(side, node.IgnoreCase);
  if (column == nullptr || column->FieldNumber <= 0) return false;
  const TFieldDescriptor* field = findField(column->FieldNumber);
  if (field == nullptr || !IsKeyedType(*field)) return false;
  // The test of side against column makes sure the opcode is that of a function around the column.
  // Equality, inequality and lists over whole values pass, as they need no order.
  if (side->Opcode == op::Lower && side != column && (IsOrdering(opcode) || partial)) return false;
  if (partial && field->DataType != dt::String) return false;
  if (node.IgnoreCase && locale != 0 && field->DataType == dt::String) return false;
  described.Field = field;
  described.Opcode = opcode;
  described.CaseInsensitive = node.IgnoreCase;
  return true;
}

// The NULL and type tests stand before TokenTruth, so that it is asked only about a Boolean that
// has a value.
bool IsTrueConstant(const TExpToken* token) {
  return token != nullptr && token->Kind == tk::ConstantValue && !token->IsNull && token->DataType == dt::Boolean &&
         TokenTruth(*token);
}

TIndexedCondition DescribeTextSearch(const TExpToken& node, const TFieldFinder& findField) {
  TIndexedCondition described;
  const TExpToken* call = node.Left();
  // Any other comparison with TEXTSEARCH would need the records the text
  // index does not list.
  if (node.Opcode != op::Equal || !IsTrueConstant(node.Right())) return described;
  // The caller has already found the left side to be a TEXTSEARCH call. Its first argument is the
  // text searched for, its second the column.
  const TExpToken* search = call->GetArgument(0);
  const TExpToken* column = call->GetArgument(1);
  // A search text read from a column differs from record to record.
  if (search == nullptr || ContainsFieldReference(search) || search->Kind != tk::ConstantValue || search->IsNull) {
    return described;
  }
  if (column == nullptr || column->Kind != tk::ColumnName || column->FieldNumber <= 0) return described;
  described.Field = findField(column->FieldNumber);
  if (described.Field == nullptr) return described;
  described.Shape = TIndexedShape::TextSearch;
  described.Opcode = op::TextSearch;
  described.Values = {search};
  return described;
}

}  // namespace

TIndexedCondition DescribeIndexedCondition(const TExpToken& node, const TFieldFinder& findField, TLocaleId locale) {
  TIndexedCondition described;
  // This takes the comparison opcodes to be numbered in one run from Equal to LessOrEqual; an
  // opcode added between them would count as a comparison too.
  const bool comparison = (node.Kind == tk::BinaryOperator || node.Kind == tk::CompareOperator) &&
                          node.Opcode >= op::Equal && node.Opcode <= op::LessOrEqual;
  if (comparison) {
    // This must come before DescribeColumn, which would refuse the call because it is not a
    // column.
    if (IsTextSearchFunction(node.Left())) return locale == 0 ? DescribeTextSearch(node, findField) : described;
    const bool partial = node.Kind == tk::CompareOperator && node.CompareLength > 0;
    // Of the compare operators only equal and not equal are served, with or without a length.
    if (node.Kind == tk::CompareOperator && node.Opcode != op::Equal && node.Opcode != op::NotEqual) return {};
    if (!DescribeColumn(node.Left(), node, node.Opcode, partial, findField, locale, described)) return {};
    // DescribeColumn has filled in the column by now, so a refusal returns a fresh, empty
    // description instead of the half-made one.
    if (!IsKeyedValue(*described.Field, node.Right(), true)) return {};
    described.PartialLength = partial ? static_cast<std::uint32_t>(node.CompareLength) : 0;
    described.Values = {node.Right()};
    described.Shape = TIndexedShape::Comparison;
    return described;
  }
  if (node.Kind != tk::ExtendedOperator) return described;
  const bool list = node.Opcode == op::InList || node.Opcode == op::NotInList;
  const bool range = node.Opcode == op::Between || node.Opcode == op::NotBetween;
  if (!list && !range) return described;
  // Argument 0 is the column: a range needs two bounds beside it, a list at least one value.
  if (node.ArgumentCount() < (range ? 3u : 2u)) return {};
  if (!DescribeColumn(node.GetArgument(0), node, node.Opcode, false, findField, locale, described)) return {};
  for (std::size_t i = 1; i < node.ArgumentCount(); ++i) {
    const TExpToken* value = node.GetArgument(i);
    // One unsuitable value refuses the whole list, since a search without it would give another
    // set of records. A missing token is refused here, while a comparison takes it as NULL.
    if (value == nullptr || !IsKeyedValue(*described.Field, value, false)) return {};
    // A NULL bound makes BETWEEN a test the evaluator decides record by
    // record (a NULL comparison may hold); no key range stands for it.
    if (range && value->IsNull) return {};
    described.Values.push_back(value);
  }
  described.Shape = list ? TIndexedShape::List : TIndexedShape::Range;
  return described;
}

// Three ways out: a NULL or a value of the column's own type goes through untouched, a type that
// cannot be restated is Unplaced, and the rest is restated, which may change the operator as well
// as the value. Callers must therefore search with the Opcode returned, not the one they passed.
TKeyedComparison KeyedComparison(TOpcode opcode, const TExpToken* value, const TFieldDescriptor& column) {
  TKeyedComparison keyed;
  keyed.Opcode = opcode;
  keyed.Value = value;
  if (value == nullptr || value->IsNull || value->DataType == column.DataType) return keyed;
  if (!CanRestateInColumnType(column.DataType, value->DataType)) {
    keyed.Outcome = TRestatedOutcome::Unplaced;
    return keyed;
  }
  TRestatedComparison restated = RestateInColumnType(opcode, column.DataType, *value);
  keyed.Outcome = restated.Outcome;
  keyed.Opcode = restated.Opcode;
  keyed.Restated = std::move(restated.Value);
  // Value points at the token Restated owns, so it is good only as long as that token is kept.
  keyed.Value = keyed.Restated.get();
  return keyed;
}

}  // namespace tarn

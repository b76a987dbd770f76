#include "engine/cursor/RecordCondition.h"

#include <algorithm>
#include <cstring>

#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/expr/Operators.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataTable.h"

namespace tarn {

namespace {

bool IsComparison(TOpcode opcode) { return opcode >= op::Equal && opcode <= op::LessOrEqual; }

// Dates and times are stored as whole counts (days, milliseconds of the
// day), and two of the same kind order as those counts do.
bool IsCountType(TEngineDataType type) { return type == dt::Date || type == dt::Time; }

// The whole number an integer, date or time token holds.
std::int64_t OrderedValue(const TExpToken& token) {
  return IsCountType(token.DataType) ? ReadTokenInt32(token) : TokenIntegerValue(token);
}

}  // namespace

void CollectConjuncts(TExpToken& token, std::vector<TExpToken*>& links) {
  if (token.Kind == tk::BinaryOperator && token.Opcode == op::And && token.Left() != nullptr &&
      token.Right() != nullptr) {
    CollectConjuncts(*token.Left(), links);
    CollectConjuncts(*token.Right(), links);
    return;
  }
  links.push_back(&token);
}

TRecordCondition::TRecordCondition(const TDataCursor& cursor, TExpToken& tree, TLocaleId locale,
                                   const TColumnTest& ownsColumn)
    : FCursor(cursor), FTree(tree), FLocale(locale), FByteOrder(!IsLocaleInstalled(locale)) {
  std::vector<TExpToken*> links;
  CollectConjuncts(tree, links);
  for (TExpToken* link : links) AddLink(*link, ownsColumn);
}

TRecordCondition::~TRecordCondition() = default;

void TRecordCondition::AddLink(TExpToken& token, const TColumnTest& ownsColumn) {
  TLink& link = FLinks.emplace_back();
  link.Token = &token;
  const TExpToken* column = token.Left();
  const TExpToken* constant = token.Right();
  const bool compare = token.Kind == tk::BinaryOperator || token.Kind == tk::CompareOperator;
  if (!compare || column == nullptr || constant == nullptr || column->Kind != tk::ColumnName ||
      constant->Kind != tk::ConstantValue || !constant->IsLeaf() || constant->IsNull ||
      constant->BoundExpression != nullptr || (ownsColumn && !ownsColumn(*column))) {
    return;
  }
  const TFieldDescriptor* field = FCursor.GetTable().GetFieldDefByNumber(column->FieldNumber);
  if (field == nullptr || field->Computed || field->FieldNumber <= 0) return;
  link.Partial = token.Kind == tk::CompareOperator;
  // The evaluator takes a binary operator's opcode without its flag bit,
  // and a compare operator's as it is (anything but = and <> failing).
  link.Opcode = link.Partial ? token.Opcode : static_cast<TOpcode>(token.Opcode & 0x7F);
  if (!IsComparison(link.Opcode)) return;
  link.Field = *field;
  if (column->DataType == dt::String && field->DataType == dt::String && field->SubType != st::WideString &&
      constant->DataType == dt::String) {
    link.Kind = TLinkKind::Text;
    link.CompareLength = token.CompareLength;
    link.IgnoreCase = token.IgnoreCase;
    link.Constant = std::string(TokenText(*constant));
    FCompiled = true;
    return;
  }
  // A compare operator over another type is evaluated as a binary one.
  const bool integers = IsIntegerType(column->DataType) && IsIntegerType(constant->DataType) &&
                        field->DataType != dt::String && field->DataType != dt::Blob;
  const bool counts = IsCountType(column->DataType) && constant->DataType == column->DataType &&
                      field->DataType == column->DataType;
  if (integers || counts) {
    link.Kind = TLinkKind::Integer;
    link.Opcode = static_cast<TOpcode>(token.Opcode & 0x7F);
    link.Integer = OrderedValue(*constant);
    link.Column = std::make_unique<TExpToken>();
    link.Column->Kind = tk::ColumnName;
    link.Column->Name = column->Name;
    link.Column->FieldNumber = column->FieldNumber;
    link.Column->DataType = column->DataType;
    link.Column->SubType = column->SubType;
    link.Column->Scale = column->Scale;
    FCompiled = true;
  }
}

bool TRecordCondition::Holds(std::span<const std::uint8_t> record, const TEvaluationContext& context) {
  // An AND reads its right operand first and stops at a false one.
  for (auto link = FLinks.rbegin(); link != FLinks.rend(); ++link) {
    if (!LinkHolds(*link, record, context)) return false;
  }
  return true;
}

bool TRecordCondition::LinkHolds(TLink& link, std::span<const std::uint8_t> record,
                                 const TEvaluationContext& context) {
  switch (link.Kind) {
    case TLinkKind::Text: return TextHolds(link, record);
    case TLinkKind::Integer: return IntegerHolds(link, record);
    case TLinkKind::Evaluated: break;
  }
  EvaluateExpression(*link.Token, context);
  // A link alone is the whole tree, where NULL fails; an AND takes each
  // link's truth.
  if (FLinks.size() == 1) return !link.Token->IsNull && ReadTokenWord(*link.Token) != 0;
  return TokenTruth(*link.Token);
}

bool TRecordCondition::TextHolds(const TLink& link, std::span<const std::uint8_t> record) {
  const std::uint8_t* stored = FCursor.FieldAccess().StoredValue(link.Field, record);
  const std::size_t length = stored != nullptr ? TextLength(stored, FieldValueSize(link.Field)) : 0;
  if (link.Partial) {
    // Equality only; a NULL equals no value.
    if (link.Opcode != op::Equal && link.Opcode != op::NotEqual) return false;
    if (stored == nullptr) return link.Opcode == op::NotEqual;
    const bool equal = CompareText(link, stored, length, link.IgnoreCase, link.CompareLength) == 0;
    return link.Opcode == op::Equal ? equal : !equal;
  }
  // Texts order by what they hold, a NULL as the empty text; = and <> take
  // a NULL as equal to no value.
  const bool ordering = link.Opcode != op::Equal && link.Opcode != op::NotEqual;
  if (stored == nullptr && !ordering) return link.Opcode == op::NotEqual;
  return ComparisonHolds(link.Opcode, CompareText(link, stored, length, false, 0));
}

int TRecordCondition::CompareText(const TLink& link, const std::uint8_t* text, std::size_t length, bool ignoreCase,
                                  std::int32_t limit) {
  const std::string& constant = link.Constant;
  if (FByteOrder && !ignoreCase && limit <= 0) {
    // Bytes in order, unsigned, a text before any it begins.
    const std::size_t common = std::min(length, constant.size());
    const int sign = common > 0 ? std::memcmp(text, constant.data(), common) : 0;
    if (sign != 0) return sign < 0 ? -1 : 1;
    return length < constant.size() ? -1 : (length > constant.size() ? 1 : 0);
  }
  if (length > 0) FScratch.assign(reinterpret_cast<const char*>(text), length); else FScratch.clear();
  const auto bound = static_cast<std::uint16_t>(std::clamp<std::int32_t>(limit, 0, 0xFFFF));
  return NormalizeCompareResult(CompareLocaleText(FLocale, FScratch.c_str(), constant.c_str(), ignoreCase, bound));
}

bool TRecordCondition::IntegerHolds(TLink& link, std::span<const std::uint8_t> record) {
  TExpToken& column = *link.Column;
  column.IsNull = false;
  FCursor.ReadFilterFieldValue(record.data(), column);
  // A NULL equals no value and orders against none.
  if (column.IsNull) return link.Opcode == op::NotEqual;
  const std::int64_t value = OrderedValue(column);
  return ComparisonHolds(link.Opcode, value < link.Integer ? -1 : (value > link.Integer ? 1 : 0));
}

}  // namespace tarn

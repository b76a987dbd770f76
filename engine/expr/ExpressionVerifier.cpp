/*
 * Walks an expression tree and gives operators and most functions their result type, subtype, size
 * and scale, raising an error at the token whose operand doesn't fit. Verify starts at the root
 * and VerifyToken dispatches by token kind; operands are verified before their parent is checked,
 * because a parent reads the types its operands were just given. The walk changes the tree as it
 * goes: text constants that meet a date, time or timestamp become one, and with ConvertConditions
 * on, bare Boolean or integer conditions are rewritten as comparisons with TRUE. Both changes
 * happen in place, so references held by callers stay valid. The callback, the options and the
 * context used in messages are shared by the whole walk and must be set before Verify.
 */
#include "engine/expr/ExpressionVerifier.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/expr/ExprTree.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTime.h"

namespace tarn {

namespace {

// Raise cuts the message to this many bytes, so the end of a long message, where the context text
// stands, is what gets lost.
constexpr std::size_t kMaxMessageLength = 255;
// Upper limit for a length given in a CAST to text or bytes; for wide strings SetTypeSize allows
// half of it, 256.
constexpr std::int32_t kMaxTextLength = 512;
// REPEAT of a constant count is sized for its result; counts beyond this
// many bytes are sized as if they stopped there.
constexpr std::int64_t kMaxRepeatSize = 1 << 20;

using types::All;
using types::Integers;
using types::Numerics;

const TSubTypeSet kNumericSubTypes{st::None, st::Money, st::AutoInc};
// Money is missing here on purpose: a currency value is numeric but can't be a position, a count
// or an operand of MOD.
const TSubTypeSet kIntegerSubTypes{st::None, st::AutoInc};
// This set holds the plain subtype and is not empty. CheckType needs the subtype to be in the set,
// so an empty set would refuse plain dates and Booleans too.
const TSubTypeSet kNone{st::None};
// Wide strings read as text in the table's code page wherever a condition
// or a string function meets them, so they compare and match like any text.
const TSubTypeSet kComparableSubTypes{st::None,    st::Money,     st::Memo, st::Graphic,
                                      st::AutoInc, st::FixedChar, st::Guid, st::WideString};
// Memo is left out because it belongs to blobs; CheckStringOrMemo and CheckTextRule test the two
// groups apart.
const TSubTypeSet kStringSubTypes{st::None, st::FixedChar, st::Guid, st::WideString};

// LargeInt is excluded: two of these types combine to Integer, while a LargeInt on either side
// makes the result wider.
bool IsIntegerLike(TEngineDataType t) { return t == dt::SmallInt || t == dt::Integer || t == dt::Word; }

bool IsMemo(const TExpToken& token) { return token.DataType == dt::Blob && token.SubType == st::Memo; }

// Relies on the comparison opcodes being numbered in one run from Equal to LessOrEqual; an opcode
// inserted between them would count as a comparison.
bool IsComparison(TOpcode opcode) { return opcode >= op::Equal && opcode <= op::LessOrEqual; }

// Callers add or multiply sizes in 64 bits and clamp afterwards, so a huge sum ends at the 32-bit
// maximum instead of wrapping to a negative size.
std::int32_t ClampSize(std::int64_t size) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max()));
}

// One step of the arithmetic result table, without exchanging the operands.
TEngineDataType LookUpResult(TOpcode opcode, TEngineDataType l, TEngineDataType r) {
  const bool rInteger = Integers.Contains(r);
  const bool rNumeric = Numerics.Contains(r);
  // The table for addition, with the left type choosing the row. Subtract, Multiply and Divide
  // also end here when the left operand is Float or BCD.
  auto addRow = [&]() -> TEngineDataType {
    switch (l) {
      case dt::String:
        if (r == dt::String) return dt::String;
        if (r == dt::Blob) return dt::Blob;
        return dt::Unknown;
      case dt::Blob:
        return (r == dt::String || r == dt::Blob) ? dt::Blob : dt::Unknown;
      // A date, time or timestamp moves by a whole number and keeps its type; adding two of them
      // has no result type.
      case dt::Date:
      case dt::Time:
      case dt::Timestamp:
        return rInteger ? l : dt::Unknown;
      case dt::SmallInt:
      case dt::Integer:
      case dt::Word:
        // The narrow integers widen at once: SmallInt + Word gives Integer, not the wider of the
        // two.
        if (IsIntegerLike(r)) return dt::Integer;
        if (r == dt::Date || r == dt::Float || r == dt::BCD || r == dt::Time || r == dt::Timestamp ||
            r == dt::LargeInt) {
          return r;
        }
        return dt::Unknown;
      case dt::LargeInt:
        if (IsIntegerLike(r) || r == dt::LargeInt) return dt::LargeInt;
        if (r == dt::Date || r == dt::Float || r == dt::BCD || r == dt::Time || r == dt::Timestamp) return r;
        return dt::Unknown;
      case dt::Float:
        return rNumeric ? dt::Float : dt::Unknown;
      case dt::BCD:
        // Float wins over BCD on either side, so BCD + Float and Float + BCD both give Float.
        if (r == dt::Float) return dt::Float;
        return rNumeric ? dt::BCD : dt::Unknown;
      default:
        return dt::Unknown;
    }
  };
  // Differs from addition where dates meet: Date - Date and Time - Time give an Integer, and a
  // difference with a Timestamp on the left gives a Float.
  auto subtractRow = [&]() -> TEngineDataType {
    switch (l) {
      case dt::Date:
        if (r == dt::Date) return dt::Integer;
        return rInteger ? dt::Date : dt::Unknown;
      case dt::Time:
        if (r == dt::Time) return dt::Integer;
        return rInteger ? dt::Time : dt::Unknown;
      case dt::Timestamp:
        if (r == dt::Date || r == dt::Time || r == dt::Timestamp) return dt::Float;
        return rInteger ? dt::Timestamp : dt::Unknown;
      case dt::SmallInt:
      case dt::Integer:
      case dt::Word:
        if (IsIntegerLike(r)) return dt::Integer;
        if (r == dt::Float || r == dt::BCD || r == dt::LargeInt) return r;
        return dt::Unknown;
      case dt::LargeInt:
        if (IsIntegerLike(r) || r == dt::LargeInt) return dt::LargeInt;
        if (r == dt::Float || r == dt::BCD) return r;
        return dt::Unknown;
      case dt::Float:
      case dt::BCD:
        return addRow();
      default:
        return dt::Unknown;
    }
  };
  switch (opcode) {
    case op::Add:
      return addRow();
    case op::Subtract:
      return subtractRow();
    case op::Multiply:
      // Multiplication borrows the subtraction table because its rows for numeric left operands
      // hold no dates. The addition table would turn Integer * Date into a Date.
      return Numerics.Contains(l) ? subtractRow() : dt::Unknown;
    case op::Divide:
      // Dividing two integers gives a Float, so 7 / 2 is typed to keep its fraction; only a BCD
      // divisor makes the result BCD.
      if (Integers.Contains(l)) {
        if (r == dt::BCD) return dt::BCD;
        return rNumeric ? dt::Float : dt::Unknown;
      }
      return (l == dt::Float || l == dt::BCD) ? addRow() : dt::Unknown;
    case op::Mod:
      if (IsIntegerLike(l)) {
        if (IsIntegerLike(r)) return dt::Integer;
        return r == dt::LargeInt ? dt::LargeInt : dt::Unknown;
      }
      // MOD exists for integers only, and a LargeInt on either side makes the result LargeInt.
      if (l == dt::LargeInt) return rInteger ? dt::LargeInt : dt::Unknown;
      return dt::Unknown;
    default:
      return dt::Unknown;
  }
}

// Result subtypes: text joined with a blob becomes a memo, and money stays money when it is
// combined with a number. Other cases yield None, which BinaryResultSubType takes as a sign to
// look again.
TEngineSubType LookUpSubType(TOpcode opcode, TEngineDataType lt, TEngineSubType ls, TEngineDataType rt,
                             TEngineSubType rs) {
  switch (opcode) {
    case op::Add:
      if (lt == dt::String && rt == dt::Blob) return st::Memo;
      if (lt == dt::Blob) return st::Memo;
      if ((ls == st::Money && Numerics.Contains(rt)) || (rs == st::Money && Numerics.Contains(lt))) return st::Money;
      return st::None;
    case op::Subtract:
    case op::Multiply:
    case op::Divide:
      if ((ls == st::Money || rs == st::Money) && Numerics.Contains(rt)) return st::Money;
      return st::None;
    default:
      return st::None;
  }
}

void TakeResult(TExpToken& token, TEngineDataType type, TEngineSubType subType, std::int32_t size,
                std::uint8_t scale = 0) {
  token.DataType = type;
  token.SubType = subType;
  token.SetDataSize(size);
  token.Scale = scale;
}

void TakeAll(TExpToken& token, const TExpToken& from) {
  TakeResult(token, from.DataType, from.SubType, from.Size(), from.Scale);
}

// Type and subtype of a string-producing function from its string argument.
void TakeTextResult(TExpToken& token, const TExpToken& from) {
  // A blob result of a string function is marked Memo whatever subtype its argument had, so that
  // an enclosing string function accepts it.
  TakeResult(token, from.DataType, from.DataType == dt::Blob ? st::Memo : from.SubType, from.Size());
}

}  // namespace

// Comparisons and logical operators are Boolean whatever their operands are. The arithmetic table
// is asked twice, the second time with the operands exchanged: Date - Timestamp has no entry of
// its own, but Timestamp - Date gives Float. A NULL operand matches no row in either order, so the
// result stays Unknown. This function doesn't refuse operands; CheckBinaryOperands does that
// first.
TEngineDataType BinaryResultType(TOpcode opcode, TEngineDataType left, TEngineDataType right) {
  if (IsComparison(opcode) || opcode == op::And || opcode == op::Or) return dt::Boolean;
  TEngineDataType result = LookUpResult(opcode, left, right);
  if (result == dt::Unknown) result = LookUpResult(opcode, right, left);
  return result;
}

TEngineSubType BinaryResultSubType(TOpcode opcode, TEngineDataType leftType, TEngineSubType leftSubType,
                                   TEngineDataType rightType, TEngineSubType rightSubType) {
  if (IsComparison(opcode) || opcode == op::And || opcode == op::Or) return st::None;
  TEngineSubType result = LookUpSubType(opcode, leftType, leftSubType, rightType, rightSubType);
  if (result == st::None) result = LookUpSubType(opcode, leftType, rightSubType, rightType, leftSubType);
  return result;
}

bool IsCaseFunction(const TExpToken* token) {
  return token != nullptr && token->Kind == tk::FunctionName &&
         (token->Opcode == op::Upper || token->Opcode == op::Lower);
}

// True for UPPER or LOWER applied directly to a column; a nested call such as UPPER(LOWER(c)) is
// not matched, because its argument is a function token.
bool IsCaseFunctionOfField(const TExpToken* token) {
  return IsCaseFunction(token) && token->ArgumentCount() == 1 && token->GetArgument(0) != nullptr &&
         token->GetArgument(0)->Kind == tk::ColumnName;
}

bool IsTextSearchFunction(const TExpToken* token) {
  return token != nullptr && token->Kind == tk::FunctionName && token->Opcode == op::TextSearch;
}

TExpressionVerifier::TExpressionVerifier(TParserOwner owner) : Owner(owner) {}

// Without a callback, column tokens keep the type they already have and are not rewritten as
// conditions. The user object also leads to the query that LastAutoInc and IdentCurrent register
// their table with.
void TExpressionVerifier::SetFieldCallback(TExprOwner userObject, TColumnCallback callback) {
  FUserObject = userObject;
  FCallback = std::move(callback);
}

// The root gets a null parent, which ApplyConditionRewrite takes as the position of a condition.
void TExpressionVerifier::Verify(TExpToken& root, TVerifyOptions options) {
  FOptions = options;
  VerifyToken(root, nullptr);
}

// ---- errors ----

void TExpressionVerifier::Raise(std::int32_t line, std::int32_t column, const std::string& message) {
  RaiseError(ErrorCode, {.Database = DatabaseName,
                         .Table = TableName,
                         .Message = message.substr(0, kMaxMessageLength),
                         .Line = line,
                         .Column = column});
}

void TExpressionVerifier::RaiseExpected(const TExpToken& token, const std::string& what) {
  Raise(token.Line, token.Column, "Expected " + what + " but instead found " + token.Text + " in " + ContextText);
}

// Lists the kinds in table order, not in the order the caller gave them, and joins them with
// commas and a final "or": a column or a constant reads "column name, or constant value".
void TExpressionVerifier::RaiseExpectedKind(const TExpToken& token, std::initializer_list<TTokenKind> kinds) {
  // Indexed by token kind minus one, so the entries must follow the numbering of TTokenKind from
  // UnaryOperator to FunctionName. The null entry keeps the later names in their places and is
  // skipped.
  static constexpr const char* kNames[] = {"unary operator", "binary operator", "compare operator",
                                           "extended binary operator", "column name", "constant value",
                                           nullptr, "function name"};
  std::vector<std::string> names;
  for (TTokenKind kind = tk::UnaryOperator; kind <= tk::FunctionName; ++kind) {
    if (kNames[kind - 1] == nullptr) continue;
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) names.emplace_back(kNames[kind - 1]);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += (i + 1 == names.size()) ? ", or " : ", ";
    list += names[i];
  }
  RaiseExpected(token, list);
}

void TExpressionVerifier::RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) {
  Raise(line, column, message + " in " + ContextText);
}

// The position reported is that of the token FindLastToken returns for this expression, while the
// message is the caller's.
void TExpressionVerifier::RaiseErrorAtToken(const TExpToken& token, const std::string& message) {
  const TExpToken* last = FindLastToken(&token);
  RaiseErrorAt(last->Line, last->Column, message);
}

// Turns the accepted types back into names. For dates, times and timestamps of plain subtype the
// text is "NULL, Date, Time, or Timestamp expression". Types that come in several kinds, such as
// Integer and AutoInc, are named only where their subtype is accepted too.
void TExpressionVerifier::RaiseTypeExpected(const TExpToken& token, TTypeSet types, TSubTypeSet subTypes) {
  std::vector<const char*> names;
  auto typeAnd = [&](TEngineDataType type, TEngineSubType subType, const char* name) {
    if (types.Contains(type) && subTypes.Contains(subType)) names.push_back(name);
  };
  auto type = [&](TEngineDataType t, const char* name) {
    if (types.Contains(t)) names.push_back(name);
  };
  typeAnd(dt::String, st::FixedChar, "FixedChar");
  typeAnd(dt::String, st::Guid, "GUID");
  typeAnd(dt::String, st::None, "String");
  type(dt::Bytes, "Bytes");
  type(dt::VarBytes, "VarBytes");
  type(dt::Boolean, "Boolean");
  type(dt::SmallInt, "SmallInt");
  type(dt::Word, "Word");
  typeAnd(dt::Integer, st::AutoInc, "AutoInc");
  typeAnd(dt::Integer, st::None, "Integer");
  type(dt::LargeInt, "LargeInt");
  typeAnd(dt::Float, st::Money, "Currency");
  typeAnd(dt::Float, st::None, "Float");
  type(dt::BCD, "BCD");
  type(dt::Date, "Date");
  type(dt::Time, "Time");
  type(dt::Timestamp, "Timestamp");
  typeAnd(dt::Blob, st::Memo, "Memo");
  typeAnd(dt::Blob, st::Graphic, "Graphic");
  typeAnd(dt::Blob, st::None, "BLOB");
  std::string list = "NULL";
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (names.size() > 1 && i + 1 == names.size()) ? ", or " : ", ";
    list += names[i];
  }
  RaiseExpected(token, list + " expression");
}

// ---- single checks ----

void TExpressionVerifier::CheckType(const TExpToken& token, TTypeSet types, TSubTypeSet subTypes, bool allowNull) {
  if (allowNull && token.DataType == dt::Unknown) return;
  if (types.Contains(token.DataType) && subTypes.Contains(token.SubType)) return;
  RaiseTypeExpected(token, types, subTypes);
}

// Two separate checks keep the pairs apart: one check with both types and the joined subtypes
// would also let a plain or FixedChar blob through. A NULL has no String type and is judged in the
// second branch.
void TExpressionVerifier::CheckStringOrMemo(const TExpToken& token, bool allowNull) {
  if (token.DataType == dt::String) {
    CheckType(token, {dt::String}, kStringSubTypes, allowNull);
  } else {
    CheckType(token, {dt::Blob}, {st::Memo}, allowNull);
  }
}

void TExpressionVerifier::CheckBlobType(const TExpToken& token, bool allowNull) {
  CheckType(token, {dt::Blob}, {st::None, st::Memo, st::Graphic}, allowNull);
}

// MIN and MAX need values with a useful order, so Booleans, blobs and byte types are refused.
void TExpressionVerifier::CheckMinMaxType(const TExpToken& token, bool allowNull) {
  CheckType(token,
            {dt::String, dt::Date, dt::SmallInt, dt::Integer, dt::Float, dt::BCD, dt::Time, dt::Timestamp, dt::Word,
             dt::LargeInt},
            {st::None, st::Money, st::AutoInc, st::FixedChar, st::Guid}, allowNull);
}

// Integers count as conditions beside Booleans. IF and the WHEN list of CASE use this check, while
// NOT, AND and OR insist on Boolean.
void TExpressionVerifier::CheckConditionType(const TExpToken& token, bool allowNull) {
  CheckType(token, {dt::Boolean, dt::SmallInt, dt::Integer, dt::Word, dt::LargeInt}, kIntegerSubTypes, allowNull);
}

void TExpressionVerifier::CheckNumericType(const TExpToken& token, bool allowNull) {
  CheckType(token, Numerics, kNumericSubTypes, allowNull);
}

void TExpressionVerifier::CheckNumericOrDateTime(const TExpToken& token, bool allowNull) {
  CheckType(token, Numerics + TTypeSet{dt::Date, dt::Time, dt::Timestamp}, kNumericSubTypes, allowNull);
}

void TExpressionVerifier::CheckIntegerType(const TExpToken& token, bool allowNull) {
  CheckType(token, Integers, kIntegerSubTypes, allowNull);
}

void TExpressionVerifier::CheckDateTimeType(const TExpToken& token, bool allowNull) {
  CheckType(token, {dt::Date, dt::Time, dt::Timestamp}, kNone, allowNull);
}

// Tests what the token is, not its type: a function that returns text has a fitting type but is
// still refused.
void TExpressionVerifier::CheckColumnName(const TExpToken& token) {
  if (token.Kind != tk::ColumnName) RaiseExpectedKind(token, {tk::ColumnName});
}

void TExpressionVerifier::CheckConstantValue(const TExpToken& token) {
  if (token.Kind != tk::ConstantValue) RaiseExpectedKind(token, {tk::ConstantValue});
}

void TExpressionVerifier::CheckColumnOrConstant(const TExpToken& token) {
  if (token.Kind != tk::ColumnName && token.Kind != tk::ConstantValue) {
    RaiseExpectedKind(token, {tk::ColumnName, tk::ConstantValue});
  }
}

// Shared rule for what may stand to the right of a text: a string of any string subtype, or a blob
// that is not a graphic. The string case is split off so that wide strings pass as strings without
// allowing the WideString subtype on a blob.
void TExpressionVerifier::CheckTextRule(const TExpToken& right, bool allowNull) {
  if (right.DataType == dt::String) {
    CheckType(right, {dt::String}, kStringSubTypes, allowNull);
  } else {
    CheckType(right, {dt::String, dt::Blob}, {st::None, st::Memo, st::FixedChar, st::Guid}, allowNull);
  }
}

// Decides whether two values can share one result or fill one parameter. The first value picks the
// rule and the second is tested against it, so the order of the arguments matters. It is wider
// than the rule for =: two non-memo blobs are accepted here, because choosing one of them needs no
// comparison.
void TExpressionVerifier::CheckComparable(const TExpToken& first, const TExpToken& second, bool allowNull) {
  CheckType(first, All, kComparableSubTypes, allowNull);
  switch (first.DataType) {
    case dt::String:
      CheckTextRule(second, allowNull);
      break;
    case dt::Date:
    case dt::Timestamp:
      CheckType(second, {dt::Date, dt::Timestamp}, kNone, allowNull);
      break;
    case dt::Blob:
      if (first.SubType != st::Memo) {
        CheckType(second, {dt::Blob}, {st::None, st::Memo, st::Graphic}, allowNull);
      } else if (second.DataType == dt::String) {
        CheckType(second, {dt::String}, kStringSubTypes, allowNull);
      } else {
        CheckType(second, {dt::Blob}, {st::Memo}, allowNull);
      }
      break;
    case dt::Boolean:
      CheckType(second, Integers + TTypeSet{dt::Boolean}, kIntegerSubTypes, allowNull);
      break;
    case dt::SmallInt:
    case dt::Integer:
    case dt::Word:
    case dt::LargeInt:
      // Integers accept a Boolean partner, and the Boolean case above accepts integers; Float and
      // BCD do not.
      CheckType(second, Numerics + TTypeSet{dt::Boolean}, kNumericSubTypes, allowNull);
      break;
    case dt::Float:
    case dt::BCD:
      CheckType(second, Numerics, kNumericSubTypes, allowNull);
      break;
    case dt::Bytes:
    case dt::VarBytes:
      CheckType(second, {dt::Bytes, dt::VarBytes}, kNone, allowNull);
      break;
    case dt::Time:
      CheckType(second, {dt::Time}, kNone, allowNull);
      break;
    // A first value of type NULL selects no rule, so the second one is not tested against it.
    default:
      break;
  }
}

// The left operand chooses what the right one may be. A NULL on the left chooses nothing, so the
// right operand then goes unchecked, except for Multiply, Divide and Mod, which check both sides
// on their own. Dates written as text must have been converted before this call, since a Date
// doesn't match a String here.
void TExpressionVerifier::CheckBinaryOperands(TOpcode opcode, const TExpToken& left, const TExpToken& right) {
  const bool allowNull = FOptions.AllowNull;
  const TEngineDataType l = left.DataType;
  switch (opcode) {
    case op::Equal:
    case op::NotEqual:
      CheckType(left, All, kComparableSubTypes, allowNull);
      switch (l) {
        case dt::Date:
        case dt::Timestamp:
          CheckType(right, {dt::Date, dt::Timestamp}, kNone, allowNull);
          break;
        case dt::String:
          CheckTextRule(right, allowNull);
          break;
        case dt::Blob:
          if (IsMemo(left)) {
            CheckTextRule(right, allowNull);
          } else {
            // Empty sets match no type, so only a NULL can pass, and only if NULLs are allowed. A
            // blob without text has no value to compare with.
            CheckType(right, {}, {}, allowNull);
          }
          break;
        case dt::Boolean:
          CheckType(right, Integers + TTypeSet{dt::Boolean}, kIntegerSubTypes, allowNull);
          break;
        case dt::SmallInt:
        case dt::Integer:
        case dt::Word:
        case dt::LargeInt:
          // The Boolean partner is needed by ApplyConditionRewrite, which writes an integer
          // condition n as n = TRUE.
          CheckType(right, Numerics + TTypeSet{dt::Boolean}, kNumericSubTypes, allowNull);
          break;
        case dt::Float:
        case dt::BCD:
          CheckType(right, Numerics, kNumericSubTypes, allowNull);
          break;
        case dt::Bytes:
        case dt::VarBytes:
          CheckType(right, {dt::Bytes, dt::VarBytes}, kNone, allowNull);
          break;
        case dt::Time:
          CheckType(right, {dt::Time}, kNone, allowNull);
          break;
        default:
          break;
      }
      break;
    case op::Greater:
    case op::Less:
    case op::GreaterOrEqual:
    case op::LessOrEqual:
      // Ordering is stricter than equality: TRUE and FALSE have no order, and a graphic is refused
      // on the left.
      CheckType(left, All - TTypeSet{dt::Boolean}, TSubTypeSet::AllBut({st::Graphic}), allowNull);
      if (l == dt::Date || l == dt::Timestamp) {
        CheckType(right, {dt::Date, dt::Timestamp}, kNone, allowNull);
      } else if (l == dt::String || IsMemo(left)) {
        CheckTextRule(right, allowNull);
      } else if (l == dt::Blob) {
        CheckType(right, {}, {}, allowNull);
      } else if (Numerics.Contains(l)) {
        CheckType(right, Numerics, kNumericSubTypes, allowNull);
      } else if (l == dt::Time) {
        CheckType(right, {dt::Time}, kNone, allowNull);
      }
      break;
    case op::And:
    case op::Or:
      CheckType(left, {dt::Boolean}, kNone, allowNull);
      if (l != dt::Unknown) CheckType(right, {dt::Boolean}, kNone, allowNull);
      break;
    case op::Add:
      CheckType(left, Numerics + TTypeSet{dt::String, dt::Date, dt::Blob, dt::Time, dt::Timestamp},
                {st::None, st::Money, st::Memo, st::AutoInc, st::FixedChar, st::Guid}, allowNull);
      if (l == dt::Date || l == dt::Time || l == dt::Timestamp) {
        CheckType(right, Integers, kIntegerSubTypes, allowNull);
      } else if (l == dt::String || IsMemo(left)) {
        CheckTextRule(right, allowNull);
      } else if (l == dt::Blob) {
        CheckType(right, {}, {}, allowNull);
      } else if (Integers.Contains(l)) {
        // An integer may be followed by a date, time or timestamp, because adding days to a date
        // works in either order. A Float or BCD may not.
        CheckType(right, Numerics + TTypeSet{dt::Date, dt::Time, dt::Timestamp}, kNumericSubTypes, allowNull);
      } else if (l == dt::Float || l == dt::BCD) {
        CheckType(right, Numerics, kNumericSubTypes, allowNull);
      }
      break;
    case op::Subtract:
      // A date may not be taken from a number, so the numeric branch below accepts numbers only,
      // unlike the one for Add.
      CheckType(left, Numerics + TTypeSet{dt::Date, dt::Time, dt::Timestamp}, kNumericSubTypes, allowNull);
      if (l == dt::Date) {
        CheckType(right, Integers + TTypeSet{dt::Date}, kIntegerSubTypes, allowNull);
      } else if (l == dt::Time) {
        CheckType(right, Integers + TTypeSet{dt::Time}, kIntegerSubTypes, allowNull);
      } else if (l == dt::Timestamp) {
        CheckType(right, Integers + TTypeSet{dt::Date, dt::Time, dt::Timestamp}, kIntegerSubTypes, allowNull);
      } else if (Numerics.Contains(l)) {
        CheckType(right, Numerics, kNumericSubTypes, allowNull);
      }
      break;
    case op::Multiply:
    case op::Divide:
      CheckType(left, Numerics, kNumericSubTypes, allowNull);
      CheckType(right, Numerics, kNumericSubTypes, allowNull);
      break;
    case op::Mod:
      CheckType(left, Integers, kIntegerSubTypes, allowNull);
      CheckType(right, Integers, kIntegerSubTypes, allowNull);
      break;
    default:
      break;
  }
}

// The target is the CAST token itself, which already carries the type it converts to. NULL is
// refused for the target even when NULL sources are allowed, because a cast needs a real type.
void TExpressionVerifier::CheckCastSource(const TExpToken& source, const TExpToken& target) {
  const bool allowNull = FOptions.AllowNull;
  // Wide strings are valid targets too: WIDECHAR(n) is a type name like any other.
  CheckType(target, All,
            {st::None, st::Money, st::Memo, st::Graphic, st::AutoInc, st::FixedChar, st::WideString, st::Guid}, false);
  const TSubTypeSet plain{st::None, st::FixedChar};
  switch (target.DataType) {
    case dt::Date:
      // A Timestamp can be cut down to its date, but a Time holds no date and a number is not read
      // as one.
      CheckType(source, {dt::String, dt::Date, dt::Bytes, dt::Timestamp, dt::VarBytes}, plain, allowNull);
      break;
    case dt::Boolean:
    case dt::SmallInt:
    case dt::Integer:
    case dt::Float:
    case dt::BCD:
    case dt::Word:
    case dt::LargeInt:
      CheckType(source, Numerics + TTypeSet{dt::String, dt::Boolean, dt::Bytes, dt::VarBytes},
                {st::None, st::Money, st::AutoInc, st::FixedChar}, allowNull);
      break;
    case dt::Time:
      CheckType(source, {dt::String, dt::Bytes, dt::Time, dt::Timestamp, dt::VarBytes}, plain, allowNull);
      break;
    case dt::Timestamp:
      CheckType(source, {dt::String, dt::Date, dt::Bytes, dt::Time, dt::Timestamp, dt::VarBytes}, plain, allowNull);
      break;
    // Text, blob and byte targets put no limit on their source.
    default:
      break;
  }
}

// ---- conversions and sizes ----

bool TExpressionVerifier::ConvertStringConstant(TExpToken& token, TEngineDataType type, std::int32_t size) {
  // Dates and times written as text in expressions use the SQL forms.
  const std::string text = token.GetStringValue();
  // One double carries the three results to the end of the function: Date and Time as whole
  // numbers stored in 32 bits, Timestamp as milliseconds stored in a Float.
  double stored = 0;
  try {
    TTimeStamp stamp;
    switch (type) {
      case dt::Date:
        if (!TryDateTimeToTimeStamp(SQLTextToDate(text), stamp)) return false;
        stored = stamp.Date;
        break;
      case dt::Time:
        if (!TryDateTimeToTimeStamp(SQLTextToTime(text), stamp)) return false;
        stored = stamp.Time;
        break;
      case dt::Timestamp:
        if (!TryDateTimeToTimeStampMs(SQLTextToDateTime(text), stored)) return false;
        break;
      default:
        return false;
    }
  } catch (const EConvertError&) {
    return false;
  }
  if (type == dt::Timestamp) {
    token.SetFloatValue(stored);
  } else {
    token.SetInt32Value(static_cast<std::int32_t>(stored));
  }
  // The stored value now has a new form but DataType still says String; the caller must set the
  // type straight after this call.
  token.SetDataSize(size);
  return true;
}

// Works in one direction only: the typed side changes the other one. Callers therefore call it
// twice with the operands exchanged. Text columns are left alone, since only a constant can be
// converted ahead of evaluation.
void TExpressionVerifier::CoerceDateConstant(const TExpToken& typed, TExpToken& other) {
  if (typed.DataType != dt::Date && typed.DataType != dt::Time && typed.DataType != dt::Timestamp) return;
  if (other.Kind != tk::ConstantValue || other.DataType != dt::String) return;
  const std::int32_t size = typed.DataType == dt::Timestamp ? 8 : 4;
  // An empty literal is NULL: it has no text to read and takes the type as it is.
  if (!other.IsNull && !ConvertStringConstant(other, typed.DataType, size)) {
    RaiseTypeExpected(other, {dt::Date, dt::Time, dt::Timestamp}, kNone);
  }
  // Reached for converted text and for NULL alike, so an empty literal also carries the date type
  // and satisfies the operand checks that follow.
  other.DataType = typed.DataType;
  other.SetDataSize(size);
  other.Scale = typed.Scale;
}

// Argument 0 is the value being cast, argument 1 the length and argument 2 the scale. The value
// must be verified first, because its size is the default when no length is written.
void TExpressionVerifier::SetTypeSize(TExpToken& target) {
  const TExpToken* length = target.GetArgument(1);
  const TExpToken* first = target.GetArgument(0);
  auto lengthError = [&] {
    RaiseErrorAtToken(target, "Length argument must be greater than 0 and less than or equal to " +
                                  std::to_string(kMaxTextLength));
  };
  switch (target.DataType) {
    case dt::String:
      if (target.SubType == st::Guid) {
        target.SetDataSize(39);
      } else if (length != nullptr) {
        CheckIntegerType(*length, false);
        const std::int64_t n = length->GetIntegerValue();
        const bool valid = target.SubType == st::WideString ? (n >= 1 && n <= kMaxTextLength / 2)
                                                             : (n >= 1 && n <= kMaxTextLength);
        if (!valid) lengthError();
        // A text size is one more than its number of characters: a length of 20 gives a size of
        // 21. Concatenation and REPEAT take this one off again when they calculate their sizes.
        target.SetDataSize(static_cast<std::int32_t>(n + 1));
      } else {
        target.SetDataSize(first != nullptr ? first->Size() : 10);
      }
      break;
    case dt::Blob:
      if (first != nullptr) target.SetDataSize(first->Size());
      break;
    case dt::BCD:
      target.SetDataSize(34);
      // The scale is read only when a length precedes it; otherwise the token keeps the scale it
      // came with. Values from 0 to 4 are accepted.
      if (length != nullptr && target.GetArgument(2) != nullptr) {
        const TExpToken& scale = *target.GetArgument(2);
        CheckIntegerType(scale, false);
        const std::int64_t n = scale.GetIntegerValue();
        if (n < 0 || n > 4) {
          RaiseErrorAtToken(scale, "Scale argument must be an integer less than or equal to 4 but greater than or "
                                   "equal to 0");
        }
        target.Scale = static_cast<std::uint8_t>(n);
      }
      break;
    case dt::Bytes:
    case dt::VarBytes: {
      std::int64_t n;
      if (length != nullptr) {
        CheckIntegerType(*length, false);
        n = length->GetIntegerValue();
      } else {
        n = first != nullptr ? first->Size() : 10;
      }
      // Byte sizes have no extra position. The limit also covers a size taken over from the
      // source, so casting a value larger than 512 bytes needs an explicit length.
      if (n < 1 || n > kMaxTextLength) lengthError();
      target.SetDataSize(static_cast<std::int32_t>(n));
      break;
    }
    default:
      if (GetFixedStoredSize(target.DataType) != 0) target.SetDataSize(GetFixedStoredSize(target.DataType));
      break;
  }
}

// ---- the walk ----

TExpToken& TExpressionVerifier::Argument(TExpToken& token, std::size_t index) {
  TExpToken* argument = token.GetArgument(index);
  if (argument == nullptr) RaiseExpected(token, "expression");
  return *argument;
}

void TExpressionVerifier::VerifyArgument(TExpToken& token, std::size_t index) {
  VerifyToken(Argument(token, index), &token);
}

// Turns a bare condition x into x = TRUE. The token itself becomes the = operator and its former
// content moves to a new left operand, because the parent and the callers still refer to this
// token. The new nodes get their types here and are not verified again. AND, OR and NOT accept an
// integer column only because of this step.
void TExpressionVerifier::ApplyConditionRewrite(TExpToken& token) {
  if (!FOptions.ConvertConditions) return;
  const TEngineDataType t = token.DataType;
  if (t != dt::Boolean && !Integers.Contains(t)) return;
  // Only the root and operands of operators numbered from Not to Or are conditions. A column under
  // = has another parent and stays as it is, which also keeps a second Verify from rewriting it
  // again.
  if (token.Parent != nullptr && (token.Parent->Opcode < op::Not || token.Parent->Opcode > op::Or)) return;
  auto copy = std::make_unique<TExpToken>();
  // The copy must be complete, links to operands included, before the token is overwritten below.
  copy->Assign(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  copy->BoundExpression = token.BoundExpression;
  copy->TakeLinksFrom(token);
  auto trueConstant = std::make_unique<TExpToken>();
  trueConstant->Kind = tk::ConstantValue;
  trueConstant->Text = "TRUE";
  trueConstant->DataType = dt::Boolean;
  trueConstant->SetBooleanValue(true);
  trueConstant->Owner = token.Owner;
  trueConstant->Line = token.Line;
  trueConstant->Column = token.Column;
  // From here the token is a plain operator. Its name, table, field number, source and bound
  // expression now belong to the copy and are cleared, so that nothing takes the = for a column.
  token.Kind = tk::BinaryOperator;
  token.Opcode = op::Equal;
  token.Text = "=";
  token.Name.clear();
  token.TableName.clear();
  token.FieldNumber = 0;
  token.Source = {};
  token.BoundExpression = nullptr;
  token.IsNull = false;
  token.DataType = dt::Boolean;
  token.SubType = st::None;
  token.Scale = 0;
  token.SetBooleanValue(false);
  token.ClearArguments();
  token.SetLeft(std::move(copy));
  token.SetRight(std::move(trueConstant));
}

void TExpressionVerifier::VerifyToken(TExpToken& token, TExpToken* parent) {
  // The parent is set before anything else, because the condition rewrite called further down
  // decides by it.
  token.Parent = parent;
  switch (token.Kind) {
    case tk::UnaryOperator:
      VerifyUnary(token);
      break;
    case tk::BinaryOperator:
      VerifyBinary(token);
      break;
    case tk::ExtendedOperator:
      VerifyExtended(token);
      break;
    case tk::ColumnName:
      // The star of COUNT(*) names no single column, so it is not looked up.
      if (token.Name != "*" && FCallback) {
        if (!FCallback(FUserObject, token)) RaiseExpectedKind(token, {tk::ColumnName});
        // Comes after the callback, because the rewrite looks at the column's type, which the
        // lookup may just have set.
        ApplyConditionRewrite(token);
      }
      break;
    case tk::ConstantValue:
      ApplyConditionRewrite(token);
      break;
    case tk::FunctionName:
      VerifyFunction(token);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken& token) {
  if (token.Left() == nullptr) RaiseExpected(token, "expression");
  TExpToken& operand = *token.Left();
  VerifyToken(operand, &token);
  // The operand may have been rewritten in place; it is still token.Left().
  const bool allowNull = FOptions.AllowNull;
  switch (token.Opcode) {
    case op::Not:
      // An integer operand gets past this check only if the rewrite has already made it a
      // comparison.
      CheckType(operand, {dt::Boolean}, kNone, allowNull);
      TakeResult(token, dt::Boolean, st::None, operand.Size(), operand.Scale);
      break;
    case op::Negate:
    case op::UnaryPlus:
      CheckNumericType(operand, allowNull);
      TakeAll(token, operand);
      break;
    default:
      TakeResult(token, dt::Unknown, st::None, operand.Size(), operand.Scale);
      break;
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken& top) {
  // A chain such as a OR b OR c ... is as deep as it is long: its left
  // operands are walked in a loop, and only the right operands (which nest
  // no deeper than the text's brackets) are verified by calling back.
  std::vector<TExpToken*> chain;
  TExpToken* token = &top;
  for (;;) {
    // Tested on the way down for each operator in the chain, so that TypeBinary can dereference
    // both operands later.
    if (token->Left() == nullptr || token->Right() == nullptr) RaiseExpected(*token, "expression");
    chain.push_back(token);
    TExpToken* left = token->Left();
    if (left->Kind != tk::BinaryOperator) break;
    // Operators in the chain don't pass through VerifyToken, so their parent must be set here.
    left->Parent = token;
    token = left;
  }
  // The innermost left operand comes first, then the chain is typed from the bottom up. For a OR b
  // OR c the order is a, b, the inner OR, c, the outer OR, so both operands have their types when
  // TypeBinary reads them.
  VerifyToken(*chain.back()->Left(), chain.back());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    VerifyToken(*(*it)->Right(), *it);
    TypeBinary(**it);
  }
}

void TExpressionVerifier::TypeBinary(TExpToken& token) {
  TExpToken& left = *token.Left();
  TExpToken& right = *token.Right();
  // Both conversions must precede the check and the result lookup, since they change operand
  // types. In d = '2020-01-05' with a Date column d the text becomes a Date, and the same holds
  // with the sides exchanged.
  CoerceDateConstant(left, right);
  CoerceDateConstant(right, left);
  CheckBinaryOperands(token.Opcode, left, right);
  token.DataType = BinaryResultType(token.Opcode, left.DataType, right.DataType);
  token.SubType = BinaryResultSubType(token.Opcode, left.DataType, left.SubType, right.DataType, right.SubType);
  const bool leftText = left.DataType == dt::String || left.DataType == dt::Blob;
  const bool rightText = right.DataType == dt::String || right.DataType == dt::Blob;
  if (token.Opcode == op::Add && leftText && rightText) {
    // Each size counts one position beyond its characters and the joined text needs only one:
    // texts of 10 and 5 characters have sizes 11 and 6, and 11 + 6 - 1 gives 16.
    token.SetDataSize(ClampSize(std::int64_t{left.Size()} + right.Size() - 1));
    token.Scale = 0;
    return;
  }
  switch (token.DataType) {
    case dt::Unknown:
      // With a NULL operand the arithmetic may have no type; size and scale are then left as they
      // were.
      return;
    case dt::String:
      token.SetDataSize(std::max(left.Size(), right.Size()));
      break;
    default:
      token.SetDataSize(GetFixedStoredSize(token.DataType));
      break;
  }
  // A BCD result keeps the finer scale: operands with scales 2 and 4 give 4. Other types carry no
  // scale.
  token.Scale = token.DataType == dt::BCD ? std::max(left.Scale, right.Scale) : 0;
}

void TExpressionVerifier::VerifyExtended(TExpToken& token) {
  const bool allowNull = FOptions.AllowNull;
  switch (token.Opcode) {
    case op::Like:
    case op::NotLike:
      // Missing arguments are skipped here. The value and the pattern are still required by the
      // Argument calls below, while the escape character may be absent.
      for (std::size_t i = 0; i < std::min<std::size_t>(token.ArgumentCount(), 3); ++i) {
        if (token.GetArgument(i) != nullptr) VerifyArgument(token, i);
      }
      CheckStringOrMemo(Argument(token, 0), allowNull);
      CheckStringOrMemo(Argument(token, 1), allowNull);
      // The escape character is read once when the condition is prepared, so
      // it must be a constant.
      if (token.GetArgument(2) != nullptr) {
        CheckConstantValue(*token.GetArgument(2));
        CheckStringOrMemo(*token.GetArgument(2), allowNull);
      }
      break;
    case op::InList:
    case op::NotInList:
    case op::Between:
    case op::NotBetween: {
      VerifyArgument(token, 0);
      // Matches one item with the value in argument 0 as if they were joined by =. BETWEEN uses it
      // too, with its two bounds as the items. It may change the type of either side.
      auto matchItem = [&](std::size_t i) {
        TExpToken& value = Argument(token, 0);
        TExpToken& item = Argument(token, i);
        CoerceDateConstant(value, item);
        CoerceDateConstant(item, value);
        CheckBinaryOperands(op::Equal, value, item);
      };
      for (std::size_t i = 1; i < token.ArgumentCount(); ++i) {
        VerifyArgument(token, i);
        const TEngineDataType before = Argument(token, 0).DataType;
        matchItem(i);
        // A text constant the item made a date: the items before it were
        // matched against a text, and a date meets no text when evaluated,
        // so they are matched again (their text constants made dates too).
        if (Argument(token, 0).DataType != before) {
          // With '2020-01-05' IN ('2020-01-01', d) and a Date column d, the first item matches as
          // text. Then d makes the value a Date, and this loop makes the first item a Date as
          // well. The value can change only once, as it is no longer text afterwards.
          for (std::size_t j = 1; j < i; ++j) matchItem(j);
        }
      }
      break;
    }
    case op::InSubQuery:
    case op::NotInSubQuery:
      VerifyArgument(token, 0);
      VerifyArgument(token, 1);
      // A subquery is checked like value = subquery, so argument 1 must have its type once it is
      // verified.
      CheckBinaryOperands(op::Equal, Argument(token, 0), Argument(token, 1));
      break;
    default:
      break;
  }
  TakeResult(token, dt::Boolean, st::None, 2);
}

// Finds one type for the arguments from first up to but not including end, and gives it to the
// token. The arguments must already be verified. The bounds let callers leave out arguments that
// are not results, such as the condition of IF.
void TExpressionVerifier::UnifyResults(const std::string& name, TExpToken& token, std::size_t first, std::size_t end) {
  end = std::min(end, token.ArgumentCount());
  if (first >= end) RaiseExpected(token, "expression");
  bool anyValue = false;
  for (std::size_t i = first; i < end; ++i) {
    if (!Argument(token, i).IsNull) anyValue = true;
  }
  // If the results were NULL throughout, there would be no type to take over.
  if (!anyValue) {
    RaiseErrorAtToken(Argument(token, first),
                      "At least one of the " + name + " expression " + "arguments must be a non-NULL value");
  }
  // Only neighbours are compared. NULL is allowed whatever the options say, because a NULL branch
  // is normal in IF, COALESCE and CASE.
  for (std::size_t i = first; i + 1 < end; ++i) {
    TExpToken& a = Argument(token, i);
    TExpToken& b = Argument(token, i + 1);
    CoerceDateConstant(a, b);
    CoerceDateConstant(b, a);
    CheckComparable(a, b, true);
  }
  TakeAll(token, Argument(token, first));
  for (std::size_t i = first; i < end; ++i) {
    const TExpToken& a = Argument(token, i);
    // The argument with the larger size or scale replaces the result as a whole, so type and size
    // come from the same value. An Integer of size 4 followed by a LargeInt of size 8 gives
    // LargeInt; texts of sizes 11 and 21 give 21.
    if (a.Size() > token.Size() || a.Scale > token.Scale) TakeAll(token, a);
  }
  // Must come last, because the rewrite depends on the unified type: an IF that yields a Boolean
  // can itself be a condition.
  ApplyConditionRewrite(token);
}

// The cases follow one order: verify the arguments, check their types, then set the result. A
// check made before the verification would see an untyped column.
void TExpressionVerifier::VerifyFunction(TExpToken& token) {
  const bool allowNull = FOptions.AllowNull;
  const TOpcode opcode = token.Opcode;
  auto verify = [&](std::initializer_list<std::size_t> indexes) {
    for (std::size_t i : indexes) VerifyArgument(token, i);
  };
  auto verifyOptional = [&](std::size_t index) {
    if (token.GetArgument(index) == nullptr) return false;
    VerifyArgument(token, index);
    return true;
  };
  auto arg = [&](std::size_t index) -> TExpToken& { return Argument(token, index); };

  switch (opcode) {
    case op::Sum:
    case op::RunSum:
    case op::Avg: {
      verify({0});
      if (opcode == op::Avg) {
        CheckNumericOrDateTime(arg(0), allowNull);
      } else {
        CheckNumericType(arg(0), allowNull);
      }
      const TEngineDataType t = arg(0).DataType;
      // Totals outgrow their column, so narrow integers widen to Integer and Integer to LargeInt.
      // Wider types keep their own type, and a NULL argument gives Float.
      if (t == dt::SmallInt || t == dt::Word) {
        TakeResult(token, dt::Integer, st::None, 4);
      } else if (t == dt::Integer) {
        TakeResult(token, dt::LargeInt, st::None, 8);
      } else if (t == dt::Unknown) {
        TakeResult(token, dt::Float, st::None, 8);
      } else {
        TakeAll(token, arg(0));
      }
      break;
    }
    case op::Count:
      // No type check follows, so COUNT takes a column of any type as well as the star.
      verify({0});
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::Min:
    case op::Max:
      verify({0});
      CheckMinMaxType(arg(0), allowNull);
      if (arg(0).DataType == dt::Unknown) {
        TakeResult(token, dt::Float, st::None, 8);
      } else {
        TakeAll(token, arg(0));
        // The smallest or largest key is an ordinary number, not a generated one.
        if (token.SubType == st::AutoInc) token.SubType = st::None;
      }
      break;
    case op::StdDev:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeResult(token, dt::Float, st::None, 8);
      break;
    case op::Upper:
    case op::Lower:
      verify({0});
      CheckStringOrMemo(arg(0), allowNull);
      TakeTextResult(token, arg(0));
      break;
    case op::Substring:
      verify({0, 1});
      verifyOptional(2);
      CheckStringOrMemo(arg(0), allowNull);
      CheckIntegerType(arg(1), allowNull);
      if (token.GetArgument(2) != nullptr) CheckIntegerType(arg(2), allowNull);
      TakeTextResult(token, arg(0));
      break;
    case op::Replace:
      verify({0, 1, 2});
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      CheckStringOrMemo(arg(2), allowNull);
      // Type and size follow argument 2, unlike SUBSTRING or LEFT, where the text is argument 0.
      TakeTextResult(token, arg(2));
      break;
    case op::Pos:
    case op::Occurs:
      verify({0, 1});
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::TrimLeading:
    case op::TrimTrailing:
    case op::TrimBoth:
      verify({0, 1});
      CheckConstantValue(arg(0));  // the trim character
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      TakeTextResult(token, arg(1));
      break;
    case op::Length:
      verify({0});
      CheckStringOrMemo(arg(0), allowNull);
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::Left:
    case op::Right:
      verify({0, 1});
      CheckStringOrMemo(arg(0), allowNull);
      CheckIntegerType(arg(1), allowNull);
      TakeTextResult(token, arg(0));
      break;
    case op::Repeat: {
      verify({0, 1});
      CheckStringOrMemo(arg(0), allowNull);
      CheckIntegerType(arg(1), allowNull);
      TakeTextResult(token, arg(0));
      // Only a constant count is known now; with another count the result keeps the size of the
      // text argument.
      if (arg(1).Kind == tk::ConstantValue) {
        const std::int64_t count = std::max<std::int64_t>(arg(1).GetIntegerValue(), 0);
        const std::int64_t characters = std::max<std::int64_t>(arg(0).Size() - 1, 0);
        // Limiting the count before multiplying avoids overflow, and the test for zero avoids a
        // division by zero. A size of 6 holds 5 characters: a count of 3 gives 5 * 3 + 1 = 16,
        // while a count of a billion is cut to 209715 and gives 1048576. A negative count has
        // become 0 and gives size 1.
        const std::int64_t limit = characters == 0 ? 0 : (kMaxRepeatSize - 1) / characters;
        token.SetDataSize(ClampSize(characters * std::min(count, limit) + 1));
      }
      break;
    }
    case op::Concat:
      verify({0, 1});
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      // CONCAT follows the rules of the + operator, so both spellings give the same type and size.
      TakeResult(token, BinaryResultType(op::Add, arg(0).DataType, arg(1).DataType),
                 BinaryResultSubType(op::Add, arg(0).DataType, arg(0).SubType, arg(1).DataType, arg(1).SubType),
                 ClampSize(std::int64_t{arg(0).Size()} + arg(1).Size() - 1));
      break;
    case op::Cast:
      verify({0});
      // A NULL constant can be cast to any type, so its source type is not checked.
      if (!(arg(0).Kind == tk::ConstantValue && arg(0).IsNull)) CheckCastSource(arg(0), token);
      SetTypeSize(token);
      token.Scale = token.DataType == dt::BCD ? token.Scale : 0;
      ApplyConditionRewrite(token);
      break;
    case op::ExtractYear:
    case op::ExtractMonth:
    case op::ExtractWeek:
    case op::ExtractDay:
    case op::ExtractDayOfWeek:
    case op::ExtractDayOfYear:
    case op::ExtractHour:
    case op::ExtractMinute:
    case op::ExtractSecond:
    case op::ExtractMSecond: {
      verify({0});
      TExpToken& value = arg(0);
      // Only a constant text is read as a date or time in place; a text
      // column keeps its type and is refused below.
      if (value.DataType == dt::String && value.Kind == tk::ConstantValue) {
        bool converted = false;
        // The first form that can read the text wins, and a failed attempt leaves the text intact
        // for the next one. A full timestamp is tried last.
        for (auto [type, size] : {std::pair{dt::Date, 4}, std::pair{dt::Time, 4}, std::pair{dt::Timestamp, 8}}) {
          if (!value.IsNull && ConvertStringConstant(value, type, size)) {
            TakeResult(value, type, value.SubType, size);
            converted = true;
            break;
          }
        }
        if (!converted) RaiseTypeExpected(value, {dt::Date, dt::Time, dt::Timestamp}, kNone);
      }
      CheckDateTimeType(value, allowNull);
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    }
    case op::YearsFromMSecs:
    case op::DaysFromMSecs:
    case op::HoursFromMSecs:
    case op::MinsFromMSecs:
    case op::SecsFromMSecs:
    case op::MSecsFromMSecs:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::If:
      verify({0, 1, 2});
      CheckConditionType(arg(0), allowNull);
      // Argument 0 is the condition and takes no part in the result type.
      UnifyResults("IF", token, 1, 3);
      break;
    case op::Coalesce:
      for (std::size_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
      UnifyResults("COALESCE", token, 0, token.ArgumentCount());
      break;
    case op::IfNull:
      verify({0, 1, 2});
      // Argument 0 is only tested for NULL, so its type is not compared with the two results.
      UnifyResults("IFNULL", token, 1, 3);
      break;
    case op::Abs:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeAll(token, arg(0));
      break;
    case op::Round:
    case op::Truncate:
      verify({0});
      verifyOptional(1);
      CheckNumericType(arg(0), allowNull);
      if (token.GetArgument(1) != nullptr) CheckIntegerType(arg(1), allowNull);
      TakeAll(token, arg(0));
      break;
    case op::Mod: {
      verify({0, 1});
      CheckIntegerType(arg(0), allowNull);
      CheckIntegerType(arg(1), allowNull);
      // The function takes the operator's result type: MOD of a SmallInt and a LargeInt is a
      // LargeInt.
      const TEngineDataType t = BinaryResultType(op::Mod, arg(0).DataType, arg(1).DataType);
      TakeResult(token, t, st::None, GetFixedStoredSize(t));
      break;
    }
    case op::ACos:
    case op::ASin:
    case op::ATan:
    case op::Cos:
    case op::Cot:
    case op::Degrees:
    case op::Exp:
    case op::Log:
    case op::Log10:
    case op::Radians:
    case op::Sin:
    case op::Sqrt:
    case op::Tan:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeResult(token, dt::Float, st::None, 8);
      break;
    case op::ATan2:
    case op::Power:
      verify({0, 1});
      CheckNumericType(arg(0), allowNull);
      CheckNumericType(arg(1), allowNull);
      TakeResult(token, dt::Float, st::None, 8);
      break;
    case op::Ceiling:
    case op::Floor:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeResult(token, dt::LargeInt, st::None, 8);
      break;
    case op::Pi:
      TakeResult(token, dt::Float, st::None, 8);
      break;
    case op::Rand:
      if (verifyOptional(0)) CheckIntegerType(arg(0), allowNull);
      TakeResult(token, dt::Float, st::None, 8);
      break;
    case op::Sign:
      verify({0});
      CheckNumericType(arg(0), allowNull);
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::TextSearch:
    case op::TextOccurs:
      verify({0, 1});
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      // The search text in argument 0 may be any text expression, but the searched text must be a
      // column itself.
      CheckColumnName(arg(1));
      if (opcode == op::TextSearch) {
        TakeResult(token, dt::Boolean, st::None, 2);
        ApplyConditionRewrite(token);
      } else {
        TakeResult(token, dt::Integer, st::None, 4);
      }
      break;
    case op::LastAutoInc:
    case op::IdentCurrent:
      verify({0});
      CheckStringOrMemo(arg(0), allowNull);
      CheckConstantValue(arg(0));
      // The table is registered only while the token has no source, so verifying the same tree
      // again doesn't add it twice. Its name is the argument's text, which is why a constant is
      // required above.
      if (std::holds_alternative<std::monostate>(token.Source)) {
        if (IExprQuery* query = OwnerQuery(FUserObject)) token.Source = query->AddFunctionTable(arg(0).Text);
      }
      TakeResult(token, dt::Integer, st::None, 4);
      break;
    case op::CustomFunction: {
      const TCustomFunctionDecl* declaration =
          CustomFunctions != nullptr ? CustomFunctions->FindCustomFunction(token.Text) : nullptr;
      if (declaration == nullptr) break;
      for (std::size_t i = 0; i < declaration->ParamCount; ++i) {
        VerifyArgument(token, i);
        const TExpToken& argument = arg(i);
        // A temporary constant of the declared type is the first operand of the comparison, so the
        // declaration picks the rule and the argument is what gets tested. It copies the
        // argument's text and position so that an error points into the expression.
        TExpToken parameter;
        parameter.Kind = tk::ConstantValue;
        parameter.DataType = declaration->Params[i][0];
        parameter.SubType = declaration->Params[i][1];
        parameter.Text = argument.Text;
        parameter.Line = argument.Line;
        parameter.Column = argument.Column;
        CheckComparable(parameter, argument, allowNull);
      }
      ApplyConditionRewrite(token);
      break;
    }
    case op::NullIf: {
      verify({0, 1});
      auto work = std::make_unique<TExpToken>();
      work->Kind = tk::ConstantValue;
      work->Owner = token.Owner;
      work->DataType = dt::Boolean;
      work->SetDataSize(2);
      // Argument 2 is set anew by each verification. It is added after the two real arguments are
      // verified, and the bound of 2 below keeps its Boolean type out of the result.
      token.SetArgument(2, std::move(work));
      // The work token is the evaluator's, not a value of the NULLIF.
      UnifyResults("NULLIF", token, 0, 2);
      break;
    }
    case op::Case:
      verify({0, 1});
      // Argument 0 holds the WHEN conditions and argument 1 the THEN results, already unified by
      // their own case below, so the CASE simply takes over that type.
      TakeAll(token, arg(1));
      break;
    case op::CaseWhenList:
      for (std::size_t i = 0; i < token.ArgumentCount(); ++i) {
        VerifyArgument(token, i);
        // WHEN conditions may be integers as well as Booleans; the list itself gets no result
        // type.
        CheckConditionType(arg(i), allowNull);
      }
      break;
    case op::CaseThenList:
      for (std::size_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
      UnifyResults("CASE..THEN", token, 0, token.ArgumentCount());
      break;
    default:
      break;
  }
}

}  // namespace tarn

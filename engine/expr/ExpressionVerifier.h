// TExpressionVerifier: the type checker of expression trees. It checks that
// every operator and function gets operands of types it accepts, sets each
// token's result type, subtype, size and scale, resolves columns through its
// owner's callback, converts date and time texts compared with dates, and
// turns integer and boolean values that stand where a condition is expected
// into comparisons with TRUE.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExprServices.h"
#include "engine/expr/ExpressionParser.h"

namespace tarn {

// A set of data types.
class TTypeSet {
 public:
  constexpr TTypeSet() = default;
  constexpr TTypeSet(std::initializer_list<TEngineDataType> types) {
    for (TEngineDataType t : types) FBits |= Bit(t);
  }
  constexpr bool Contains(TEngineDataType t) const { return (FBits & Bit(t)) != 0; }
  constexpr TTypeSet operator+(TTypeSet other) const { return FromBits(FBits | other.FBits); }
  constexpr TTypeSet operator-(TTypeSet other) const { return FromBits(FBits & ~other.FBits); }

 private:
  static constexpr std::uint32_t Bit(TEngineDataType t) { return t < 32 ? (1u << t) : 0; }
  static constexpr TTypeSet FromBits(std::uint32_t bits) {
    TTypeSet s;
    s.FBits = bits;
    return s;
  }
  std::uint32_t FBits = 0;
};

// A set of subtypes.
class TSubTypeSet {
 public:
  constexpr TSubTypeSet() = default;
  constexpr TSubTypeSet(std::initializer_list<TEngineSubType> subTypes) {
    for (TEngineSubType s : subTypes) FBits[s / 64] |= Bit(s);
  }
  constexpr bool Contains(TEngineSubType s) const { return (FBits[s / 64] & Bit(s)) != 0; }
  // Every subtype but the given ones.
  static constexpr TSubTypeSet AllBut(std::initializer_list<TEngineSubType> excluded) {
    TSubTypeSet s;
    for (auto& word : s.FBits) word = ~std::uint64_t{0};
    for (TEngineSubType e : excluded) s.FBits[e / 64] &= ~Bit(e);
    return s;
  }

 private:
  static constexpr std::uint64_t Bit(TEngineSubType s) { return std::uint64_t{1} << (s % 64); }
  std::uint64_t FBits[4] = {0, 0, 0, 0};
};

namespace types {
inline constexpr TTypeSet Integers{dt::SmallInt, dt::Integer, dt::Word, dt::LargeInt};
inline constexpr TTypeSet Numerics{dt::SmallInt, dt::Integer, dt::Float, dt::BCD, dt::Word, dt::LargeInt};
inline constexpr TTypeSet All{dt::String, dt::Date,   dt::Blob,      dt::Boolean, dt::SmallInt,
                              dt::Integer, dt::Float, dt::BCD,       dt::Bytes,   dt::Time,
                              dt::Timestamp, dt::Word, dt::VarBytes, dt::LargeInt};
}  // namespace types

// Resolves a column token: for a known column sets its field number, table
// name, type, subtype, size and scale and answers true; false otherwise.
using TColumnCallback = std::function<bool(const TExprOwner& userObject, TExpToken& column)>;

struct TVerifyOptions {
  // Turn integer and boolean values standing as conditions into "= TRUE".
  bool ConvertConditions = false;
  // Let operands of no type (NULL, "?") pass every type check.
  bool AllowNull = false;
};

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(TParserOwner owner = {});
  virtual ~TExpressionVerifier() = default;

  TParserOwner Owner;
  TEngineErrorCode ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextText;
  const ICustomFunctionCatalog* CustomFunctions = nullptr;

  void SetFieldCallback(TExprOwner userObject, TColumnCallback callback);
  // Checks and types the whole tree; the root may be rewritten in place.
  void Verify(TExpToken& root, TVerifyOptions options);

  void CheckType(const TExpToken& token, TTypeSet types, TSubTypeSet subTypes, bool allowNull);
  void CheckComparable(const TExpToken& first, const TExpToken& second, bool allowNull);
  void CheckStringOrMemo(const TExpToken& token, bool allowNull);
  void CheckBlobType(const TExpToken& token, bool allowNull);
  void CheckMinMaxType(const TExpToken& token, bool allowNull);
  void CheckConditionType(const TExpToken& token, bool allowNull);
  void CheckNumericType(const TExpToken& token, bool allowNull);
  void CheckNumericOrDateTime(const TExpToken& token, bool allowNull);
  void CheckIntegerType(const TExpToken& token, bool allowNull);
  void CheckDateTimeType(const TExpToken& token, bool allowNull);
  void CheckColumnName(const TExpToken& token);
  void CheckConstantValue(const TExpToken& token);
  void CheckColumnOrConstant(const TExpToken& token);
  void CoerceDateConstant(const TExpToken& typed, TExpToken& other);
  void SetTypeSize(TExpToken& target);

  [[noreturn]] void RaiseExpected(const TExpToken& token, const std::string& what);
  // Kinds as a list of token kinds (tk::...).
  [[noreturn]] void RaiseExpectedKind(const TExpToken& token, std::initializer_list<TTokenKind> kinds);
  [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message);
  [[noreturn]] void RaiseErrorAtToken(const TExpToken& token, const std::string& message);

 private:
  void VerifyToken(TExpToken& token, TExpToken* parent);
  void VerifyArgument(TExpToken& token, std::size_t index);
  TExpToken& Argument(TExpToken& token, std::size_t index);
  void VerifyUnary(TExpToken& token);
  void VerifyBinary(TExpToken& top);
  // Checks and types a binary operator whose operands are verified.
  void TypeBinary(TExpToken& token);
  void VerifyExtended(TExpToken& token);
  void VerifyFunction(TExpToken& token);
  void CheckBinaryOperands(TOpcode opcode, const TExpToken& left, const TExpToken& right);
  void CheckTextRule(const TExpToken& right, bool allowNull);
  void CheckCastSource(const TExpToken& source, const TExpToken& target);
  void UnifyResults(const std::string& name, TExpToken& token, std::size_t first, std::size_t end);
  void ApplyConditionRewrite(TExpToken& token);
  bool ConvertStringConstant(TExpToken& token, TEngineDataType type, std::int32_t size);
  [[noreturn]] void RaiseTypeExpected(const TExpToken& token, TTypeSet types, TSubTypeSet subTypes);
  [[noreturn]] void Raise(std::int32_t line, std::int32_t column, const std::string& message);

  TExprOwner FUserObject;
  TColumnCallback FCallback;
  TVerifyOptions FOptions;
};

// UPPER or LOWER.
bool IsCaseFunction(const TExpToken* token);
// UPPER or LOWER of exactly one argument, a column.
bool IsCaseFunctionOfField(const TExpToken* token);
bool IsTextSearchFunction(const TExpToken* token);

// Result type and subtype of a binary operator over two operand types.
TEngineDataType BinaryResultType(TOpcode opcode, TEngineDataType left, TEngineDataType right);
TEngineSubType BinaryResultSubType(TOpcode opcode, TEngineDataType leftType, TEngineSubType leftSubType,
                                   TEngineDataType rightType, TEngineSubType rightSubType);

}  // namespace tarn

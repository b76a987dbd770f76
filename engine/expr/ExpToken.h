// TExpToken: the one node type of every expression tree of the engine, with
// its value buffer, and the token kinds and opcodes shared by the parser, the
// type checker, the evaluator, filter preparation and the SQL engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/ExprServices.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

using TTokenKind = std::uint8_t;
using TOpcode = std::uint8_t;

namespace tk {
constexpr TTokenKind None = 0;
constexpr TTokenKind UnaryOperator = 1;
constexpr TTokenKind BinaryOperator = 2;
constexpr TTokenKind CompareOperator = 3;
constexpr TTokenKind ExtendedOperator = 4;
constexpr TTokenKind ColumnName = 5;
constexpr TTokenKind ConstantValue = 6;
constexpr TTokenKind Unnamed = 7;
constexpr TTokenKind FunctionName = 8;
}  // namespace tk

namespace op {
constexpr TOpcode None = 0;
constexpr TOpcode Equal = 3;
constexpr TOpcode NotEqual = 4;
constexpr TOpcode Greater = 5;
constexpr TOpcode Less = 6;
constexpr TOpcode GreaterOrEqual = 7;
constexpr TOpcode LessOrEqual = 8;
constexpr TOpcode Not = 9;
constexpr TOpcode And = 10;
constexpr TOpcode Or = 11;
constexpr TOpcode Negate = 15;
constexpr TOpcode UnaryPlus = 16;
constexpr TOpcode Add = 17;
constexpr TOpcode Subtract = 18;
constexpr TOpcode Multiply = 19;
constexpr TOpcode Divide = 20;
constexpr TOpcode Sum = 21;
constexpr TOpcode RunSum = 22;
constexpr TOpcode Count = 23;
constexpr TOpcode Min = 24;
constexpr TOpcode Max = 25;
constexpr TOpcode Avg = 26;
constexpr TOpcode StdDev = 27;
constexpr TOpcode Like = 28;
constexpr TOpcode InList = 29;
constexpr TOpcode InSubQuery = 30;
constexpr TOpcode Upper = 31;
constexpr TOpcode Lower = 32;
constexpr TOpcode Between = 33;
constexpr TOpcode NotBetween = 34;
constexpr TOpcode NotLike = 35;
constexpr TOpcode NotInList = 36;
constexpr TOpcode NotInSubQuery = 37;
constexpr TOpcode Substring = 38;
constexpr TOpcode Replace = 39;
constexpr TOpcode Pos = 40;
constexpr TOpcode Occurs = 41;
constexpr TOpcode TrimLeading = 42;
constexpr TOpcode TrimTrailing = 43;
constexpr TOpcode TrimBoth = 44;
constexpr TOpcode Length = 45;
constexpr TOpcode Left = 46;
constexpr TOpcode Right = 47;
constexpr TOpcode Repeat = 48;
constexpr TOpcode Concat = 49;
constexpr TOpcode Cast = 50;
constexpr TOpcode ExtractYear = 51;
constexpr TOpcode ExtractMonth = 52;
constexpr TOpcode ExtractWeek = 53;
constexpr TOpcode ExtractDay = 54;
constexpr TOpcode ExtractDayOfWeek = 55;
constexpr TOpcode ExtractDayOfYear = 56;
constexpr TOpcode ExtractHour = 57;
constexpr TOpcode ExtractMinute = 58;
constexpr TOpcode ExtractSecond = 59;
constexpr TOpcode ExtractMSecond = 60;
constexpr TOpcode YearsFromMSecs = 61;
constexpr TOpcode DaysFromMSecs = 62;
constexpr TOpcode HoursFromMSecs = 63;
constexpr TOpcode MinsFromMSecs = 64;
constexpr TOpcode SecsFromMSecs = 65;
constexpr TOpcode MSecsFromMSecs = 66;
constexpr TOpcode If = 67;
constexpr TOpcode Coalesce = 68;
constexpr TOpcode IfNull = 69;
constexpr TOpcode Abs = 70;
constexpr TOpcode Round = 71;
constexpr TOpcode Mod = 72;
constexpr TOpcode ACos = 73;
constexpr TOpcode ASin = 74;
constexpr TOpcode ATan = 75;
constexpr TOpcode ATan2 = 76;
constexpr TOpcode Ceiling = 77;
constexpr TOpcode Cos = 78;
constexpr TOpcode Cot = 79;
constexpr TOpcode Degrees = 80;
constexpr TOpcode Exp = 81;
constexpr TOpcode Floor = 82;
constexpr TOpcode Log = 83;
constexpr TOpcode Log10 = 84;
constexpr TOpcode Pi = 85;
constexpr TOpcode Power = 86;
constexpr TOpcode Radians = 87;
constexpr TOpcode Rand = 88;
constexpr TOpcode Sign = 89;
constexpr TOpcode Sin = 90;
constexpr TOpcode Sqrt = 91;
constexpr TOpcode Tan = 92;
constexpr TOpcode Truncate = 93;
constexpr TOpcode TextSearch = 94;
constexpr TOpcode TextOccurs = 95;
constexpr TOpcode LastAutoInc = 96;
constexpr TOpcode IdentCurrent = 97;
constexpr TOpcode CustomFunction = 98;
constexpr TOpcode CurrentDate = 99;
constexpr TOpcode CurrentTime = 100;
constexpr TOpcode CurrentTimestamp = 101;
constexpr TOpcode CurrentGuid = 102;
constexpr TOpcode NullIf = 105;
constexpr TOpcode Case = 106;
constexpr TOpcode CaseWhenList = 107;
constexpr TOpcode CaseThenList = 108;
}  // namespace op

class TExpToken {
 public:
  // Every request of 1 to this many bytes shares one buffer of exactly this size.
  static constexpr std::int32_t SmallValueCapacity = 1016;
  // Strings longer than this many characters reach custom functions as memo BLOBs.
  static constexpr std::int32_t MaxParamStringChars = 512;

  TExpToken();
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::string Text;
  TTokenKind Kind = tk::None;
  TOpcode Opcode = op::None;
  // Written by the filter optimiser.
  std::uint8_t OptimizeLevel = 0;
  std::int32_t EstimatedCount = 0;
  std::int64_t EstimatedCost = 0;
  std::int32_t Depth = 0;
  // Column tokens.
  std::string Name;
  std::int16_t FieldNumber = 0;
  std::string TableName;
  TTokenSource Source;
  TExprOwner Owner;
  bool IsNull = false;
  bool ConversionFailed = false;
  // Compare-operator tokens.
  std::int32_t CompareLength = 0;
  bool IgnoreCase = false;
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  std::uint8_t Scale = 0;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  // Not owned: the token of which this one is an operand or argument. Set
  // whenever a token is attached, cleared when it is detached or copied.
  TExpToken* Parent = nullptr;
  // Not owned: the expression whose value refreshes this constant.
  TExpToken* BoundExpression = nullptr;

  // Value size in bytes in the stored form of the data type.
  std::int32_t Size() const { return FSize; }
  // Sets the size and makes the buffer hold at least that many bytes.
  void SetDataSize(std::int32_t size);
  std::uint8_t* Value() { return FValue.get(); }
  const std::uint8_t* Value() const { return FValue.get(); }
  std::int32_t ValueCapacity() const { return FCapacity; }

  TExpToken* Left() const { return FLeft.get(); }
  TExpToken* Right() const { return FRight.get(); }
  void SetLeft(std::unique_ptr<TExpToken> token);
  void SetRight(std::unique_ptr<TExpToken> token);
  std::unique_ptr<TExpToken> TakeLeft();
  std::unique_ptr<TExpToken> TakeRight();

  std::size_t ArgumentCount() const { return FArguments.size(); }
  // No operand and no argument: a column, a parameter or a constant.
  bool IsLeaf() const { return FLeft == nullptr && FRight == nullptr && FArguments.empty(); }
  // Nil when index is at or past the end of the list.
  TExpToken* GetArgument(std::size_t index) const;
  // Grows the list with nil entries to index + 1 when it is shorter.
  void SetArgument(std::size_t index, std::unique_ptr<TExpToken> token);
  void AddArgument(std::unique_ptr<TExpToken> token);
  std::unique_ptr<TExpToken> TakeArgument(std::size_t index);
  void ClearArguments();
  // Moves the operands and arguments of another token to this one (this
  // token's own are freed).
  void TakeLinksFrom(TExpToken& other);

  // Copies every field but the links (operands, arguments, parent), the
  // position and the bound expression.
  void Assign(const TExpToken& other);
  // Copies only the value: buffer, null and conversion flags, type, size, scale.
  void AssignValue(const TExpToken& other);
  bool SameToken(const TExpToken& other) const;

  // How a value is handed to a custom function: a string of more than 512
  // characters or a BLOB as a memo BLOB reference (32-bit length, then the
  // address of the value buffer).
  TEngineDataType ParamDataType() const;
  TEngineSubType ParamSubType() const;
  std::int32_t ParamDataSize() const;
  void CopyParamValue(std::uint8_t* destination) const;
  static constexpr std::int32_t BlobReferenceSize = 4 + static_cast<std::int32_t>(sizeof(void*));

  // Value access in the stored forms.
  void SetStringValue(std::string_view text);  // size = length + 1
  std::string GetStringValue() const;          // up to the first zero
  void SetBooleanValue(bool value);            // 16-bit, size 2
  void SetInt32Value(std::int32_t value);      // size 4
  void SetInt64Value(std::int64_t value);      // size 8
  void SetFloatValue(double value);            // size 8
  // The value of a smallint, integer, word or largeint; 0 for other types.
  std::int64_t GetIntegerValue() const;

 private:
  bool PresentedAsBlob() const;
  void RequestBuffer(std::int32_t size);
  void Attach(TExpToken* child);

  std::int32_t FCapacity = 0;
  std::unique_ptr<std::uint8_t[]> FValue;
  std::int32_t FSize = 0;
  std::unique_ptr<TExpToken> FLeft;
  std::unique_ptr<TExpToken> FRight;
  std::vector<std::unique_ptr<TExpToken>> FArguments;
};

using TExpTokenPtr = std::unique_ptr<TExpToken>;

}  // namespace tarn

// The variant: one value of any of the types fields and parameters carry,
// or Null (no value), or Unassigned (never given). Text is code-page bytes,
// as the tables store it, never UTF-8.
//
// Conversions between the types follow the process format settings (the
// decimal separator, the short date and long time formats), never the C
// library locale. A value that does not convert raises EConvertError; so
// does any conversion of Null. Unassigned converts to zero, False and "".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"

namespace dataset {

enum class TVarType : std::uint8_t {
  Unassigned,
  Null,
  Boolean,
  SmallInt,
  Integer,
  Word,
  LargeInt,
  Double,
  Currency,
  Date,
  String,
  Bytes,
  Array
};

// "Empty", "Null", "Boolean", "SmallInt", ... as the conversion errors name
// the types.
const char* VarTypeName(TVarType type);

class TVariant {
 public:
  TVariant() = default;
  TVariant(bool value);
  TVariant(std::int32_t value);
  TVariant(std::int64_t value);
  TVariant(double value);
  TVariant(const char* value);
  TVariant(std::string value);
  TVariant(std::vector<TVariant> items);

  static TVariant Null();
  static TVariant FromSmallInt(std::int16_t value);
  static TVariant FromWord(std::uint16_t value);
  static TVariant FromCurrency(tarn::TCurrency value);
  static TVariant FromDate(tarn::TDateTime value);
  static TVariant FromBytes(std::vector<std::uint8_t> bytes);

  TVarType GetType() const { return FType; }
  bool IsNull() const { return FType == TVarType::Null; }
  bool IsUnassigned() const { return FType == TVarType::Unassigned; }
  // Null or Unassigned: no value at all.
  bool IsEmpty() const { return IsNull() || IsUnassigned(); }
  bool IsArray() const { return FType == TVarType::Array; }

  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsDouble() const;
  // A float (or date) as the decimal it stands for, rounded to 1/10,000
  // with halves to even (engine/base/FloatCurrency.h); text as written,
  // halves away from zero.
  tarn::TCurrency AsCurrency() const;
  tarn::TDateTime AsDateTime() const;
  std::string AsString() const;
  std::vector<std::uint8_t> AsBytes() const;

  // The elements of an array; a value that is not an array has none.
  const std::vector<TVariant>& GetItems() const { return FItems; }

  // Same type and same value.
  friend bool operator==(const TVariant& a, const TVariant& b);

 private:
  [[noreturn]] void RaiseCastError(TVarType target) const;
  bool IsIntegral() const;
  std::int64_t WholeValue(TVarType target) const;
  double FloatOf() const;

  TVarType FType = TVarType::Unassigned;
  std::int64_t FInt = 0;  // Boolean, SmallInt, Integer, Word, LargeInt, Currency
  double FFloat = 0;      // Double, Date
  std::string FText;      // String
  std::vector<std::uint8_t> FBytes;
  std::vector<TVariant> FItems;
};

}  // namespace dataset

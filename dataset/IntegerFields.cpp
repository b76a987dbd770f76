/*
 * Implements the whole-number fields on one base class that widens native values to 64 bits. Reads
 * go through GetAsLargeInt and new values through SetAsLargeInt, which checks the range before
 * storing. The derived classes supply only a type, a byte size and bounds.
 */
#include "dataset/IntegerFields.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/base/FormatSettings.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/NumberText.h"

namespace dataset {

TIntegralField::TIntegralField(TComponent* owner, TFieldType dataType, std::size_t byteSize,
                               std::int64_t minValue, std::int64_t maxValue)
    : TField(owner, dataType, 0), FByteSize(byteSize), FMinValue(minValue), FMaxValue(maxValue) {}

std::int64_t TIntegralField::GetAsLargeInt() const {
  std::uint8_t buffer[8] = {};
  if (!GetData(buffer)) return 0;
  switch (FByteSize) {
    case 2:
      // Both types take two bytes and only the type tells them apart: FF FF reads as 65535 for
      // Word and -1 for Smallint.
      return GetDataType() == TFieldType::Word ? std::int64_t{tarn::ReadU16LE(buffer)}
                                               : std::int64_t{tarn::ReadI16LE(buffer)};
    case 4: return tarn::ReadI32LE(buffer);
    default: return tarn::ReadI64LE(buffer);
  }
}

void TIntegralField::SetAsLargeInt(std::int64_t value) {
  // Both bounds are allowed values. The check must precede the narrowing casts, or 40000 in a
  // Smallint would be stored as -25536.
  if (value < FMinValue || value > FMaxValue)
    RangeError(tarn::IntToText(value), tarn::IntToText(FMinValue), tarn::IntToText(FMaxValue));
  std::uint8_t buffer[8] = {};
  switch (FByteSize) {
    // Serves Smallint too: -2 becomes FFFE, the same bits that ReadI16LE reads back as -2.
    case 2: tarn::WriteU16LE(buffer, static_cast<std::uint16_t>(value)); break;
    case 4: tarn::WriteI32LE(buffer, static_cast<std::int32_t>(value)); break;
    default: tarn::WriteI64LE(buffer, value); break;
  }
  SetData(buffer);
}

std::int32_t TIntegralField::GetAsInteger() const {
  const std::int64_t value = GetAsLargeInt();
  // Only a Largeint can fail here, since the bounds of the other classes fit in 32 bits;
  // 3000000000 is refused rather than cut.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(value);
}

std::string TIntegralField::GetAsString() const {
  // GetAsLargeInt answers 0 for null, so null has to be caught here to differ from a stored 0.
  if (GetIsNull()) return {};
  return tarn::IntToText(GetAsLargeInt());
}

void TIntegralField::SetAsString(const std::string& value) {
  if (value.empty())
    Clear();
  else
    SetAsLargeInt(tarn::TextToInt64(value));
}

void TIntegralField::SetAsFloat(double value) {
  // 2^63 and beyond have no 64-bit form; narrower ranges are checked below.
  const double rounded = std::nearbyint(value);
  // As a double the limit is exactly 2^63, one above INT64_MAX, hence >= at the top, while -2^63
  // itself fits. NaN and infinities fail isfinite. Converting any of these to 64 bits would be
  // undefined.
  if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
    RangeError(tarn::FloatToGeneralText(value, tarn::GetFormatSettings().DecimalSeparator),
               tarn::IntToText(FMinValue), tarn::IntToText(FMaxValue));
  SetAsLargeInt(static_cast<std::int64_t>(rounded));
}

tarn::TCurrency TIntegralField::GetAsCurrency() const {
  return TVariant(GetAsLargeInt()).AsCurrency();
}

void TIntegralField::SetAsCurrency(tarn::TCurrency value) {
  SetAsLargeInt(TVariant::FromCurrency(value).AsLargeInt());
}

TVariant TIntegralField::GetAsVariant() const {
  const std::int64_t value = GetAsLargeInt();
  switch (GetDataType()) {
    case TFieldType::Smallint: return TVariant::FromSmallInt(static_cast<std::int16_t>(value));
    case TFieldType::Word: return TVariant::FromWord(static_cast<std::uint16_t>(value));
    case TFieldType::Largeint: return TVariant(value);
    default: return TVariant(static_cast<std::int32_t>(value));
  }
}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegralField(owner, TFieldType::Smallint, 2, INT16_MIN, INT16_MAX) {}

TIntegerField::TIntegerField(TComponent* owner) : TIntegerField(owner, TFieldType::Integer) {}

// Lets TAutoIncField share the 32-bit size and bounds under its own type.
TIntegerField::TIntegerField(TComponent* owner, TFieldType dataType)
    : TIntegralField(owner, dataType, 4, INT32_MIN, INT32_MAX) {}

TWordField::TWordField(TComponent* owner) : TIntegralField(owner, TFieldType::Word, 2, 0, UINT16_MAX) {}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner, TFieldType::AutoInc) {}

TLargeintField::TLargeintField(TComponent* owner)
    : TIntegralField(owner, TFieldType::Largeint, 8, INT64_MIN, INT64_MAX) {}

}  // namespace dataset

#include "engine/storage/FieldKey.h"

#include <cstring>

#include "engine/base/Bcd.h"
#include "engine/base/EngineError.h"
#include "engine/base/KeyEncoders.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/WideText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// A wide text is UTF-16 units: a zero byte is half of many a character, so
// only a zero unit ends the text. The last byte of the stored size is no
// unit's and stays zero.
void EncodeWideStringKey(const TFieldDescriptor& field, const std::uint8_t* value, std::uint8_t* dest,
                         TLocaleId locale, bool caseInsensitive) {
  const std::size_t room = field.PhysicalSize;
  std::memset(dest, 0, room);
  const std::size_t units = room == 0 ? 0 : WideTextLength(value, (room - 1) / WideUnitSize);
  std::memcpy(dest, value, units * WideUnitSize);
  if (caseInsensitive) WideTextUpper(locale, dest, units);
}

void EncodeStringKey(const TFieldDescriptor& field, const std::uint8_t* value, std::uint8_t* dest, TLocaleId locale,
                     bool caseInsensitive) {
  if (field.SubType == st::WideString) {
    EncodeWideStringKey(field, value, dest, locale, caseInsensitive);
    return;
  }
  const std::size_t room = field.PhysicalSize;
  if (room == 0) return;
  std::memset(dest, 0, room);
  // A stored text is zero-terminated within its stored size; a value that
  // lacks the zero is cut so that the key still ends with one.
  const void* end = std::memchr(value, 0, room - 1);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - value) : room - 1;
  std::memcpy(dest, value, length);
  if (caseInsensitive) LocaleStrUpper(locale, reinterpret_cast<char*>(dest));
}

// A BCD value keys as its currency value, so it must be one exactly: a value
// beyond the currency range or with digits past the fourth decimal would
// otherwise give a wrong key or the key of another value.
void EncodeBcdKey(const TFieldDescriptor& field, const std::uint8_t* value, std::uint8_t* dest) {
  TStoredBCD bcd;
  bcd.LoadFrom(value);
  TCurrency currency = 0;
  if (bcd.Precision() != 0) {
    const std::size_t precision = bcd.Precision();
    const std::size_t places = bcd.Places();
    bool wellFormed = precision <= 64 && places <= precision;
    for (std::size_t i = 0; wellFormed && i < precision; ++i) wellFormed = bcd.Digit(i) <= 9;
    if (!wellFormed) RaiseError(err::DataBuffersCorrupt, {.Field = field.FieldName});
    for (std::size_t i = precision - places + 4; i < precision; ++i)
      if (bcd.Digit(i) != 0) RaiseError(err::InvalidFieldDefinition, {.Field = field.FieldName});
    if (!TryStoredBCDToCurr(bcd, currency))
      RaiseError(bcd.Negative() ? err::BelowMinimum : err::AboveMaximum, {.Field = field.FieldName});
  }
  EncodeCurrencyKey(currency, dest);
}

}  // namespace

void BuildFieldKey(const TFieldDescriptor& field, const std::uint8_t* value, std::uint8_t* key, TLocaleId locale,
                   bool caseInsensitive) {
  std::uint8_t* dest = key + 1;
  switch (field.DataType) {
    case dt::String:
      EncodeStringKey(field, value, dest, locale, caseInsensitive);
      break;
    case dt::Date:
    case dt::Integer:
    case dt::Time:
      EncodeIntegerKey(ReadI32LE(value), dest);
      break;
    case dt::LargeInt:
      EncodeLargeIntKey(ReadI64LE(value), dest);
      break;
    case dt::SmallInt:
      EncodeSmallIntKey(ReadI16LE(value), dest);
      break;
    case dt::Boolean:
    case dt::Word:
      EncodeWordKey(ReadU16LE(value), dest);
      break;
    case dt::Float:
    case dt::Timestamp:
      EncodeFloatKey(dest, ReadF64LE(value));
      break;
    case dt::BCD:
      EncodeBcdKey(field, value, dest);
      break;
    default:
      std::memcpy(dest, value, field.PhysicalSize);
      break;
  }
}

}  // namespace tarn

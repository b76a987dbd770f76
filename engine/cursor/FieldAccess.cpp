/*
 * Turns a field descriptor plus a record's bytes into a checked place in the record, and reads or
 * writes the value there. Reads and writes both pass the bounds check before touching the record.
 * A write picks a storing routine by data type; that routine reports whether a value remains, and
 * this answer becomes the null flag. Last, a write to an ordinary field runs the recompute hook,
 * which may write back into the same record.
 */
#include "engine/cursor/FieldAccess.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/LittleEndian.h"
#include "engine/base/WideText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

constexpr std::size_t kBlobReferenceSize = 4;
constexpr std::uint8_t kHasValue = 1;
constexpr std::uint8_t kNull = 0;

}  // namespace

bool IsSystemField(const TFieldDescriptor& field) {
  return field.FieldNumber == RecordIDFieldNumber || field.FieldNumber == RecordHashFieldNumber;
}

std::size_t TextLength(const std::uint8_t* text, std::size_t limit) {
  const void* zero = std::memchr(text, 0, limit);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - text) : limit;
}

std::size_t FieldValueSize(const TFieldDescriptor& field) {
  return field.DataType == dt::Blob ? kBlobReferenceSize : field.PhysicalSize;
}

TFieldAccess::TFieldAccess(TLocaleId locale, TErrorArgs where) : FLocale(locale), FWhere(std::move(where)) {}

std::size_t TFieldAccess::CheckedValueOffset(const TFieldDescriptor& field, std::size_t recordSize) const {
  const std::size_t flagBytes = IsSystemField(field) ? 0 : 1;
  // The larger size counts because a BLOB access touches 4 bytes even if the descriptor states
  // fewer. For example, an ordinary field at offset 10 with 20 stored bytes needs a record of at
  // least 31 bytes, and its value starts at 11.
  const std::size_t valueBytes = std::max<std::size_t>(field.PhysicalSize, FieldValueSize(field));
  // Offsets and sizes are 16-bit, so the sum cannot overflow.
  if (static_cast<std::size_t>(field.Offset) + flagBytes + valueBytes > recordSize)
    RaiseError(err::DataBuffersCorrupt, FWhere);
  return field.Offset + flagBytes;
}

bool TFieldAccess::ReadFieldValue(const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                                  std::uint8_t* value) const {
  const std::size_t valueOffset = CheckedValueOffset(field, record.size());
  // The bytes are copied before the flag is looked at, so the caller's buffer is filled for a null
  // field too.
  if (value != nullptr) std::memcpy(value, record.data() + valueOffset, FieldValueSize(field));
  if (IsSystemField(field)) return false;
  return record[field.Offset] == kNull;
}

const std::uint8_t* TFieldAccess::StoredValue(const TFieldDescriptor& field,
                                              std::span<const std::uint8_t> record) const {
  const std::size_t valueOffset = CheckedValueOffset(field, record.size());
  if (!IsSystemField(field) && record[field.Offset] == kNull) return nullptr;
  return record.data() + valueOffset;
}

bool TFieldAccess::StoreString(const TFieldDescriptor& field, std::uint8_t* dest, const std::uint8_t* value) const {
  const std::size_t room = field.PhysicalSize;
  // Clearing first leaves no remains of a longer old text behind the new one. It also means value
  // must not point into dest, since it would be read after being wiped.
  std::memset(dest, 0, room);
  if (room == 0) return false;
  // The last byte stays zero: it ends the longest text.
  std::size_t length = TextLength(value, room - 1);
  std::memcpy(dest, value, length);
  // With blanks trimmed, "AB  " is stored as "AB" and a text of blanks alone ends up null; a
  // fixed-length field keeps the blanks and so has a value.
  if (field.SubType != st::FixedChar) {
    while (length > 0 && dest[length - 1] == ' ') dest[--length] = 0;
  }
  // The case routines get no length, so they depend on the zero that the reserved last byte
  // guarantees.
  char* text = reinterpret_cast<char*>(dest);
  if (field.CharCase == TFieldCharCase::fcLowerCase) LocaleStrLower(FLocale, text);
  if (field.CharCase == TFieldCharCase::fcUpperCase) LocaleStrUpper(FLocale, text);
  return length > 0;
}

bool TFieldAccess::StoreWideString(const TFieldDescriptor& field, std::uint8_t* dest,
                                   const std::uint8_t* value) const {
  const std::size_t room = field.PhysicalSize;
  std::memset(dest, 0, room);
  if (room == 0) return false;
  // Declared size units fill all but the last byte of the stored size.
  std::size_t units = WideTextLength(value, (room - 1) / WideUnitSize);
  std::memcpy(dest, value, units * WideUnitSize);
  // Unlike the narrow form, this trims whatever the subtype. With 21 stored bytes up to 10 units
  // fit; a full text is followed by a single zero byte, not a zero unit, which is why the case
  // routines below are given the count.
  while (units > 0 && ReadU16LE(dest + (units - 1) * WideUnitSize) == ' ') {
    --units;
    WriteU16LE(dest + units * WideUnitSize, 0);
  }
  if (field.CharCase == TFieldCharCase::fcLowerCase) WideTextLower(FLocale, dest, units);
  if (field.CharCase == TFieldCharCase::fcUpperCase) WideTextUpper(FLocale, dest, units);
  return units > 0;
}

void TFieldAccess::WriteFieldValue(const TFieldDescriptor& field, std::span<std::uint8_t> record, bool isNull,
                                   bool force, const std::uint8_t* value) const {
  // Such a write is dropped silently, before the bounds check, and the hook does not run.
  if (IsSystemField(field) || (field.Computed && !force)) return;
  const std::size_t valueOffset = CheckedValueOffset(field, record.size());
  std::uint8_t* dest = record.data() + valueOffset;
  bool hasValue = false;
  if (value == nullptr) {
    std::memset(dest, 0, FieldValueSize(field));
  } else if (field.DataType == dt::String) {
    hasValue = field.SubType == st::WideString ? StoreWideString(field, dest, value) : StoreString(field, dest, value);
  } else if (field.DataType == dt::Blob) {
    const std::int32_t reference = ReadI32LE(value);
    WriteI32LE(dest, reference);
    // An open BLOB buffer is null until its value is written back; only the
    // caller knows whether it holds one.
    hasValue = reference < 0 ? !isNull : reference != 0;
  } else {
    std::memcpy(dest, value, field.PhysicalSize);
    // Overwrites the first two bytes just copied, so 0xFFFF is stored as 1 and equal truths have
    // equal bytes.
    if (field.DataType == dt::Boolean && field.PhysicalSize >= 2) WriteU16LE(dest, ReadU16LE(value) != 0 ? 1 : 0);
    hasValue = true;
  }
  record[field.Offset] = hasValue ? kHasValue : kNull;
  // The hook stores its results through this same method; skipping it for computed fields keeps
  // those writes from calling it again without end.
  if (!field.Computed && FComputeFields) FComputeFields(record);
}

}  // namespace tarn

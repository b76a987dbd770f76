// Reading and writing one field's value inside a record image through the
// field's descriptor. Everything that puts a value into a record buffer
// (datasets, SQL, import, stream load, alter, defaults) goes through
// WriteFieldValue, so its rules hold for every stored value:
//
// - String: at most stored size - 1 characters are kept, up to the value's
//   terminating zero; trailing blanks are removed unless the field is
//   fixed-length (CHAR); the character case is applied under the table's
//   locale; an empty text is stored as null.
// - Wide string: UTF-16LE units, at most the declared size, up to the value's
//   first zero unit; trailing blank units removed, case changed unit by unit;
//   an empty text is stored as null. The stored text ends with a zero unit
//   when it is shorter than the declared size.
// - Boolean: any non-zero 16-bit value is stored as 1.
// - BLOB: only the 4-byte reference is written, never the version stamp after
//   it. A reference of 0 is null; a negative one (an open BLOB buffer) is null
//   as the caller says.
// - The system fields RecordID and RecordHash are never written here, and a
//   computed field only when forced.
//
// A field's slot is its null-flag byte (1 = has a value, 0 = null) at the
// descriptor's record offset followed by its stored bytes; the system fields
// have no flag. A descriptor whose slot reaches past the record (a damaged
// definition, or one a caller installed) raises 8962 before any byte is
// touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

// RecordID (-1) or RecordHash (-2): stored without a null flag.
bool IsSystemField(const TFieldDescriptor& field);

// Bytes a read copies out and a write of a value takes in: the 4 reference
// bytes of a BLOB field, the stored size of every other field. A string
// value given to a write may be shorter when it is zero-terminated (a wide
// one ended by a zero unit).
std::size_t FieldValueSize(const TFieldDescriptor& field);

// Characters of a zero-terminated text, at most limit: a stored text fills
// its field and then has no terminator. Never reads past either.
std::size_t TextLength(const std::uint8_t* text, std::size_t limit);

class TFieldAccess {
 public:
  // Recomputes the computed fields of a record after one of its other fields
  // was written; it writes their values through WriteFieldValue with Force.
  using TComputeFields = std::function<void(std::span<std::uint8_t> record)>;

  // Locale: the table's, under which stored text changes case. Where: the
  // table and database that errors name.
  TFieldAccess(TLocaleId locale, TErrorArgs where);

  // Without a hook nothing is recomputed.
  void SetComputeFields(TComputeFields hook) { FComputeFields = std::move(hook); }

  TLocaleId GetLocale() const { return FLocale; }
  const TErrorArgs& GetErrorArgs() const { return FWhere; }

  // Whether the field is null; a system field never is. When value is given
  // it receives FieldValueSize(field) bytes as stored (zeros for a null
  // field of a sound record).
  bool ReadFieldValue(const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                      std::uint8_t* value = nullptr) const;
  // The same without a copy: the value's bytes where the record holds them
  // (FieldValueSize(field) of them), null when the field is null.
  const std::uint8_t* StoredValue(const TFieldDescriptor& field, std::span<const std::uint8_t> record) const;

  // Stores value (FieldValueSize(field) bytes, see above) by the rules of
  // the header, or null when value is nullptr. isNull counts only for a
  // negative BLOB reference. Unless the field is computed, the computed
  // fields are recomputed afterwards.
  void WriteFieldValue(const TFieldDescriptor& field, std::span<std::uint8_t> record, bool isNull, bool force,
                       const std::uint8_t* value) const;

 private:
  // The field's stored bytes after its null flag; raises 8962 unless the
  // slot, and the bytes accessed in it, lie inside the record.
  std::size_t CheckedValueOffset(const TFieldDescriptor& field, std::size_t recordSize) const;
  bool StoreString(const TFieldDescriptor& field, std::uint8_t* dest, const std::uint8_t* value) const;
  bool StoreWideString(const TFieldDescriptor& field, std::uint8_t* dest, const std::uint8_t* value) const;

  TLocaleId FLocale;
  TErrorArgs FWhere;
  TComputeFields FComputeFields;
};

}  // namespace tarn

// Finding field descriptors in one field list: a table's, or a cursor's own
// copies. The list holds its fields at positions 1 .. count; besides them the
// two system fields answer to the numbers and positions -1 (RecordID) and -2
// (RecordHash) and to their names. Names compare ignoring case, and a field
// of the list shadows a system field of the same name (a result column named
// RecordID is that column).
//
// The Find operations answer nullptr (or 0) for what is not there; the Get
// operations raise 9985 naming the number, position or name.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TFieldLookup {
 public:
  // The descriptor at a 1-based position of a list of count fields; only
  // called with positions 1 .. count.
  using TFieldAt = std::function<const TFieldDescriptor*(std::int32_t position)>;

  // Where: the table and database that 9985 names.
  TFieldLookup(std::int32_t count, TFieldAt fieldAt, TErrorArgs where);
  // A list held in memory, which must outlive the lookup.
  TFieldLookup(std::span<const TFieldDescriptor> fields, TErrorArgs where);

  std::int32_t GetCount() const { return FCount; }

  const TFieldDescriptor* FindAt(std::int32_t position) const;
  const TFieldDescriptor* FindByNumber(std::int32_t number) const;
  const TFieldDescriptor* FindByName(const std::string& name) const;
  bool HasField(const std::string& name) const { return FindByName(name) != nullptr; }
  // The number of the named field: -1 for RecordID, -2 for RecordHash, 0
  // when the list has no such field.
  std::int32_t GetFieldNumber(const std::string& name) const;

  const TFieldDescriptor& GetAt(std::int32_t position) const;
  const TFieldDescriptor& GetByNumber(std::int32_t number) const;
  const TFieldDescriptor& GetByName(const std::string& name) const;
  // By number when the list's owner addresses its fields by number, else by
  // position.
  const TFieldDescriptor& Get(std::int32_t field, bool byNumber) const;

 private:
  [[noreturn]] void RaiseInvalidField(const std::string& numberOrName) const;

  std::int32_t FCount;
  TFieldAt FFieldAt;
  // The list itself, when the lookup was made over one held in memory.
  std::span<const TFieldDescriptor> FFields;
  TErrorArgs FWhere;
};

// The table field a cursor field comes from: nullptr when the cursor field
// has no origin or the table no longer has that field; 9985 when the cursor
// has no field of that name.
const TFieldDescriptor* GetOriginFieldDesc(const TFieldLookup& cursorFields, const TFieldLookup& tableFields,
                                           const std::string& name);

}  // namespace tarn

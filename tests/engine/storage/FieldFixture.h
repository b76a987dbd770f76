// Field and index descriptors for test tables: a field by number, name,
// type, declared size and record offset, with its stored size derived as the
// engine derives it; an index by name, key fields and uniqueness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn::testing {

inline TFieldDescriptor MakeField(std::int16_t number, const std::string& name, TEngineDataType type,
                                  std::uint16_t size, std::uint16_t offset, TEngineSubType subType = st::None) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = subType;
  field.Size = size;
  field.Offset = offset;
  SetFieldPhysicalSize(field);
  return field;
}

// The key field count and key length are left for the table's creation to
// compute.
inline TIndexDescriptor MakeIndex(const std::string& name, const std::vector<std::int16_t>& fields,
                                  bool unique = true) {
  TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique;
  for (std::size_t k = 0; k < fields.size(); ++k) index.KeyFields[k] = fields[k];
  return index;
}

}  // namespace tarn::testing

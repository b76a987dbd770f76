// A field descriptor for test tables: number, name, type, declared size and
// record offset, with its stored size derived as the engine derives it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"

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

}  // namespace tarn::testing

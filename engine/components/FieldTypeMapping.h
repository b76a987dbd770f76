// Between the engine's description of a field (data type and subtype codes,
// declared size or scale) and the framework's field types: both mapping
// tables, the default size of a new definition, the size check, and the
// values of a field definition taken from an engine field descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/DataSetTypes.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

// An engine type code and subtype code.
struct TEngineFieldType {
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;

  friend bool operator==(const TEngineFieldType&, const TEngineFieldType&) = default;
};

// The framework type of an engine type and subtype. Codes outside 0..23,
// and the codes that name no field type, give Unknown; the subtype refines
// strings and bytes (fixed, wide, GUID), integers (auto-increment), floats
// (currency) and BLOBs (memo, graphic).
dataset::TFieldType EngineToFieldType(TEngineDataType type, TEngineSubType subType);

// The engine type and subtype that parameters, function declarations and
// definitions of a framework type take.
TEngineFieldType FieldTypeToEngine(dataset::TFieldType type);

// The size a new field definition of the type starts with.
int DefaultFieldSize(dataset::TFieldType type);

// Raises "Invalid field size" unless the size fits the type: 1 to 512 for
// strings, GUIDs and byte arrays, 0 to 32 decimals for BCD, 0 for every
// other type (a BLOB's size is not declared).
void CheckFieldSize(dataset::TFieldType type, int size);

// The values of a field definition, as an engine field descriptor gives
// them.
struct TEngineFieldDefInfo {
  int FieldNo = 0;
  std::string Name;
  dataset::TFieldType DataType = dataset::TFieldType::Unknown;
  // The declared size of strings and byte arrays, the scale of BCD, 0 for
  // the others.
  int Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  // The BLOB compression level, 0-9.
  std::uint8_t Compression = 0;
};

TEngineFieldDefInfo GetEngineFieldDefInfo(const TFieldDescriptor& field);

}  // namespace tarn

// The description of one field: what the data file stores per field in its
// header, plus the members that only the cursor and the SQL engine fill in
// memory (computed expression, origin, position in the field list).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/DataTypes.h"

namespace tarn {

// Character case applied by the cursor to String values it stores.
enum class TFieldCharCase : std::uint8_t {
  fcNoChange = 0,
  fcLowerCase = 1,
  fcUpperCase = 2,
};

// Lengths of the descriptor's texts.
constexpr std::size_t MaxFieldNameLength = 60;
constexpr std::size_t MaxFieldDescriptionLength = 100;
constexpr std::size_t MaxFieldValueTextLength = 100;
constexpr std::size_t MaxFieldOriginLength = 100;

// Size of one descriptor in a data file header.
constexpr std::size_t FieldDescriptorSize = 768;

// Field numbers of the two system fields every table carries.
constexpr std::int16_t RecordIDFieldNumber = -1;
constexpr std::int16_t RecordHashFieldNumber = -2;

struct TFieldDescriptor {
  // Stored in the data file.
  std::int16_t FieldNumber = 0;      // 1 .. field count; -1 and -2 for the system fields
  std::string FieldName;             // at most 60 characters
  std::string Description;           // at most 100 characters
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  std::uint16_t Size = 0;            // declared size of String, Bytes and VarBytes
  std::uint8_t Scale = 0;            // declared decimals of a BCD field
  std::uint16_t PhysicalSize = 0;    // bytes of the value in the record
  std::uint8_t PhysicalScale = 0;    // copy of Scale
  std::uint16_t Offset = 0;          // offset of the null-flag byte in the record image
  bool Required = false;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  std::string MinValue;              // at most 100 characters; empty = none
  std::string MaxValue;              // at most 100 characters; empty = none
  std::string DefaultValue;          // at most 100 characters; empty = none
  std::uint8_t CompressionLevel = 0; // 0-9, BLOB fields only
  bool Computed = false;             // computed from an expression, takes no room in the record
  bool Hidden = false;               // left out of the offered field list and of RecordHash

  // Held in memory only, never interpreted when read from a file.
  const void* Expression = nullptr;  // compiled expression of a computed field (owned elsewhere)
  std::string OriginName;            // table name, '.', field name; at most 100 characters
  std::int16_t OriginFieldNumber = 0;
  std::int32_t Position = 0;         // position of the descriptor in its owner's list
  std::string OriginDatabase;        // at most 100 characters
};

}  // namespace tarn

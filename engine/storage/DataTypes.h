// The engine's data types: type and subtype codes shared by the table files,
// the expression engine, the cursor and the SQL engine.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/LocaleText.h"

namespace tarn {

using TEngineDataType = std::uint8_t;
using TEngineSubType = std::uint8_t;

namespace dt {
constexpr TEngineDataType Unknown = 0;
constexpr TEngineDataType String = 1;
constexpr TEngineDataType Date = 2;
constexpr TEngineDataType Blob = 3;
constexpr TEngineDataType Boolean = 4;
constexpr TEngineDataType SmallInt = 5;
constexpr TEngineDataType Integer = 6;
constexpr TEngineDataType Float = 7;
constexpr TEngineDataType BCD = 8;
constexpr TEngineDataType Bytes = 9;
constexpr TEngineDataType Time = 10;
constexpr TEngineDataType Timestamp = 11;
constexpr TEngineDataType Word = 12;
constexpr TEngineDataType VarBytes = 15;
constexpr TEngineDataType LargeInt = 18;
}  // namespace dt

// The types a table field can have; the other codes name none.
constexpr bool IsTableFieldType(TEngineDataType type) {
  switch (type) {
    case dt::String:
    case dt::Date:
    case dt::Blob:
    case dt::Boolean:
    case dt::SmallInt:
    case dt::Integer:
    case dt::Float:
    case dt::BCD:
    case dt::Bytes:
    case dt::Time:
    case dt::Timestamp:
    case dt::Word:
    case dt::VarBytes:
    case dt::LargeInt:
      return true;
    default:
      return false;
  }
}

namespace st {
constexpr TEngineSubType None = 0;
constexpr TEngineSubType Money = 21;
constexpr TEngineSubType Memo = 22;
constexpr TEngineSubType Graphic = 26;
constexpr TEngineSubType AutoInc = 29;
constexpr TEngineSubType FixedChar = 31;
constexpr TEngineSubType WideString = 32;
constexpr TEngineSubType Guid = 50;
constexpr TEngineSubType RecordHash = 100;
}  // namespace st

struct TFieldDescriptor;

// Sets the descriptor's stored size from its type, subtype and declared size.
// A String stored size beyond 16 bits is held at 65,535, never wrapped.
// Bytes a value of a fixed-size type occupies in a record; 0 for the types
// whose size is declared (strings, bytes) or unknown.
std::uint16_t GetFixedStoredSize(TEngineDataType type);

void SetFieldPhysicalSize(TFieldDescriptor& field);

// Sets the descriptor's stored scale from its declared scale.
void SetFieldPhysicalScale(TFieldDescriptor& field);

// Bytes of a buffer able to hold any value of the type: expression values,
// parameters and work buffers are sized with it.
std::uint32_t GetMaxValueSize(TEngineDataType type, TEngineSubType subType);

// Largest value buffer of any type.
constexpr std::uint32_t MaxValueBufferSize = 513;

// Bytes the field contributes to an index key after its null-flag byte.
std::uint32_t GetFieldKeySize(const TFieldDescriptor& field);

// Whether a default, minimum or maximum value text suits the type.
bool IsValidDefaultValue(const std::string& text, TEngineDataType type);

// Comparison rules of the engine's sorted lists; each answers -1, 0 or 1.
// Two characters by the locale's character comparison.
int CompareLocaleCharOrder(TLocaleId locale, char a, char b);
// Locale list entries by name, case-sensitive.
int CompareLocaleNames(const std::string& a, const std::string& b);
// A registered file's name (blanks trimmed) against a name, ignoring case.
int CompareRegisteredFileNames(const std::string& itemName, const std::string& name);
// A shared table's name (blanks trimmed) against a name, ignoring case.
int CompareOpenTableNames(const std::string& tableName, const std::string& name);
// A locked range's start against a position.
int CompareByteRanges(std::int64_t rangeStart, std::int64_t position);
// A buffer's number against a number.
int CompareBufferNumbers(std::uint32_t bufferNumber, std::uint32_t number);
// A 32-bit value held in a list against a 32-bit key.
int CompareIntegerItems(std::int32_t item, std::int32_t key);
// Two tables by their 1-based slot in the lock file; 0 (no slot) sorts first.
int CompareTableLockSlots(std::uint32_t slotA, std::uint32_t slotB);

}  // namespace tarn

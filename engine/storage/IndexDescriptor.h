// The definition of one index as the index file stores it (768 bytes), and
// the key length its key fields give.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/FieldDescriptor.h"

namespace tarn {

constexpr std::size_t IndexDescriptorSize = 768;
constexpr std::size_t MaxIndexKeyFields = 128;
constexpr std::size_t MaxIndexNameLength = 60;
constexpr std::uint8_t PrimaryIndexNumber = 0;
constexpr std::uint8_t MaxSecondaryIndexCount = 30;
constexpr std::uint8_t TextIndexNumber = 31;
constexpr std::size_t IndexSlotCount = 32;
// The largest key an index may have, whatever its page size.
constexpr std::uint32_t MaxIndexKeyLength = 4106;
constexpr std::uint16_t TextIndexKeyLength = 68;
constexpr const char* TextIndexName = "Sys Text";

// Key compression of leaf pages.
namespace kc {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Duplicates = 1;
constexpr std::uint8_t Trailing = 2;
constexpr std::uint8_t Full = 3;
}  // namespace kc

struct TIndexDescriptor {
  std::string Name;  // empty for the primary index
  std::uint16_t KeyLength = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  std::uint8_t Compression = kc::None;
  std::uint8_t KeyFieldCount = 0;
  std::array<std::uint8_t, MaxIndexKeyFields> FieldDescending{};
  std::array<std::int16_t, MaxIndexKeyFields> KeyFields{};  // 0 after the last
  bool NoKeyCounts = false;
  std::uint8_t RebuildMark = 0;
  std::uint8_t RemoveMark = 0;

  bool operator==(const TIndexDescriptor&) const = default;
};

void ReadIndexDescriptor(const std::uint8_t* Image, TIndexDescriptor& Index);
// Bytes 63-125 and 518-767 are written as zero.
void WriteIndexDescriptor(const TIndexDescriptor& Index, std::uint8_t* Image);
// The name's length byte as stored, which may exceed the 60 characters the
// name can hold (the read cuts it there).
std::uint8_t StoredIndexNameLength(const std::uint8_t* Image);

// The primary index on RecordID that a table gets when it defines none.
TIndexDescriptor MakeRecordIDPrimaryIndex();
// The full-text index slot of a table; KeyFields lists the indexed fields.
TIndexDescriptor MakeTextIndexDescriptor();
// True when the descriptor is that built-in primary index.
bool IsRecordIDPrimaryIndex(const TIndexDescriptor& Index);

// Finds a table field by its number (1 .. field count); null when none.
using TFieldByNumber = std::function<const TFieldDescriptor*(std::int16_t number)>;

// The result of walking an index's key-field list.
struct TIndexKeyCheck {
  bool Valid = false;       // every listed field exists and none is a BLOB; no gap in the list
  std::uint32_t KeyLength;  // Σ key size + 1 of the fields (5 for RecordID, 17 for RecordHash)
  std::uint32_t FieldCount; // fields listed before the list ends
};

// Walks the key fields as the header check does: a 0 ends the list when the
// next number is 0 too (or at position 128); a 0 followed by another number,
// a number no field has, or a BLOB field makes the list invalid.
TIndexKeyCheck CheckIndexKeyFields(const TIndexDescriptor& Index, const TFieldByNumber& FindField);

}  // namespace tarn

// The layout of one record: the system area (state, slot link, RecordID,
// RecordHash) followed by the fields at their record offsets. The same
// layout lies in a record slot of the data file and in every record buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

constexpr std::uint8_t RecordStateDeleted = 1;
constexpr std::size_t RecordStateOffset = 0;
constexpr std::size_t RecordLinkOffset = 1;
constexpr std::size_t RecordIDOffset = 5;
constexpr std::size_t RecordHashOffset = 9;
constexpr std::size_t RecordHashSize = 16;
// Start of the field area: the first field's null-flag byte.
constexpr std::size_t RecordFieldsOffset = 25;

// Read and write access to a record image of at least 25 bytes.
class TRecordImage {
 public:
  explicit TRecordImage(std::uint8_t* Data) : Bytes(Data) {}

  std::uint8_t GetRecordState() const { return Bytes[RecordStateOffset]; }
  void SetRecordState(std::uint8_t State) { Bytes[RecordStateOffset] = State; }
  // The next deleted slot of a deleted record, 0 for a record in use.
  std::int32_t GetNextFreeRecord() const;
  // Bytes 1-4: the next deleted slot, or the slot's own number in memory.
  std::int32_t GetLink() const;
  void SetLink(std::int32_t Value);
  std::int32_t GetRecordID() const;
  void SetRecordID(std::int32_t Value);
  std::array<std::uint8_t, RecordHashSize> GetRecordHash() const;
  void SetRecordHash(const std::array<std::uint8_t, RecordHashSize>& Hash);

 private:
  std::uint8_t* Bytes;
};

// The two system descriptors every data file carries besides its fields.
TFieldDescriptor MakeRecordIDField();
TFieldDescriptor MakeRecordHashField();

// Record size of a list of fields: 25 bytes of system area plus, for every
// field that is not computed, its stored size and its null-flag byte,
// rounded up to whole 8-byte blocks. Raises 9477 (record above 65,534 bytes)
// and 9498 (a 129th BLOB field) with Where.
std::uint32_t ComputeRecordSize(const std::vector<TFieldDescriptor>& Fields, const TErrorArgs& Where);

// Rounds up to a multiple of 8.
constexpr std::uint32_t RoundUpToBlock(std::uint32_t Size) { return (Size + 7u) & ~7u; }

}  // namespace tarn

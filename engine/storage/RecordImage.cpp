/*
 * Reads and writes the fixed fields of a record in place through its byte pointer, describes two
 * of them as ordinary field descriptors, and works out how large a record is for a given field
 * list. The accessors and the descriptors use the same offset constants, so both reach the same
 * bytes.
 */
#include "engine/storage/RecordImage.h"

#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataHeader.h"

namespace tarn {

// The link counts as a next free record only while the record is in the deleted state; otherwise
// the result is 0, whatever the link holds.
std::int32_t TRecordImage::GetNextFreeRecord() const {
  return GetRecordState() == RecordStateDeleted ? GetLink() : 0;
}

std::int32_t TRecordImage::GetLink() const { return ReadI32LE(Bytes + RecordLinkOffset); }
void TRecordImage::SetLink(std::int32_t Value) { WriteI32LE(Bytes + RecordLinkOffset, Value); }
std::int32_t TRecordImage::GetRecordID() const { return ReadI32LE(Bytes + RecordIDOffset); }
void TRecordImage::SetRecordID(std::int32_t Value) { WriteI32LE(Bytes + RecordIDOffset, Value); }

std::array<std::uint8_t, RecordHashSize> TRecordImage::GetRecordHash() const {
  std::array<std::uint8_t, RecordHashSize> hash{};
  std::memcpy(hash.data(), Bytes + RecordHashOffset, RecordHashSize);
  return hash;
}

void TRecordImage::SetRecordHash(const std::array<std::uint8_t, RecordHashSize>& Hash) {
  std::memcpy(Bytes + RecordHashOffset, Hash.data(), RecordHashSize);
}

TFieldDescriptor MakeRecordIDField() {
  TFieldDescriptor field;
  field.FieldNumber = RecordIDFieldNumber;
  field.FieldName = "RecordID";
  field.DataType = dt::Integer;
  field.PhysicalSize = 4;
  field.Offset = RecordIDOffset;
  return field;
}

TFieldDescriptor MakeRecordHashField() {
  TFieldDescriptor field;
  field.FieldNumber = RecordHashFieldNumber;
  field.FieldName = "RecordHash";
  field.DataType = dt::Bytes;
  field.SubType = st::RecordHash;
  field.Size = RecordHashSize;
  field.PhysicalSize = RecordHashSize;
  field.Offset = RecordHashOffset;
  return field;
}

// Each field that is not computed takes its PhysicalSize plus one byte after the fixed part. The
// sum is 64-bit so that it cannot wrap before the limit is tested.
std::uint32_t ComputeRecordSize(const std::vector<TFieldDescriptor>& Fields, const TErrorArgs& Where) {
  std::uint64_t running = RecordFieldsOffset;
  int blobFields = 0;
  for (const TFieldDescriptor& field : Fields) {
    // Blob fields are counted even when computed, although those add no bytes.
    if (field.DataType == dt::Blob) {
      if (blobFields == MaxTableBlobFieldCount) RaiseError(err::BlobFieldLimits, Where);
      ++blobFields;
    }
    if (!field.Computed) running += static_cast<std::uint64_t>(field.PhysicalSize) + 1;
  }
  // Rounds up to a multiple of 8: 41 becomes 48, and 48 stays. The limit applies to the rounded
  // size.
  running = (running + 7) & ~std::uint64_t{7};
  if (running > MaxRecordSize) RaiseError(err::MaxRecordSize, Where);
  return static_cast<std::uint32_t>(running);
}

}  // namespace tarn

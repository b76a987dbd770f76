/*
 * Finds the parts of a record buffer by offsets summed from three sizes. With a record of 100
 * bytes, 20 of calculated fields and a bookmark of 12, the info area starts at 120, the bookmark
 * at 128, and the buffer takes 140 bytes.
 */
#include "engine/components/RecordLayout.h"

#include <cstring>

#include "engine/base/LittleEndian.h"

namespace tarn {

namespace {

// Within the info area.
constexpr std::size_t kSequenceNumber = 0;
constexpr std::size_t kBookmarkFlag = 4;

}  // namespace

TRecordLayout::TRecordLayout(std::size_t recordSize, std::size_t calcFieldsSize, std::size_t bookmarkSize)
    : FRecordSize(recordSize), FCalcFieldsSize(calcFieldsSize), FBookmarkSize(bookmarkSize) {}

// The info offset stays the same, only the total size changes, so a buffer made for a smaller
// bookmark is too short for the new layout.
TRecordLayout TRecordLayout::WithBookmarkSize(std::size_t bookmarkSize) const {
  return TRecordLayout(FRecordSize, FCalcFieldsSize, bookmarkSize);
}

std::unique_ptr<std::uint8_t[]> TRecordLayout::NewBuffer() const {
  return std::make_unique<std::uint8_t[]>(GetBufferSize());
}

std::int32_t TRecordLayout::GetSequenceNumber(const std::uint8_t* buffer) const {
  return ReadI32LE(buffer + GetInfoOffset() + kSequenceNumber);
}

void TRecordLayout::SetSequenceNumber(std::uint8_t* buffer, std::int32_t number) const {
  WriteI32LE(buffer + GetInfoOffset() + kSequenceNumber, number);
}

dataset::TBookmarkFlag TRecordLayout::GetBookmarkFlag(const std::uint8_t* buffer) const {
  return static_cast<dataset::TBookmarkFlag>(buffer[GetInfoOffset() + kBookmarkFlag]);
}

void TRecordLayout::SetBookmarkFlag(std::uint8_t* buffer, dataset::TBookmarkFlag flag) const {
  buffer[GetInfoOffset() + kBookmarkFlag] = static_cast<std::uint8_t>(flag);
}

// Zeroing also resets the has-value bytes, so no calculated field keeps a value from before.
void TRecordLayout::ClearCalcFields(std::uint8_t* buffer) const {
  std::memset(CalcFieldsArea(buffer), 0, FCalcFieldsSize);
}

}  // namespace tarn

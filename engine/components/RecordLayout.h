// The record buffer of an engine dataset: one zero-filled block per record
// the framework buffers, laid out as
//
//   [record image: record size][calculated fields][info: 8][bookmark]
//
// The record image is the cursor's (its table record plus the computed
// columns of a live result). The calculated-field area holds, per
// calculated field at that field's offset, a has-value byte and the value.
// The info area holds the record's sequence number (32-bit signed) and its
// bookmark flag (one byte; three bytes reserved). The bookmark is the
// cursor's bookmark of the record under the active index.
//
// Offsets and sizes are size_t: a record of 65,528 bytes with its info area
// and bookmark passes 65,535, and 16-bit offsets would wrap into the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dataset/DataSetTypes.h"

namespace tarn {

class TRecordLayout {
 public:
  static constexpr std::size_t InfoSize = 8;

  TRecordLayout() = default;
  TRecordLayout(std::size_t recordSize, std::size_t calcFieldsSize, std::size_t bookmarkSize);

  std::size_t GetRecordSize() const { return FRecordSize; }
  std::size_t GetCalcFieldsSize() const { return FCalcFieldsSize; }
  std::size_t GetBookmarkSize() const { return FBookmarkSize; }
  std::size_t GetCalcFieldsOffset() const { return FRecordSize; }
  std::size_t GetInfoOffset() const { return FRecordSize + FCalcFieldsSize; }
  std::size_t GetBookmarkOffset() const { return GetInfoOffset() + InfoSize; }
  std::size_t GetBufferSize() const { return GetBookmarkOffset() + FBookmarkSize; }

  // The same layout under another index, whose bookmarks have another size.
  TRecordLayout WithBookmarkSize(std::size_t bookmarkSize) const;

  // A zero-filled buffer of the layout's size.
  std::unique_ptr<std::uint8_t[]> NewBuffer() const;

  // ---- The parts of one buffer of this layout ----
  std::int32_t GetSequenceNumber(const std::uint8_t* buffer) const;
  void SetSequenceNumber(std::uint8_t* buffer, std::int32_t number) const;
  dataset::TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) const;
  void SetBookmarkFlag(std::uint8_t* buffer, dataset::TBookmarkFlag flag) const;
  std::uint8_t* BookmarkData(std::uint8_t* buffer) const { return buffer + GetBookmarkOffset(); }
  const std::uint8_t* BookmarkData(const std::uint8_t* buffer) const { return buffer + GetBookmarkOffset(); }
  std::uint8_t* CalcFieldsArea(std::uint8_t* buffer) const { return buffer + GetCalcFieldsOffset(); }
  const std::uint8_t* CalcFieldsArea(const std::uint8_t* buffer) const { return buffer + GetCalcFieldsOffset(); }
  void ClearCalcFields(std::uint8_t* buffer) const;

 private:
  std::size_t FRecordSize = 0;
  std::size_t FCalcFieldsSize = 0;
  std::size_t FBookmarkSize = 0;
};

}  // namespace tarn

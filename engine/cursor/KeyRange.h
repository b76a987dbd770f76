// The range a cursor keeps over its active index: the two bounding keys and
// how a bound given over only some key fields is padded out. A bound's
// missing bytes get the lowest values for a start and the highest for an
// end (exchanged for a descending field), so that every key beginning with
// the given fields lies inside; a missing bound is open, padded from its
// first byte. An index that is not unique always pads its RecordID suffix:
// the range is over field values.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cursor/IndexKey.h"

namespace tarn {

class TKeyRange {
 public:
  // One key field: its bytes with the null flag, and whether it sorts
  // descending.
  struct TField {
    std::uint32_t Size = 0;
    bool Descending = false;
  };

  // The layout of the active index's keys; clears the range.
  void SetLayout(std::vector<TField> fields, std::uint16_t keyLength, bool unique);

  // Sets both bounds. A key is a full key image (key length bytes) or
  // nullptr for an open bound; fieldCount 1 .. fields - 1 keeps only the
  // leading fields, 0 (or all) keeps every field.
  void Set(const std::uint8_t* startKey, std::uint32_t startFieldCount, const std::uint8_t* endKey,
           std::uint32_t endFieldCount);
  void Clear();

  bool IsActive() const { return FActive; }
  // Zeros while no range is set.
  const std::uint8_t* StartKey() const { return FStart.data(); }
  const std::uint8_t* EndKey() const { return FEnd.data(); }

  // The bytes of the first fieldCount key fields.
  std::uint32_t FieldsLength(std::uint32_t fieldCount) const;
  // Fills key from byte from to the key length with the lowest (highest)
  // values.
  void Pad(std::uint8_t* key, std::uint32_t from, bool high) const;

 private:
  void MakeBound(const std::uint8_t* source, std::uint32_t fieldCount, bool high, TKeyBuffer& key) const;

  std::vector<TField> FFields;
  std::uint16_t FKeyLength = 0;
  bool FUnique = true;
  bool FActive = false;
  // Bytes of either bound that may be non-zero; the rest of both buffers
  // is zero. Clearing touches only these: a range is cleared at every
  // change of the active index, and a key buffer is several kilobytes.
  std::uint32_t FWritten = 0;
  TKeyBuffer FStart{};
  TKeyBuffer FEnd{};
};

}  // namespace tarn

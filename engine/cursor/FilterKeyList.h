// The keys of a small filtered record set, sorted in index order, so that a
// cursor over a sparse filter result moves from key to key instead of
// walking every entry of the index and skipping the hidden ones. A list
// belongs to one index: it is valid only while that index is active.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cursor/IndexKey.h"

namespace tarn {

class TFilterKeyList {
 public:
  void Clear();
  bool IsEmpty() const { return FEntries.empty(); }
  std::size_t Size() const { return FEntries.size(); }
  // The index the keys belong to; meaningless while empty.
  std::uint8_t GetIndexNumber() const { return FIndexNumber; }

  // Empties the list for keys of index (keyLength bytes each), with room
  // for count entries.
  void Start(std::uint8_t index, std::uint16_t keyLength, std::size_t count);
  // Adds an entry at the end; Sort puts the list in order afterwards.
  void Append(const std::uint8_t* key, std::int32_t recordNumber);
  void Sort(const TIndexKeyComparer& keys);
  // Adds an entry at its sorted place.
  void Insert(const std::uint8_t* key, std::int32_t recordNumber, const TIndexKeyComparer& keys);
  // Takes out the entry of a record; false when it has none.
  bool Remove(std::int32_t recordNumber);

  // REQUIRES: position < Size().
  const std::uint8_t* KeyAt(std::size_t position) const { return FEntries[position].Key.data(); }
  std::int32_t RecordAt(std::size_t position) const { return FEntries[position].RecordNumber; }
  // The position of the first entry not below key (Size() when none).
  std::size_t LowerBound(const std::uint8_t* key, const TIndexKeyComparer& keys) const;

 private:
  struct TEntry {
    std::vector<std::uint8_t> Key;
    std::int32_t RecordNumber = 0;
  };

  std::vector<TEntry> FEntries;
  std::uint8_t FIndexNumber = 0;
  std::uint16_t FKeyLength = 0;
};

}  // namespace tarn

/*
 * Holds copies of index keys with their record numbers in one vector ordered by key. Filling takes
 * Start, an Append per record and then one Sort; Insert and LowerBound search by halves, so they
 * need that order and the same comparer.
 */
#include "engine/cursor/FilterKeyList.h"

#include <algorithm>

namespace tarn {

void TFilterKeyList::Clear() {
  FEntries.clear();
  // Clearing alone would keep the capacity of a large earlier list.
  FEntries.shrink_to_fit();
}

void TFilterKeyList::Start(std::uint8_t index, std::uint16_t keyLength, std::size_t count) {
  Clear();
  FIndexNumber = index;
  FKeyLength = keyLength;
  FEntries.reserve(count);
}

void TFilterKeyList::Append(const std::uint8_t* key, std::int32_t recordNumber) {
  // The caller's buffer must hold at least FKeyLength bytes, as set by Start.
  FEntries.push_back({std::vector<std::uint8_t>(key, key + FKeyLength), recordNumber});
}

void TFilterKeyList::Sort(const TIndexKeyComparer& keys) {
  std::sort(FEntries.begin(), FEntries.end(), [&keys](const TEntry& a, const TEntry& b) {
    return keys.Compare(a.Key.data(), b.Key.data()) < 0;
  });
}

std::size_t TFilterKeyList::LowerBound(const std::uint8_t* key, const TIndexKeyComparer& keys) const {
  const auto found = std::lower_bound(
      FEntries.begin(), FEntries.end(), key,
      [&keys](const TEntry& entry, const std::uint8_t* k) { return keys.Compare(entry.Key.data(), k) < 0; });
  return static_cast<std::size_t>(found - FEntries.begin());
}

void TFilterKeyList::Insert(const std::uint8_t* key, std::int32_t recordNumber, const TIndexKeyComparer& keys) {
  // A new key goes before its equals: 20 put into 10, 20, 30 lands at position 1.
  const std::size_t position = LowerBound(key, keys);
  FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(position),
                  {std::vector<std::uint8_t>(key, key + FKeyLength), recordNumber});
}

bool TFilterKeyList::Remove(std::int32_t recordNumber) {
  // The order is by key, so finding a record number takes a linear search.
  const auto found = std::find_if(FEntries.begin(), FEntries.end(),
                                  [recordNumber](const TEntry& entry) { return entry.RecordNumber == recordNumber; });
  if (found == FEntries.end()) return false;
  FEntries.erase(found);
  return true;
}

}  // namespace tarn

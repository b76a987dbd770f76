// The records a join probe found per key: an open-addressed table over one
// flat store of entries, each its key's hash, length and record count, the
// key's bytes and the records, side by side. A lookup that finds its key
// reads the slot and then one place in the store, which matters when a
// join looks up many thousands of keys in no order and each read misses
// the processor's cache; a new key costs no allocation of its own. The
// keys are compared byte for byte; what they hold is the probe's affair
// (JoinProbe.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class TProbeMemo {
 public:
  // The records remembered for Key; Found is false when there are none.
  // The span holds until the next Add or Clear.
  std::span<const std::int32_t> Find(std::string_view key, bool& found) const;
  // Remembers Records for Key, which Find did not find; the span is that of
  // the records as remembered, and holds as Find's does. Raises
  // std::length_error when the store would pass 16 GB.
  std::span<const std::int32_t> Add(std::string_view key, std::span<const std::int32_t> records);
  void Clear();
  // The keys and the record numbers remembered.
  std::size_t KeyCount() const { return FKeyCount; }
  std::size_t RecordCount() const { return FRecordCount; }
  // The heap bytes the memo holds, room kept for more included.
  std::size_t HeldBytes() const {
    return FStore.capacity() * sizeof(std::int32_t) + FSlots.capacity() * sizeof(std::uint64_t);
  }

 private:
  // An entry's words in the store: the hash (two words), the key's length
  // and the record count, the key's bytes padded to a word, the records.
  static constexpr std::size_t kHeadWords = 4;
  static std::uint64_t HashOf(std::string_view key);
  std::uint64_t EntryHash(std::size_t at) const;
  // The slot of Key: its entry's, or the empty one where it would go.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  std::span<const std::int32_t> RecordsAt(std::size_t at) const;
  void Grow();

  std::vector<std::int32_t> FStore;
  // Per slot: 0 when empty, else the upper half of the entry's hash and
  // its place in the store + 1; a power of two long.
  std::vector<std::uint64_t> FSlots;
  std::size_t FKeyCount = 0;
  std::size_t FRecordCount = 0;
};

}  // namespace tarn

// The records a join probe found per key: an open-addressed table whose
// keys and record lists live in two flat stores, so that a lookup hashes
// the key's bytes where they are and a new key costs no allocation of its
// own. The keys are compared byte for byte; what they hold is the probe's
// affair (JoinProbe.h). A slot holds a part of its key's hash beside the
// entry's number, so that a search passes the slots of other keys without
// reading their entries: the memo of a large target is far larger than the
// processor's caches, and each entry read would wait on memory.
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
  // the records as remembered, and holds as Find's does.
  std::span<const std::int32_t> Add(std::string_view key, std::span<const std::int32_t> records);
  void Clear();
  // The keys and the record numbers remembered.
  std::size_t KeyCount() const { return FEntries.size(); }
  std::size_t RecordCount() const { return FRecords.size(); }
  // The heap bytes the memo holds, room kept for more included.
  std::size_t HeldBytes() const {
    return FKeys.capacity() + FRecords.capacity() * sizeof(std::int32_t) + FEntries.capacity() * sizeof(TEntry) +
           FSlots.capacity() * sizeof(std::uint64_t);
  }

 private:
  // Offsets and counts in 32 bits: the memo is bounded far below that
  // (JoinProbe.h), and a record number is 32 bits itself.
  struct TEntry {
    std::uint32_t KeyOffset;
    std::uint32_t KeyLength;
    std::uint32_t First;
    std::uint32_t Count;
  };
  // The low 32 bits of a key's hash: its first slot (masked) and its tag.
  static std::uint32_t HashOf(std::string_view key);
  // The slot of Key: its entry's, or the empty one where it would go.
  std::size_t SlotOf(std::string_view key, std::uint32_t hash) const;
  void Grow();

  std::string FKeys;
  std::vector<std::int32_t> FRecords;
  std::vector<TEntry> FEntries;
  // Per slot, the key's hash in the high 32 bits and its entry index + 1 in
  // the low ones; 0 for an empty slot. A power of two long.
  std::vector<std::uint64_t> FSlots;
};

}  // namespace tarn

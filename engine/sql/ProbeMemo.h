// The records a join probe found per key: an open-addressed table whose
// keys and record lists live in two flat stores, so that a lookup hashes
// the key's bytes where they are and a new key costs no allocation of its
// own. The keys are compared byte for byte; what they hold is the probe's
// affair (JoinProbe.h).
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
  // std::length_error when the keys' bytes or the records would pass 4 GB.
  std::span<const std::int32_t> Add(std::string_view key, std::span<const std::int32_t> records);
  void Clear();
  // The keys and the record numbers remembered.
  std::size_t KeyCount() const { return FEntries.size(); }
  std::size_t RecordCount() const { return FRecords.size(); }
  // The heap bytes the memo holds, room kept for more included.
  std::size_t HeldBytes() const {
    return FKeys.capacity() + FRecords.capacity() * sizeof(std::int32_t) + FEntries.capacity() * sizeof(TEntry) +
           FSlots.capacity() * sizeof(std::uint32_t);
  }

 private:
  // Four-byte places and lengths: an entry of 24 bytes, so that more of
  // them stay in the processor's cache while a join looks its keys up in
  // no order. A memo holds far less than 4 GB (Add refuses more).
  struct TEntry {
    std::uint64_t Hash;
    std::uint32_t KeyOffset;
    std::uint32_t KeyLength;
    std::uint32_t First;
    std::uint32_t Count;
  };
  static std::uint64_t HashOf(std::string_view key);
  // The slot of Key: its entry's, or the empty one where it would go.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Grow();

  std::string FKeys;
  std::vector<std::int32_t> FRecords;
  std::vector<TEntry> FEntries;
  // Entry index + 1 per slot, 0 for an empty one; a power of two long.
  std::vector<std::uint32_t> FSlots;
};

}  // namespace tarn

// The keys of one index a table's filling holds back: the rows of a canned
// result come in the order its sources give them, not in its sort order,
// and each key put in as its row comes searches pages spread over the
// whole tree and shifts half a page. Held back and put in at the end in
// key order, every key goes in at the tree's right edge, one comparison a
// page. The tree then is the one the same keys put in in that order give.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarn {

class TIndexKeyComparer;

class TDeferredIndexKeys {
 public:
  explicit TDeferredIndexKeys(std::uint32_t keyLength) : FKeyLength(keyLength) {}

  // Holds key (its key length of bytes) of record; keys is the index's
  // comparer.
  void Add(std::span<const std::uint8_t> key, std::int32_t record, const TIndexKeyComparer& keys);
  // Gives back the key held last (its record's append failed).
  void DropLast();
  std::size_t Count() const { return FRecords.size(); }
  // Hands every key held to insert in key order (keys that compare equal
  // in the order they came) and holds none afterwards, also when insert
  // raises.
  void TakeInOrder(const TIndexKeyComparer& keys,
                   const std::function<void(const std::uint8_t* key, std::int32_t record)>& insert);

 private:
  const std::uint8_t* KeyAt(std::size_t i) const { return FKeys.data() + i * FKeyLength; }

  std::uint32_t FKeyLength;
  std::vector<std::uint8_t> FKeys;
  std::vector<std::int32_t> FRecords;
  // Whether every key came after the one before it: then no sort is needed.
  bool FInOrder = true;
};

}  // namespace tarn

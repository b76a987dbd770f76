/*
 * Collects fixed-length index keys with their record numbers and later hands them out sorted. Keys
 * lie end to end in one byte store, and entry i of the record list belongs to the i-th key, so
 * both grow and shrink together. Adding also tracks whether the keys arrived sorted, which decides
 * whether the final hand-over sorts at all.
 */
#include "engine/cursor/DeferredIndexKeys.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/cursor/IndexKey.h"

namespace tarn {

void TDeferredIndexKeys::Add(std::span<const std::uint8_t> key, std::int32_t record, const TIndexKeyComparer& keys) {
  if (key.size() < FKeyLength) throw std::length_error("deferred key shorter than its index's keys");
  // Equal neighbours still count as in order. The check must come before the insert, while the
  // last held key is still the previous one.
  if (FInOrder && !FRecords.empty() && keys.Compare(KeyAt(FRecords.size() - 1), key.data()) > 0) FInOrder = false;
  FKeys.insert(FKeys.end(), key.begin(), key.begin() + FKeyLength);
  FRecords.push_back(record);
}

void TDeferredIndexKeys::DropLast() {
  if (FRecords.empty()) return;
  // FInOrder stays as it is: a shorter run of ordered keys is still ordered, and a stale false
  // only costs a sort.
  FRecords.pop_back();
  FKeys.resize(FRecords.size() * FKeyLength);
}

void TDeferredIndexKeys::TakeInOrder(const TIndexKeyComparer& keys,
                                     const std::function<void(const std::uint8_t*, std::int32_t)>& insert) {
  // The members are emptied before the first insert, so a raise there leaves nothing held and the
  // object ready for new keys.
  std::vector<std::uint8_t> held = std::move(FKeys);
  std::vector<std::int32_t> records = std::move(FRecords);
  const bool inOrder = std::exchange(FInOrder, true);
  FKeys.clear();
  FRecords.clear();
  const auto at = [&](std::uint32_t i) { return held.data() + static_cast<std::size_t>(i) * FKeyLength; };
  std::vector<std::uint32_t> order(records.size());
  std::iota(order.begin(), order.end(), 0u);
  if (!inOrder && keys.OrdersAsBytes()) {
    // The first eight bytes as one number, read where they lie in order:
    // most comparisons end there, without reading the keys spread over the
    // store. Equal keys keep the order they came in.
    struct TSortKey {
      std::uint64_t Prefix;
      std::uint32_t Index;
    };
    const std::uint32_t prefixBytes = std::min<std::uint32_t>(FKeyLength, 8);
    std::vector<TSortKey> sorted(records.size());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) {
      std::uint64_t prefix = 0;
      // The first byte lands in the highest bits, so comparing numbers matches comparing bytes:
      // key 01 02 becomes 0x0102000000000000.
      for (std::uint32_t b = 0; b < prefixBytes; ++b) prefix |= static_cast<std::uint64_t>(at(i)[b]) << (56 - 8 * b);
      sorted[i] = {prefix, i};
    }
    std::sort(sorted.begin(), sorted.end(), [&](const TSortKey& a, const TSortKey& b) {
      if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
      const int rest = FKeyLength > prefixBytes
                           ? std::memcmp(at(a.Index) + prefixBytes, at(b.Index) + prefixBytes, FKeyLength - prefixBytes)
                           : 0;
      // std::sort is not stable; the arrival index settles ties.
      return rest != 0 ? rest < 0 : a.Index < b.Index;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) order[i] = sorted[i].Index;
  } else if (!inOrder) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys.Compare(at(a), at(b)) < 0; });
  }
  for (const std::uint32_t i : order) insert(at(i), records[i]);
}

}  // namespace tarn

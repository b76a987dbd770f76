#include "engine/cursor/DeferredIndexKeys.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/cursor/IndexKey.h"

namespace tarn {

void TDeferredIndexKeys::Add(std::span<const std::uint8_t> key, std::int32_t record, const TIndexKeyComparer& keys) {
  if (key.size() < FKeyLength) throw std::length_error("deferred key shorter than its index's keys");
  if (FInOrder && !FRecords.empty() && keys.Compare(KeyAt(FRecords.size() - 1), key.data()) > 0) FInOrder = false;
  FKeys.insert(FKeys.end(), key.begin(), key.begin() + FKeyLength);
  FRecords.push_back(record);
}

void TDeferredIndexKeys::DropLast() {
  if (FRecords.empty()) return;
  FRecords.pop_back();
  FKeys.resize(FRecords.size() * FKeyLength);
}

void TDeferredIndexKeys::TakeInOrder(const TIndexKeyComparer& keys,
                                     const std::function<void(const std::uint8_t*, std::int32_t)>& insert) {
  std::vector<std::uint8_t> held = std::move(FKeys);
  std::vector<std::int32_t> records = std::move(FRecords);
  const bool inOrder = std::exchange(FInOrder, true);
  FKeys.clear();
  FRecords.clear();
  std::vector<std::uint32_t> order(records.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto at = [&](std::uint32_t i) { return held.data() + static_cast<std::size_t>(i) * FKeyLength; };
  if (!inOrder) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys.Compare(at(a), at(b)) < 0; });
  }
  for (const std::uint32_t i : order) insert(at(i), records[i]);
}

}  // namespace tarn

/*
 * Keeps one flag per record number and a count of those set, which Defer raises and Complete
 * lowers together.
 */
#include "engine/storage/DeferredDigests.h"

#include <algorithm>

#include "engine/storage/RecordImage.h"

namespace tarn {

void TDeferredDigests::Defer(std::uint32_t number) {
  // At least doubles, so appending in order seldom reallocates.
  if (number >= FPending.size()) FPending.resize(std::max<std::size_t>(number + 1, FPending.size() * 2));
  if (FPending[number]) return;
  FPending[number] = true;
  ++FCount;
}

bool TDeferredDigests::Complete(std::uint32_t number, std::span<std::uint8_t> record) {
  if (number >= FPending.size() || !FPending[number]) return false;
  // The mark goes before the record is examined, so a short or deleted one also stops being
  // pending, though the answer is false.
  FPending[number] = false;
  --FCount;
  if (record.size() <= RecordHashOffset || record[RecordStateOffset] == RecordStateDeleted) return false;
  FDigester->Stamp(record);
  return true;
}

std::vector<std::uint32_t> TDeferredDigests::PendingNumbers() const {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(FCount);
  for (std::uint32_t number = 0; number < FPending.size(); ++number) {
    if (FPending[number]) numbers.push_back(number);
  }
  return numbers;
}

void TDeferredDigests::Clear() {
  FPending.clear();
  FCount = 0;
  FDigester.reset();
}

}  // namespace tarn

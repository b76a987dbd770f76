/*
 * Sizes one read-ahead pass by probing the scan's bitmap bit by bit.
 */
#include "engine/cursor/ScanReadAhead.h"

#include <algorithm>

namespace tarn {

std::int32_t TScanReadAhead::Count(std::int32_t maximum, bool forwards) const {
  if (!forwards || FRecords == nullptr) return 1;
  const auto limit = static_cast<std::int32_t>(std::clamp<std::int64_t>(FBeforeRelease, 1, std::max(maximum, 1)));
  // The current record counts without its own bit being tested.
  std::int32_t count = 1;
  while (count < limit && FRecords->TestBit(FNumber + count)) ++count;
  return count;
}

}  // namespace tarn

#include "engine/cursor/BlobBufferList.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarn {

std::int32_t TBlobBufferList::Add(std::unique_ptr<TBlobBuffer> buffer) {
  // Handles count up so that a stale one, left in some record buffer after
  // its value was freed, names no newer value; past the largest they start
  // at 1 again, skipping those still open (at most MaxOpen).
  do {
    FLastHandle = FLastHandle == std::numeric_limits<std::int32_t>::max() ? 1 : FLastHandle + 1;
  } while (Find(FLastHandle) != nullptr);
  FEntries.push_back({FLastHandle, std::move(buffer)});
  return FLastHandle;
}

TBlobBuffer* TBlobBufferList::Find(std::int32_t handle) const {
  const auto found =
      std::find_if(FEntries.begin(), FEntries.end(), [handle](const TEntry& entry) { return entry.Handle == handle; });
  return found == FEntries.end() ? nullptr : found->Buffer.get();
}

void TBlobBufferList::Remove(std::int32_t handle) {
  std::erase_if(FEntries, [handle](const TEntry& entry) { return entry.Handle == handle; });
}

void TBlobBufferList::RemoveIf(const std::function<bool(const TBlobBuffer&)>& predicate) {
  std::erase_if(FEntries, [&predicate](const TEntry& entry) { return predicate(*entry.Buffer); });
}

}  // namespace tarn

/*
 * Holds page copies in a map by index and page number, within a byte budget, and empties it whole
 * when Check meets another stamp. Check must run before Find, whose pointer lasts until the copies
 * are dropped.
 */
#include "engine/cursor/KeptIndexPages.h"

namespace tarn {

void TKeptIndexPages::Check(const TStamp& stamp) {
  if (stamp == FStamp) return;
  Clear();
  FStamp = stamp;
}

void TKeptIndexPages::Clear() {
  FPages.clear();
  FBytes = 0;
}

const TIndexPageData* TKeptIndexPages::Find(std::uint8_t index, std::int32_t number) const {
  const auto found = FPages.find(KeyOf(index, number));
  return found != FPages.end() ? found->second.get() : nullptr;
}

void TKeptIndexPages::Keep(std::uint8_t index, std::int32_t number, const TIndexPageData& page) {
  // Tested before copying, so a full store costs no allocation.
  if (FBytes + page.GetDataLength() + sizeof(TIndexPageData) > kMaxKeptBytes) return;
  auto copy = std::make_unique<TIndexPageData>();
  copy->Assign(page);
  // The copy is never written: it does not count as changed.
  copy->SetDirty(false);
  const std::size_t bytes = copy->HeldBytes() + sizeof(TIndexPageData);
  FPages.emplace(KeyOf(index, number), std::move(copy));
  FBytes += bytes;
}

}  // namespace tarn

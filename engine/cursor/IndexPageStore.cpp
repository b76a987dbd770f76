/*
 * Moves a page pin between handles so that it goes back to its store once. Bind fills a handle,
 * and Release empties it before calling UnpinPage, so a second Release finds nothing to do.
 */
#include "engine/cursor/IndexPageStore.h"

namespace tarn {

TPinnedIndexPage& TPinnedIndexPage::operator=(TPinnedIndexPage&& other) noexcept {
  if (this != &other) {
    // Without this, overwriting the fields would lose the pin already held.
    Release();
    FStore = std::exchange(other.FStore, nullptr);
    FNumber = std::exchange(other.FNumber, 0);
    FPage = std::exchange(other.FPage, nullptr);
    FToken = std::exchange(other.FToken, nullptr);
  }
  return *this;
}

void TPinnedIndexPage::Release() {
  if (FPage == nullptr) return;
  TIndexPageStore* store = std::exchange(FStore, nullptr);
  const std::int32_t number = std::exchange(FNumber, 0);
  FPage = nullptr;
  store->UnpinPage(number, std::exchange(FToken, nullptr));
}

void TIndexPageStore::Bind(TPinnedIndexPage& handle, std::int32_t number, TIndexPageData& page, void* token) {
  handle.Release();
  handle.FStore = this;
  handle.FNumber = number;
  handle.FPage = &page;
  handle.FToken = token;
}

}  // namespace tarn

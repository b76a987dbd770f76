/*
 * Serves pages out of the index file's page cache and remembers each pin in FPins. PinPage and
 * NewPage add an entry, ReleasePage removes one, and the destructor empties the list. FreePage
 * needs a page that is in the list and leaves its entry there, so a release still has to follow.
 */
#include "engine/cursor/TextParamsFileStore.h"

#include <algorithm>

namespace tarn {

TTextParamsFileStore::~TTextParamsFileStore() {
  // The parameters release every page they pin; anything left is given
  // back so that the cache never keeps a page pinned for good.
  while (!FPins.empty()) ReleasePage(FPins.back().first);
}

std::uint32_t TTextParamsFileStore::GetUsableSize() const {
  const std::int32_t size = FFile.GetPageSize();
  return size > static_cast<std::int32_t>(PageHeaderSize) ? static_cast<std::uint32_t>(size) - PageHeaderSize : 0;
}

std::uint32_t TTextParamsFileStore::GetPageCount() const {
  // Page numbers start at 1, so a next number of 5 means four pages, 1 to 4; with 0 or 1 there are
  // none.
  const std::int32_t next = FFile.GetHeader().NextPageNumber;
  return next > 1 ? static_cast<std::uint32_t>(next - 1) : 0;
}

bool TTextParamsFileStore::PinPage(std::int32_t number, TIndexPageData*& page) {
  FFile.CheckPageNumber(number);
  if (number < 1) RaiseError(err::IndexBuffersCorrupt, ErrorArgs());
  TBuffer* buffer = nullptr;
  if (!FFile.GetBuffer(FCursor, TextIndexNumber, static_cast<std::uint32_t>(number), false, 0, buffer)) {
    return false;
  }
  auto* cached = static_cast<TPage*>(buffer);
  FPins.emplace_back(number, cached);
  page = &cached->Contents();
  return true;
}

bool TTextParamsFileStore::NewPage(std::int32_t& number, TIndexPageData*& page) {
  TPage* cached = nullptr;
  if (!FFile.AllocPage(FCursor, TextIndexNumber, cached)) return false;
  number = static_cast<std::int32_t>(cached->Number);
  FPins.emplace_back(number, cached);
  page = &cached->Contents();
  return true;
}

void TTextParamsFileStore::ReleasePage(std::int32_t number) noexcept {
  // Searching from the newest pin makes a page pinned twice lose its latest pin first; a number
  // that is not pinned is ignored.
  const auto it = std::find_if(FPins.rbegin(), FPins.rend(), [number](const auto& pin) { return pin.first == number; });
  if (it == FPins.rend()) return;
  FFile.ReleaseBuffer(it->second);
  // The base of a reverse iterator lies one element further on, so stepping once before base()
  // names the pin just found.
  FPins.erase(std::next(it).base());
}

void TTextParamsFileStore::FreePage(std::int32_t number) {
  TPage* page = Pinned(number);
  if (page == nullptr) RaiseError(err::IndexBuffersCorrupt, ErrorArgs());
  FFile.FreePage(*page);
}

TPage* TTextParamsFileStore::Pinned(std::int32_t number) const {
  for (const auto& pin : FPins) {
    if (pin.first == number) return pin.second;
  }
  return nullptr;
}

}  // namespace tarn

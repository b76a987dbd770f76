#include "engine/cursor/IndexFilePageStore.h"

namespace tarn {

namespace {

bool SameParams(const TPageKeyParams& a, const TPageKeyParams& b) {
  return a.KeyLength == b.KeyLength && a.Unique == b.Unique && a.NoKeyCounts == b.NoKeyCounts &&
         a.Compression == b.Compression;
}

}  // namespace

TIndexFilePageStore::TIndexFilePageStore(TIndexFile& file, std::uint8_t indexNumber, TCacheCursor* cursor)
    : FFile(file), FIndexNumber(indexNumber), FCursor(cursor) {
  const TIndexDescriptor& index = FFile.GetIndexDef(FIndexNumber);
  FParams = {index.KeyLength, index.Unique, index.NoKeyCounts, index.Compression};
}

std::uint32_t TIndexFilePageStore::GetPageSize() const { return static_cast<std::uint32_t>(FFile.GetPageSize()); }

bool TIndexFilePageStore::PinPage(std::int32_t number, TPinnedIndexPage& page) {
  FFile.CheckPageNumber(number);
  TBuffer* buffer = nullptr;
  if (!FFile.GetBuffer(FCursor, FIndexNumber, static_cast<std::uint32_t>(number), false, 0, buffer)) return false;
  auto* cached = static_cast<TPage*>(buffer);
  const TIndexPageData& data = cached->Contents();
  // A page cached for another index has another key layout: reading it
  // with this one would misread every entry.
  if ((!data.IsBranch() && !data.IsLeaf()) || !SameParams(data.GetParams(), FParams)) {
    FFile.ReleaseBuffer(buffer);
    RaiseCorrupt();
  }
  Bind(page, number, cached->Contents(), buffer);
  return true;
}

void TIndexFilePageStore::NewPage(TPinnedIndexPage& page) {
  const bool fromChain = FFile.GetHeader().FreePageHead != 0;
  const std::int32_t number = FFile.GetFreePageNumber();
  if (fromChain) FFile.CheckPageNumber(number);
  TBuffer* buffer = nullptr;
  if (!FFile.GetBuffer(FCursor, FIndexNumber, static_cast<std::uint32_t>(number), false, 0, buffer)) RaiseCorrupt();
  auto* cached = static_cast<TPage*>(buffer);
  // A free page has no keys: a chain head that has some is a live page a
  // damaged link points to, and taking it would overwrite its entries.
  if (fromChain && cached->Contents().GetKeyCount() != 0) {
    FFile.ReleaseBuffer(buffer);
    RaiseCorrupt();
  }
  FFile.SetFreePageNumber(fromChain ? cached->Contents().GetNextPage() : 0);
  cached->Clear(FIndexNumber);
  cached->Dirty = true;
  Bind(page, number, cached->Contents(), buffer);
}

void TIndexFilePageStore::FreePage(TPinnedIndexPage& page) {
  TIndexPageData& data = *page;
  data.SetNextPage(FFile.GetHeader().FreePageHead);
  data.SetKeyCount(0);
  data.SetDirty(true);
  FFile.SetFreePageNumber(page.Number());
  page.Release();
}

void TIndexFilePageStore::UnpinPage(std::int32_t, void* token) noexcept {
  FFile.ReleaseBuffer(static_cast<TBuffer*>(token));
}

}  // namespace tarn

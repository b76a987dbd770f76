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
  if (FKept != nullptr) {
    if (const TIndexPageData* kept = FKept->Find(FIndexNumber, number)) {
      // Only searches pin pages while copies are kept: nothing writes it.
      Bind(page, number, const_cast<TIndexPageData&>(*kept), nullptr);
      return true;
    }
  }
  TBuffer* buffer = nullptr;
  if (!FFile.GetBuffer(FCursor, FIndexNumber, static_cast<std::uint32_t>(number), false, 0, buffer)) {
    // The table changed underneath: the search starts again, and no copy of
    // the pages as they were may serve it.
    if (FKept != nullptr) FKept->Clear();
    return false;
  }
  auto* cached = static_cast<TPage*>(buffer);
  const TIndexPageData& data = cached->Contents();
  // A page cached for another index has another key layout: reading it
  // with this one would misread every entry.
  if ((!data.IsBranch() && !data.IsLeaf()) || !SameParams(data.GetParams(), FParams)) {
    FFile.ReleaseBuffer(buffer);
    RaiseCorrupt();
  }
  if (FKept != nullptr) FKept->Keep(FIndexNumber, number, data);
  Bind(page, number, cached->Contents(), buffer);
  return true;
}

void TIndexFilePageStore::NewPage(TPinnedIndexPage& page) {
  TPage* cached = nullptr;
  // The B-tree changes pages only under the table's write lock, where no
  // other process can have changed the file: a restart here is damage.
  if (!FFile.AllocPage(FCursor, FIndexNumber, cached)) RaiseCorrupt();
  Bind(page, static_cast<std::int32_t>(cached->Number), cached->Contents(), cached);
}

// The page joins the free chain at the next flush, once nothing on disk
// points at it any more.
void TIndexFilePageStore::FreePage(TPinnedIndexPage& page) {
  FFile.FreePage(*static_cast<TPage*>(static_cast<TBuffer*>(TokenOf(page))));
  page.Release();
}

void TIndexFilePageStore::ReturnNewPage(TPinnedIndexPage& page) {
  auto* cached = static_cast<TPage*>(static_cast<TBuffer*>(TokenOf(page)));
  page.Release();
  FFile.ReturnUnusedPage(*cached);
}

void TIndexFilePageStore::UnpinPage(std::int32_t, void* token) noexcept {
  // A kept copy (no token) holds no pin of the file's cache.
  if (token != nullptr) FFile.ReleaseBuffer(static_cast<TBuffer*>(token));
}

}  // namespace tarn

// The pages of one index as the B-tree sees them: pinned one at a time
// from wherever they are kept (the index file's page cache, or plain memory
// in tests), taken new and given back. The B-tree code knows nothing else
// of the file.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/storage/IndexPage.h"

namespace tarn {

class TIndexPageStore;

// Levels a descent may take before the tree counts as damaged.
constexpr int MaxBTreeDepth = 64;

// One pinned page; the pin goes with the handle, which must not outlive
// its store.
class TPinnedIndexPage {
 public:
  TPinnedIndexPage() = default;
  ~TPinnedIndexPage() { Release(); }
  TPinnedIndexPage(TPinnedIndexPage&& other) noexcept { *this = std::move(other); }
  TPinnedIndexPage& operator=(TPinnedIndexPage&& other) noexcept;
  TPinnedIndexPage(const TPinnedIndexPage&) = delete;
  TPinnedIndexPage& operator=(const TPinnedIndexPage&) = delete;

  bool IsPinned() const { return FPage != nullptr; }
  std::int32_t Number() const { return FNumber; }
  TIndexPageData& operator*() const { return *FPage; }
  TIndexPageData* operator->() const { return FPage; }

  // Unpins now (nothing when not pinned).
  void Release();

 private:
  friend class TIndexPageStore;
  TIndexPageStore* FStore = nullptr;
  std::int32_t FNumber = 0;
  TIndexPageData* FPage = nullptr;
  void* FToken = nullptr;
};

class TIndexPageStore {
 public:
  virtual ~TIndexPageStore() = default;

  virtual std::uint32_t GetPageSize() const = 0;
  // Key length, uniqueness, counts and compression of the index's pages.
  virtual const TPageKeyParams& GetKeyParams() const = 0;

  // The index's root page; 0 for an empty index.
  virtual std::int32_t GetRootPage() const = 0;
  virtual void SetRootPage(std::int32_t number) = 0;

  // Pins page number of the index into page. False, with nothing pinned,
  // when the table changed underneath and the caller must start again. A
  // number that names no page of the file, or a page that is not a B-tree
  // page of this index (a parameters page, another key length), raises
  // 8965.
  virtual bool PinPage(std::int32_t number, TPinnedIndexPage& page) = 0;

  // Takes the head of the free-page chain, or a new page at the end of the
  // file when the chain is empty, pinned and emptied for the index (type 0,
  // no entries, no links) and marked changed. A chain head that still holds
  // keys is not free: 8965, and nothing is taken.
  virtual void NewPage(TPinnedIndexPage& page) = 0;

  // Gives back a page that nothing in the tree points to any more (its
  // parent entry is gone, its siblings no longer link to it); the pin is
  // released.
  virtual void FreePage(TPinnedIndexPage& page) = 0;

  // Gives back a page NewPage took that nothing used, as NewPage left it:
  // the next NewPage may take it again at once. The pin is released. The
  // base frees it as any page.
  virtual void ReturnNewPage(TPinnedIndexPage& page) { FreePage(page); }

  // Names the table and its database in errors.
  virtual TErrorArgs ErrorArgs() const = 0;

  // 8965 "Index page buffers corrupt" for this index's table.
  [[noreturn]] void RaiseCorrupt() const { RaiseError(err::IndexBuffersCorrupt, ErrorArgs()); }

 protected:
  // Makes handle the pin of page number; token comes back to UnpinPage.
  void Bind(TPinnedIndexPage& handle, std::int32_t number, TIndexPageData& page, void* token);
  // The token Bind gave the handle.
  static void* TokenOf(const TPinnedIndexPage& handle) { return handle.FToken; }
  // Runs from the handle's destructor, also while an error passes: it must
  // not throw.
  virtual void UnpinPage(std::int32_t number, void* token) noexcept = 0;

 private:
  friend class TPinnedIndexPage;
};

}  // namespace tarn

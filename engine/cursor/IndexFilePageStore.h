// The pages of one index of a table's index file, reached through the
// file's page cache: the store the cursor's B-tree runs over. The root
// and the head of the free-page chain live in the index file's header.
#pragma once

#include <cstdint>

#include "engine/cursor/IndexPageStore.h"
#include "engine/cursor/KeptIndexPages.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

class TIndexFilePageStore : public TIndexPageStore {
 public:
  // Pages of index indexNumber (0-31) as its definition now stands; cursor
  // is asked by the cache whether a read must restart (null: never).
  TIndexFilePageStore(TIndexFile& file, std::uint8_t indexNumber, TCacheCursor* cursor);

  std::uint32_t GetPageSize() const override;
  const TPageKeyParams& GetKeyParams() const override { return FParams; }
  std::int32_t GetRootPage() const override { return FFile.GetIndexRoot(FIndexNumber); }
  void SetRootPage(std::int32_t number) override { FFile.SetIndexRoot(FIndexNumber, number); }
  bool PinPage(std::int32_t number, TPinnedIndexPage& page) override;
  void NewPage(TPinnedIndexPage& page) override;
  void FreePage(TPinnedIndexPage& page) override;
  // A page appended and never written leaves the file again.
  void ReturnNewPage(TPinnedIndexPage& page) override;
  TErrorArgs ErrorArgs() const override { return FFile.ErrorArgs(); }
  // Whether these are pages of file.
  bool Serves(const TIndexFile& file) const { return &file == &FFile; }
  // Pages are read from kept, and kept there as they are read, until this
  // is called again with nullptr. Only for searches, which change no page;
  // kept must have been checked against the table as it is now.
  void KeepPagesIn(TKeptIndexPages* kept) { FKept = kept; }

 protected:
  void UnpinPage(std::int32_t number, void* token) noexcept override;

 private:
  TIndexFile& FFile;
  std::uint8_t FIndexNumber;
  TCacheCursor* FCursor;
  TPageKeyParams FParams;
  TKeptIndexPages* FKept = nullptr;
};

}  // namespace tarn

// The chain of text-index parameters pages in a table's index file, reached
// through the file's page cache: the store TTextIndexParams reads and
// writes. The chain's first page is index 31's parameters page in the
// index header.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cursor/TextIndex.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

class TTextParamsFileStore final : public TTextParamsPageStore {
 public:
  // Cursor is asked by the cache whether a read must restart (null: never).
  TTextParamsFileStore(TIndexFile& file, TCacheCursor* cursor) : FFile(file), FCursor(cursor) {}
  ~TTextParamsFileStore() override;
  TTextParamsFileStore(const TTextParamsFileStore&) = delete;
  TTextParamsFileStore& operator=(const TTextParamsFileStore&) = delete;

  std::int32_t GetFirstPage() const override { return FFile.GetIndexParamsPage(TextIndexNumber); }
  void SetFirstPage(std::int32_t number) override { FFile.SetIndexParamsPage(TextIndexNumber, number); }
  std::uint32_t GetUsableSize() const override;
  std::uint32_t GetPageCount() const override;
  bool PinPage(std::int32_t number, TIndexPageData*& page) override;
  bool NewPage(std::int32_t& number, TIndexPageData*& page) override;
  void ReleasePage(std::int32_t number) noexcept override;
  void FreePage(std::int32_t number) override;
  TErrorArgs ErrorArgs() const override { return FFile.ErrorArgs(); }

 private:
  TPage* Pinned(std::int32_t number) const;

  TIndexFile& FFile;
  TCacheCursor* FCursor;
  // Pages pinned through this store, in pin order.
  std::vector<std::pair<std::int32_t, TPage*>> FPins;
};

}  // namespace tarn

// An index's pages kept in memory as their file images, for the B-tree
// tests: a pinned page is unpacked from its image and packed back when its
// last pin goes, but only when it is marked changed, as the page cache
// writes only dirty pages. Free pages are chained through their next link
// from FreeHead, as in the index file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/cursor/IndexPageStore.h"

namespace tarn::testing {

class TMemoryPageStore : public TIndexPageStore {
 public:
  TMemoryPageStore(std::uint32_t pageSize, const TPageKeyParams& params) : FPageSize(pageSize), FParams(params) {}
  ~TMemoryPageStore() override = default;

  std::uint32_t GetPageSize() const override { return FPageSize; }
  const TPageKeyParams& GetKeyParams() const override { return FParams; }
  std::int32_t GetRootPage() const override { return Root; }
  void SetRootPage(std::int32_t number) override { Root = number; }
  TErrorArgs ErrorArgs() const override { return {.Database = "shop", .Table = "customer"}; }

  bool PinPage(std::int32_t number, TPinnedIndexPage& page) override {
    ++PinCalls;
    if (RestartAtPin != 0 && PinCalls == RestartAtPin) return false;
    Bind(page, number, Load(number), nullptr);
    return true;
  }

  void NewPage(TPinnedIndexPage& page) override {
    std::int32_t number = FreeHead;
    if (number == 0) {
      FImages.emplace_back(FPageSize, 0);
      number = PageCount();
    }
    TIndexPageData& data = Load(number);
    if (number == FreeHead) {
      if (data.GetKeyCount() != 0) {
        Unload(number);
        RaiseCorrupt();
      }
      FreeHead = data.GetNextPage();
    }
    data.Reset(FPageSize, FParams);
    data.SetDirty(true);
    Bind(page, number, data, nullptr);
  }

  void FreePage(TPinnedIndexPage& page) override {
    page->SetKeyCount(0);
    page->SetNextPage(FreeHead);
    page->SetDirty(true);
    FreeHead = page.Number();
    page.Release();
  }

  std::int32_t PageCount() const { return static_cast<std::int32_t>(FImages.size()); }
  std::vector<std::uint8_t>& Image(std::int32_t number) { return FImages.at(static_cast<std::size_t>(number - 1)); }
  // Pages still pinned: none once an operation is over.
  std::size_t PinnedCount() const { return FPinned.size(); }

  // A copy of page number as stored.
  std::unique_ptr<TIndexPageData> ReadPage(std::int32_t number) {
    auto page = std::make_unique<TIndexPageData>(FPageSize, FParams);
    if (!page->LoadFromFileImage(Image(number).data())) return nullptr;
    return page;
  }
  // Stores page as page number's image.
  void WritePage(std::int32_t number, const TIndexPageData& page) {
    if (!page.SaveToFileImage(Image(number).data())) SaveFailures++;
  }
  // The free chain from its head, as far as it leads to pages not met
  // before.
  std::vector<std::int32_t> FreeChain() {
    std::vector<std::int32_t> chain;
    std::set<std::int32_t> seen;
    for (std::int32_t n = FreeHead; n != 0;) {
      if (n < 1 || n > PageCount() || !seen.insert(n).second) break;
      chain.push_back(n);
      std::unique_ptr<TIndexPageData> page = ReadPage(n);
      if (page == nullptr) break;
      n = page->GetNextPage();
    }
    return chain;
  }

  // Everything stored, to put back after a test damaged or changed it.
  struct TSnapshot {
    std::vector<std::vector<std::uint8_t>> Images;
    std::int32_t Root;
    std::int32_t FreeHead;
  };
  TSnapshot Snapshot() const { return {FImages, Root, FreeHead}; }
  void Restore(const TSnapshot& snapshot) {
    FImages = snapshot.Images;
    Root = snapshot.Root;
    FreeHead = snapshot.FreeHead;
  }

  std::int32_t Root = 0;
  std::int32_t FreeHead = 0;
  // Pack failures of pages that no longer fit their image: must stay 0.
  int SaveFailures = 0;
  // The pin call (1-based) that answers "restart"; 0: none.
  int PinCalls = 0;
  int RestartAtPin = 0;

 protected:
  void UnpinPage(std::int32_t number, void*) noexcept override { Unload(number); }

 private:
  struct TPinned {
    std::unique_ptr<TIndexPageData> Page;
    int Pins = 0;
  };

  TIndexPageData& Load(std::int32_t number) {
    if (number < 1 || number > PageCount()) RaiseCorrupt();
    TPinned& pinned = FPinned[number];
    if (pinned.Pins == 0) {
      pinned.Page = std::make_unique<TIndexPageData>(FPageSize, FParams);
      if (!pinned.Page->LoadFromFileImage(Image(number).data()) || pinned.Page->GetPageType() == pt::Parameters) {
        FPinned.erase(number);
        RaiseCorrupt();
      }
    }
    ++pinned.Pins;
    return *pinned.Page;
  }

  void Unload(std::int32_t number) noexcept {
    auto it = FPinned.find(number);
    if (it == FPinned.end()) return;
    if (--it->second.Pins > 0) return;
    if (it->second.Page->IsDirty()) WritePage(number, *it->second.Page);
    FPinned.erase(it);
  }

  std::uint32_t FPageSize;
  TPageKeyParams FParams;
  std::vector<std::vector<std::uint8_t>> FImages;
  std::map<std::int32_t, TPinned> FPinned;
};

}  // namespace tarn::testing

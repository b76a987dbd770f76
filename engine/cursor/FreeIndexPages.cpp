/*
 * Lists an index's pages in a walk that only reads, then frees them in a second pass over that
 * list and sets the root to 0. The collector's order puts a parent after its children, so the root
 * page is freed last.
 */
#include "engine/cursor/FreeIndexPages.h"

#include <set>
#include <vector>

namespace tarn {

namespace {

class TTreeCollector {
 public:
  explicit TTreeCollector(TIndexPageStore& store) : FStore(store) {}

  // The pages under number, each after the pages below it.
  void Collect(std::int32_t number, int depth) {
    if (depth > MaxBTreeDepth || !FSeen.insert(number).second) FStore.RaiseCorrupt();
    // The child numbers are copied out so that the page's scope ends before the recursion, instead
    // of one page staying held per level.
    std::vector<std::int32_t> children;
    {
      TPinnedIndexPage page;
      if (!FStore.PinPage(number, page)) FStore.RaiseCorrupt();
      if (page->IsBranch()) {
        children.reserve(page->GetKeyCount());
        for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) children.push_back(page->GetEntryReference(i));
      }
    }
    for (const std::int32_t child : children) Collect(child, depth + 1);
    FOrder.push_back(number);
  }

  const std::vector<std::int32_t>& Order() const { return FOrder; }

 private:
  TIndexPageStore& FStore;
  std::set<std::int32_t> FSeen;
  std::vector<std::int32_t> FOrder;
};

}  // namespace

void FreeIndexPages(TIndexPageStore& store, std::int32_t rootPage) {
  if (rootPage <= 0) return;
  TTreeCollector collector(store);
  collector.Collect(rootPage, 1);
  for (const std::int32_t number : collector.Order()) {
    TPinnedIndexPage page;
    if (!store.PinPage(number, page)) store.RaiseCorrupt();
    store.FreePage(page);
  }
  store.SetRootPage(0);
}

}  // namespace tarn

// Freeing a deleted index's tree: every page goes to the free chain once,
// and a tree whose links are damaged frees nothing at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "engine/cursor/FreeIndexPages.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::TTestIndex;

// Root over B1..B3, each over four leaves of two keys: 16 pages.
std::vector<std::vector<std::int32_t>> BuildThreeLevels(TTestIndex& index) {
  std::vector<std::vector<std::int32_t>> leaves;
  for (int i = 1; i <= 12; ++i) leaves.push_back({i * 10, i * 10 + 5});
  return index.Build(leaves, {{4, 4, 4}, {3}});
}

// Sets entry (1-based) of page number to name child.
void Relink(TTestIndex& index, std::int32_t number, std::uint32_t entry, std::int32_t child) {
  TPinnedIndexPage page;
  ASSERT_TRUE(index.Store.PinPage(number, page));
  page->SetEntryReference(entry, child);
}

TEST(FreeIndexPages, EveryPageOfTheTreeGoesToTheFreeChainOnce) {
  TTestIndex index(100);
  BuildThreeLevels(index);
  const std::set<std::int32_t> tree = index.TreePages();
  ASSERT_EQ(tree.size(), 16u);
  FreeIndexPages(index.Store, index.Store.Root);
  EXPECT_EQ(index.Store.Root, 0);
  const std::vector<std::int32_t> chain = index.Store.FreeChain();
  EXPECT_EQ(std::set<std::int32_t>(chain.begin(), chain.end()), tree);
  EXPECT_EQ(chain.size(), tree.size());
  EXPECT_EQ(index.Store.PinnedCount(), 0u);
  // An empty index has nothing to free.
  const auto before = index.Store.Snapshot();
  FreeIndexPages(index.Store, 0);
  EXPECT_EQ(index.Store.Snapshot().Images, before.Images);
}

TEST(FreeIndexPages, DamagedLinksFreeNothing) {
  struct TCase {
    const char* Name;
    // Damages the tree, given its pages level by level (leaves first).
    std::function<void(TTestIndex&, const std::vector<std::vector<std::int32_t>>&)> Damage;
  };
  const std::vector<TCase> cases = {
      {"a child outside the file",
       [](TTestIndex& index, const auto& pages) { Relink(index, pages[1][1], 2, index.Store.PageCount() + 1); }},
      {"a child link to the root (a loop)",
       [](TTestIndex& index, const auto& pages) { Relink(index, pages[1][2], 4, pages[2][0]); }},
      {"two branches naming one leaf",
       [](TTestIndex& index, const auto& pages) { Relink(index, pages[1][2], 1, pages[0][0]); }},
      {"a branch naming itself",
       [](TTestIndex& index, const auto& pages) { Relink(index, pages[1][0], 3, pages[1][0]); }},
      {"a negative child", [](TTestIndex& index, const auto& pages) { Relink(index, pages[2][0], 2, -7); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIndex index(100);
    const auto pages = BuildThreeLevels(index);
    c.Damage(index, pages);
    const auto before = index.Store.Snapshot();
    EXPECT_EQ(ErrorCodeOf([&] { FreeIndexPages(index.Store, index.Store.Root); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(index.Store.Snapshot().Images, before.Images);
    EXPECT_EQ(index.Store.FreeHead, before.FreeHead);
    EXPECT_EQ(index.Store.Root, before.Root);
    EXPECT_EQ(index.Store.PinnedCount(), 0u);
  }
}

TEST(FreeIndexPages, ADescentPastTheDepthLimitFreesNothing) {
  TTestIndex index(9);
  index.Build({{5}}, std::vector<std::vector<int>>(64, {1}));
  const auto before = index.Store.Snapshot();
  EXPECT_EQ(ErrorCodeOf([&] { FreeIndexPages(index.Store, index.Store.Root); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(index.Store.Snapshot().Images, before.Images);
  EXPECT_EQ(index.Store.FreeHead, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

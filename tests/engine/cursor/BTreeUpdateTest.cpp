#include "engine/cursor/BTreeUpdate.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/EngineErrorCode.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {

using testing::ErrorCodeOf;
using testing::TEntry;
using testing::TTestIndex;

TEST(BTreeUpdate, FirstKeyMakesARootLeafAndTheLastOneEmptiesTheIndex) {
  TTestIndex index(9);
  index.Insert(42, 7);
  ASSERT_EQ(index.Store.Root, 1);
  auto root = index.Store.ReadPage(1);
  EXPECT_EQ(root->GetPageType(), pt::RootLeaf);
  EXPECT_EQ(root->GetKeyCount(), 1);
  EXPECT_EQ(root->GetEntryReference(1), 7);
  EXPECT_TRUE(index.Sound(1));

  index.Delete(42, 7);
  EXPECT_EQ(index.Store.Root, 0);
  EXPECT_EQ(index.Store.FreeHead, 1);
  EXPECT_EQ(index.Store.ReadPage(1)->GetKeyCount(), 0);
  EXPECT_EQ(index.Store.ReadPage(1)->GetNextPage(), 0);
  EXPECT_TRUE(index.Sound(0));
  // The freed page is the next one taken.
  index.Insert(5, 1);
  EXPECT_EQ(index.Store.Root, 1);
  EXPECT_EQ(index.Store.FreeHead, 0);
  EXPECT_EQ(index.Store.PageCount(), 1);
}

TEST(BTreeUpdate, AFiveEntryLeafSplitsThreeTwoUnderANewRoot) {
  // Unique 244-byte keys: four fit a leaf of a 1,024-byte page.
  TTestIndex index(244, kc::None, true);
  for (int v = 1; v <= 4; ++v) index.Insert(v * 10, v);
  EXPECT_EQ(index.Depth(), 1);
  index.Insert(50, 5);
  ASSERT_EQ(index.Depth(), 2);
  auto root = index.Store.ReadPage(index.Store.Root);
  EXPECT_EQ(root->GetPageType(), pt::RootBranch);
  ASSERT_EQ(root->GetKeyCount(), 2);
  auto left = index.Store.ReadPage(root->GetEntryReference(1));
  auto right = index.Store.ReadPage(root->GetEntryReference(2));
  EXPECT_EQ(left->GetPageType(), pt::Leaf);
  EXPECT_EQ(right->GetPageType(), pt::Leaf);
  EXPECT_EQ(left->GetKeyCount(), 3);
  EXPECT_EQ(right->GetKeyCount(), 2);
  EXPECT_EQ(root->GetEntryKeyCount(1), 3);
  EXPECT_EQ(root->GetEntryKeyCount(2), 2);
  EXPECT_EQ(TTestIndex::ValueOf(root->GetEntryKey(2)), 40);
  EXPECT_EQ(left->GetNextPage(), root->GetEntryReference(2));
  EXPECT_EQ(right->GetPriorPage(), root->GetEntryReference(1));
  EXPECT_TRUE(index.Sound(5));
}

TEST(BTreeUpdate, AKeyBelowAllRenewsTheFirstKeyOnEveryLevel) {
  TTestIndex index(100);
  int id = 0;
  for (int v = 100; v < 400; ++v) index.Insert(v, ++id);
  ASSERT_GE(index.Depth(), 3);
  index.Insert(1, ++id);
  for (std::int32_t n = index.Store.Root; n != 0;) {
    auto page = index.Store.ReadPage(n);
    EXPECT_EQ(TTestIndex::ValueOf(page->GetEntryKey(1)), 1) << "page " << n;
    n = page->IsLeaf() ? 0 : page->GetEntryReference(1);
  }
  EXPECT_TRUE(index.Sound(id));
}

}  // namespace
}  // namespace tarn

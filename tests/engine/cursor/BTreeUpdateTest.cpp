#include "engine/cursor/BTreeUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/EngineErrorCode.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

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

  // A leaf down to one entry stays as it is ...
  const std::int32_t leftPage = root->GetEntryReference(1);
  index.Delete(10, 1);
  index.Delete(20, 2);
  EXPECT_EQ(index.Store.ReadPage(leftPage)->GetKeyCount(), 1);
  EXPECT_EQ(index.Store.ReadPage(index.Store.Root)->GetKeyCount(), 2);
  EXPECT_TRUE(index.Sound(3));
  // ... and its last entry takes it out of the tree: the root is left with
  // one entry and gives way to the other leaf.
  index.Delete(30, 3);
  EXPECT_TRUE(index.Sound(2));
  EXPECT_EQ(index.Store.Root, root->GetEntryReference(2));
  EXPECT_EQ(index.Store.ReadPage(index.Store.Root)->GetPageType(), pt::RootLeaf);
  EXPECT_EQ(index.Store.ReadPage(index.Store.Root)->GetPriorPage(), 0);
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

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TTestIndex;

// The level-1 pages (just above the leaves), left to right, by their
// entry counts; and the root's level.
std::vector<int> BranchSizes(TTestIndex& index) {
  std::vector<int> sizes;
  auto page = index.Store.ReadPage(index.Store.Root);
  while (!page->IsLeaf() && !index.Store.ReadPage(page->GetEntryReference(1))->IsLeaf()) {
    page = index.Store.ReadPage(page->GetEntryReference(1));
  }
  for (;;) {
    sizes.push_back(page->GetKeyCount());
    if (page->GetNextPage() == 0) break;
    page = index.Store.ReadPage(page->GetNextPage());
  }
  return sizes;
}

// 100-byte keys: 9 entries to a branch, so a branch under 4 entries looks
// for a partner. Each leaf holds one value (10, 20, ...), so deleting it
// takes one entry from its branch.
TEST(BTreeRebalance, UnderHalfBranchesMergeOrShareWithinTheirParent) {
  struct Case {
    const char* Name;
    int Left, Right;        // leaves under the two branches of the root
    std::int32_t Deleted;   // the value whose leaf goes
    std::vector<int> After; // entries of the pages above the leaves
    int Depth;
  };
  const Case cases[] = {
      {"merge into the prior page", 5, 4, 60, {8}, 2},
      {"share with the prior page, which keeps the larger half", 7, 4, 80, {5, 5}, 3},
      {"share with the prior page, odd total", 8, 4, 90, {6, 5}, 3},
      {"merge into the next page", 4, 5, 10, {8}, 2},
      {"share with the next page, which gets the larger half", 4, 7, 10, {5, 5}, 3},
      {"share with the next page, odd total", 4, 8, 20, {5, 6}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIndex index(100);
    std::vector<std::vector<std::int32_t>> leaves;
    for (int i = 1; i <= c.Left + c.Right; ++i) leaves.push_back({i * 10});
    index.Build(leaves, {{c.Left, c.Right}, {2}});
    ASSERT_TRUE(index.Sound(c.Left + c.Right));
    index.Delete(c.Deleted, c.Deleted);
    EXPECT_TRUE(index.Sound(c.Left + c.Right - 1));
    EXPECT_EQ(BranchSizes(index), c.After);
    EXPECT_EQ(index.Depth(), c.Depth);
    std::vector<testing::TEntry> expected;
    for (int i = 1; i <= c.Left + c.Right; ++i) {
      if (i * 10 != c.Deleted) expected.emplace_back(i * 10, i * 10);
    }
    EXPECT_EQ(index.Walk(), expected);
  }
}

TEST(BTreeRebalance, AnOnlyChildUnderHalfStaysAsItIs) {
  // Root over P1 and P2; P1's only child C1 has 4 leaves, P2's only child
  // C2 has 2.
  TTestIndex index(100);
  index.Build({{10}, {20}, {30}, {40}, {50}, {60}}, {{4, 2}, {1, 1}, {2}});
  ASSERT_TRUE(index.Sound(6));
  index.Delete(20, 20);  // C1 falls to 3, its parent has nobody else
  EXPECT_TRUE(index.Sound(5));
  EXPECT_EQ(BranchSizes(index), (std::vector<int>{3, 2}));
  index.Delete(50, 50);  // C2 falls to 1: its cousin C1 is no partner
  EXPECT_TRUE(index.Sound(4));
  EXPECT_EQ(BranchSizes(index), (std::vector<int>{3, 1}));
  EXPECT_EQ(index.Depth(), 4);
  // C2's last leaf goes: C2, then P2, leave their parents; the root is left
  // with P1 alone and gives way to it, and P1 to C1.
  index.Delete(60, 60);
  EXPECT_TRUE(index.Sound(3));
  EXPECT_EQ(index.Depth(), 2);
  EXPECT_EQ(index.Walk(), (std::vector<testing::TEntry>{{10, 10}, {30, 30}, {40, 40}}));
}

// 337-byte keys, the largest a 1,024-byte page takes: two entries to a
// branch, so a branch is under half only when it is empty.
TEST(BTreeBigKeys, EmptiedOnlyChildrenLeaveAndOneEntryRootsGiveWay) {
  TTestIndex index(337);
  // Root over P1 = [B1, B2] and P2 = [B3]; B1 = [L1], B2 = [L2], B3 = [L3, L4].
  index.Build({{1}, {2}, {3}, {4}}, {{1, 1, 2}, {2, 1}, {2}});
  ASSERT_TRUE(index.Sound(4));
  ASSERT_EQ(index.Depth(), 4);
  index.Delete(4, 4);
  EXPECT_TRUE(index.Sound(3));
  // L3 empties B3, the only child of P2: both go, and the root, left with
  // P1, makes P1 the root.
  index.Delete(3, 3);
  EXPECT_TRUE(index.Sound(2));
  EXPECT_EQ(index.Depth(), 3);
  // B2 empties: P1 keeps B1 alone and gives way to it, and B1 to its leaf.
  index.Delete(2, 2);
  EXPECT_TRUE(index.Sound(1));
  EXPECT_EQ(index.Depth(), 1);
  EXPECT_EQ(index.Store.ReadPage(index.Store.Root)->GetPageType(), pt::RootLeaf);
  index.Delete(1, 1);
  EXPECT_EQ(index.Store.Root, 0);
  EXPECT_TRUE(index.Sound(0));
  EXPECT_EQ(static_cast<std::int32_t>(index.Store.FreeChain().size()), index.Store.PageCount());
}

TEST(BTreeBigKeys, GrowAndShrinkWithEveryStepSound) {
  TTestIndex index(337);
  std::vector<testing::TEntry> expected;
  for (int v = 1; v <= 40; ++v) {
    index.Insert(v, v);
    expected.emplace_back(v, v);
    ASSERT_TRUE(index.Sound(v));
  }
  EXPECT_GE(index.Depth(), 5);
  // From the middle outwards, so pages empty on both sides of the tree.
  for (int step = 0; step < 40; ++step) {
    const int v = step % 2 == 0 ? 20 - step / 2 : 21 + step / 2;
    index.Delete(v, v);
    expected.erase(std::find(expected.begin(), expected.end(), testing::TEntry(v, v)));
    ASSERT_TRUE(index.Sound(39 - step)) << "after deleting " << v;
    ASSERT_EQ(index.Walk(), expected);
  }
  EXPECT_EQ(index.Store.Root, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::TTestIndex;

TEST(BTreeReplace, MovesTheEntryOrLeavesItWhereItWas) {
  // A full first leaf (77 keys) and a second one with 5.
  TTestIndex index(9);
  std::vector<std::int32_t> full, some;
  for (int v = 1; v <= 77; ++v) full.push_back(v * 10);
  for (int v = 100; v < 105; ++v) some.push_back(v * 10);
  index.Build({full, some}, {{2}});
  ASSERT_TRUE(index.Sound(82));
  const auto sound = index.Store.Snapshot();

  // An old key that is not there: refused, nothing changed.
  EXPECT_EQ(ErrorCodeOf([&] { index.Update.ReplaceKey(index.Key(505, 500).data(), index.Key(6, 500).data(), 500); }),
            err::IndexBuffersCorrupt);
  EXPECT_TRUE(index.Store.Snapshot().Images == sound.Images);
  // The new key belongs in the full leaf, whose split cannot have a page
  // (the free chain names a live one): the old key stays where it was.
  index.Store.FreeHead = index.Store.Root;
  EXPECT_EQ(ErrorCodeOf([&] { index.Update.ReplaceKey(index.Key(1000, 1000).data(), index.Key(7, 1000).data(), 1000); }),
            err::IndexBuffersCorrupt);
  EXPECT_TRUE(index.Store.Snapshot().Images == sound.Images);
  index.Store.FreeHead = sound.FreeHead;

  index.Update.ReplaceKey(index.Key(1000, 1000).data(), index.Key(7, 1000).data(), 1000);
  EXPECT_TRUE(index.Sound(82));
  EXPECT_FALSE(index.Search.KeyExists(index.Key(1000, 1000).data()).Found);
  EXPECT_TRUE(index.Search.KeyHasRecord(index.Key(7, 1000).data(), 1000).Found);
  EXPECT_EQ(index.Walk()[0], testing::TEntry(7, 1000));
  // The same key for another record keeps its place.
  index.Update.ReplaceKey(index.Key(7, 1000).data(), index.Key(7, 1000).data(), 4242);
  EXPECT_TRUE(index.Search.KeyHasRecord(index.Key(7, 1000).data(), 4242).Found);
  EXPECT_TRUE(index.Sound(82));
}

// A unique index's check finds where its key goes, and the insert that
// follows takes that place without a search of its own: the check must
// tell a present key wherever it lies (the first key of a leaf is a
// branch key too), and the insert from the place must be the one a search
// gives.
TEST(BTreeUpdate, AnInsertPlaceFoundAheadTellsAPresentKeyAndTakesTheInsert) {
  TTestIndex index(244, kc::None, true);  // four keys a page
  std::vector<std::int32_t> values;
  for (std::int32_t v = 10; v <= 400; v += 10) values.push_back(v);
  std::shuffle(values.begin(), values.end(), std::mt19937(5));
  std::vector<TEntry> model;
  for (const std::int32_t v : values) {
    index.Insert(v, v);
    model.emplace_back(v, v);
  }
  ASSERT_GE(index.Depth(), 3);
  for (std::int32_t v = 0; v <= 410; v += 5) {
    TBTreeUpdate::TInsertPlace place;
    EXPECT_EQ(index.Update.FindInsertPlace(index.Key(v).data(), place), v >= 10 && v <= 400 && v % 10 == 0) << v;
  }
  for (const std::int32_t v : {5, 405, 205, 1, 215, 211}) {
    TBTreeUpdate::TInsertPlace place;
    ASSERT_FALSE(index.Update.FindInsertPlace(index.Key(v).data(), place)) << v;
    index.Update.InsertKeyAt(index.Key(v).data(), v, place);
    model.emplace_back(v, v);
    std::sort(model.begin(), model.end());
    ASSERT_EQ(index.Walk(), model) << v;
    ASSERT_TRUE(index.Sound(static_cast<std::int64_t>(model.size()))) << v;
  }
  // Into an index without keys the place is the new root.
  TTestIndex empty(244, kc::None, true);
  TBTreeUpdate::TInsertPlace place;
  EXPECT_FALSE(empty.Update.FindInsertPlace(empty.Key(7).data(), place));
  empty.Update.InsertKeyAt(empty.Key(7).data(), 7, place);
  EXPECT_EQ(empty.Walk(), (std::vector<TEntry>{{7, 7}}));
  EXPECT_TRUE(empty.Sound(1));
}

// Keys that come in order go in at the right edge of the tree without a
// search of each page; the pages they fill must be, byte for byte, what
// the search gave. The digests are of the page images, the root and the
// free-chain head, as the search built them for the same keys (values
// 1 .. 3,000 ascending; each value twice, under two RecordIDs, where the
// index is not unique).
TEST(BTreeUpdate, KeysInOrderFillThePagesTheSearchFilled) {
  struct TCase {
    std::uint16_t KeyLength;
    std::uint8_t Compression;
    bool Unique;
    std::uint64_t Digest;
  };
  const TCase cases[] = {
      {9, kc::None, true, 0x1d7d8311d56dd14aull},
      {16, kc::None, false, 0x79823d90624a2cdbull},
      {16, kc::Duplicates, false, 0x84a03d579652a51dull},
      {24, kc::Trailing, false, 0xd552d436309633ebull},
      {24, kc::Full, false, 0xce6369e59f4a9b1full},
      {40, kc::Full, true, 0xdc6100f720aeb4b2ull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.KeyLength << ", compression " << int(c.Compression)
                                      << (c.Unique ? ", unique" : ""));
    TTestIndex index(c.KeyLength, c.Compression, c.Unique);
    std::int32_t recordID = 0;
    for (std::int32_t value = 1; value <= 3'000; ++value) {
      index.Insert(value, ++recordID);
      if (!c.Unique) index.Insert(value, ++recordID);
    }
    ASSERT_TRUE(index.Sound(recordID));
    ASSERT_EQ(index.Store.SaveFailures, 0);
    // FNV-1a over every image, then the root and the free-chain head.
    std::uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](std::uint8_t byte) { digest = (digest ^ byte) * 1099511628211ull; };
    for (std::int32_t page = 1; page <= index.Store.PageCount(); ++page) {
      for (const std::uint8_t byte : index.Store.Image(page)) mix(byte);
    }
    for (const std::int32_t value : {index.Store.Root, index.Store.FreeHead}) {
      for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(value >> shift));
    }
    EXPECT_EQ(digest, c.Digest) << "0x" << std::hex << digest;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

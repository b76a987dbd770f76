// Keys held back and put in at the end: whatever order they came in, the
// tree is, page for page, the one the same keys give put in in key order,
// with every key found; they come in the comparer's order, whether or not
// it is that of their bytes, and keys that compare equal in the order they
// came; a key given back is never put in; and the keys are gone after the
// hand-over even when an insert fails part way.
#include "engine/cursor/DeferredIndexKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TEntry;
using testing::TTestIndex;

TEST(DeferredIndexKeysTest, HeldKeysBuildTheTreeOfTheSameKeysInOrder) {
  constexpr std::int32_t kKeys = 2'000;
  std::vector<std::int32_t> shuffled(kKeys);
  std::iota(shuffled.begin(), shuffled.end(), 1);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<std::int32_t> sorted = shuffled;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int32_t> reversed(sorted.rbegin(), sorted.rend());

  TTestIndex model(24, kc::Full);
  for (const std::int32_t value : sorted) model.Insert(value, value);
  ASSERT_TRUE(model.Sound(kKeys));

  for (const auto* order : {&shuffled, &sorted, &reversed}) {
    TTestIndex index(24, kc::Full);
    TDeferredIndexKeys held(index.Keys.GetKeyLength());
    for (const std::int32_t value : *order) held.Add(index.Key(value, value), value, index.Keys);
    // A key whose append failed is given back: it never reaches the tree.
    held.Add(index.Key(kKeys + 1, kKeys + 1), kKeys + 1, index.Keys);
    held.DropLast();
    ASSERT_EQ(held.Count(), static_cast<std::size_t>(kKeys));
    held.TakeInOrder(index.Keys, [&](const std::uint8_t* key, std::int32_t record) {
      index.Update.InsertKey(key, record);
    });
    EXPECT_EQ(held.Count(), 0u);
    ASSERT_TRUE(index.Sound(kKeys));
    EXPECT_EQ(index.Store.Root, model.Store.Root);
    ASSERT_EQ(index.Store.PageCount(), model.Store.PageCount());
    for (std::int32_t page = 1; page <= model.Store.PageCount(); ++page) {
      ASSERT_EQ(index.Store.Image(page), model.Store.Image(page)) << "page " << page;
    }
  }
}

TEST(DeferredIndexKeysTest, EqualKeysGoInInTheOrderTheyCame) {
  // A unique index of the value alone: the keys of one value compare equal.
  TTestIndex index(9, kc::None, true);
  TDeferredIndexKeys held(index.Keys.GetKeyLength());
  const std::vector<TEntry> added = {{5, 1}, {3, 2}, {5, 3}, {1, 4}, {3, 5}, {5, 6}};
  for (const auto& [value, record] : added) held.Add(index.Key(value), record, index.Keys);
  std::vector<TEntry> handed;
  held.TakeInOrder(index.Keys, [&](const std::uint8_t* key, std::int32_t record) {
    handed.emplace_back(TTestIndex::ValueOf(key), record);
  });
  EXPECT_EQ(handed, (std::vector<TEntry>{{1, 4}, {3, 2}, {3, 5}, {5, 1}, {5, 3}, {5, 6}}));
}

// Keys that do not order as their bytes do (a descending field) come in
// the comparer's order too, equal ones in the order they came.
TEST(DeferredIndexKeysTest, KeysComeInTheComparersOrderWhateverItIs) {
  struct TCase {
    const char* Name;
    bool Descending;
  };
  for (const TCase& c : {TCase{"ascending", false}, TCase{"descending", true}}) {
    SCOPED_TRACE(c.Name);
    // One 12-byte field after its null flag, the RecordID after it.
    const TIndexKeyComparer keys({{12, false, c.Descending}}, 17, false, 0);
    ASSERT_EQ(keys.OrdersAsBytes(), !c.Descending);
    TDeferredIndexKeys held(keys.GetKeyLength());
    std::mt19937 random(11);
    std::vector<std::vector<std::uint8_t>> added;
    for (std::int32_t record = 1; record <= 500; ++record) {
      std::vector<std::uint8_t> key(17, 0);
      key[0] = 1;
      // Values that often share their first eight bytes and differ after.
      key[3] = static_cast<std::uint8_t>(random() % 3);
      key[10] = static_cast<std::uint8_t>(random() % 5);
      key[16] = static_cast<std::uint8_t>(random() % 2);
      added.push_back(key);
      held.Add(key, record, keys);
    }
    std::vector<std::int32_t> expected(added.size());
    std::iota(expected.begin(), expected.end(), 1);
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
      return keys.Compare(added[a - 1].data(), added[b - 1].data()) < 0;
    });
    std::vector<std::int32_t> handed;
    held.TakeInOrder(keys, [&](const std::uint8_t* key, std::int32_t record) {
      EXPECT_TRUE(std::equal(key, key + 17, added[record - 1].begin())) << record;
      handed.push_back(record);
    });
    EXPECT_EQ(handed, expected);
  }
}

TEST(DeferredIndexKeysTest, AFailedInsertLeavesNoKeyHeld) {
  TTestIndex index(9);
  TDeferredIndexKeys held(index.Keys.GetKeyLength());
  for (std::int32_t value = 10; value >= 1; --value) held.Add(index.Key(value, value), value, index.Keys);
  std::vector<std::int32_t> handed;
  EXPECT_THROW(held.TakeInOrder(index.Keys,
                                [&](const std::uint8_t*, std::int32_t record) {
                                  if (record == 4) throw std::runtime_error("no room");
                                  handed.push_back(record);
                                }),
               std::runtime_error);
  EXPECT_EQ(handed, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(held.Count(), 0u);
  // What comes next is held afresh.
  held.Add(index.Key(20, 20), 20, index.Keys);
  EXPECT_EQ(held.Count(), 1u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

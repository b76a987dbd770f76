// Damaged index pages: every search, walk, verification and update raises
// the corruption error 8965 or copes, and none hangs, reads outside a page
// or leaves a page pinned.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::TTestIndex;

// Byte positions in a raw page image: one byte of type, two of key count, then the four-byte prior
// and next links. The tests write through them to plant values straight into a page.
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kCountOffset = 1;
constexpr std::size_t kPriorOffset = 3;
constexpr std::size_t kNextOffset = 7;

// Comparing the root number and the free chain's head as well as the page images also catches an
// update that moved one of those before it failed.
bool SameStore(const testing::TMemoryPageStore::TSnapshot& a, const testing::TMemoryPageStore::TSnapshot& b) {
  return a.Images == b.Images && a.Root == b.Root && a.FreeHead == b.FreeHead;
}

TEST(BTreeDamage, SixtyFourLevelsAreTheMostADescentTakes) {
  // One key under a chain of single-entry branches.
  for (int levels : {64, 65}) {
    SCOPED_TRACE(levels);
    TTestIndex index(9);
    // A single leaf holding 5 lies under levels - 1 branch levels of one page each, so 64 means 63
    // branches and the leaf.
    index.Build({{5}}, std::vector<std::vector<int>>(static_cast<std::size_t>(levels - 1), {1}));
    ASSERT_EQ(index.Depth(), levels);
    const auto before = index.Store.Snapshot();
    TCursorPosition position;
    // 64 levels must still work and 65 must raise, which pins the limit from both sides. A code of
    // 0 stands for an operation that raised nothing.
    const int expected = levels > 64 ? err::IndexBuffersCorrupt : 0;
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.VerifyIndex({}); }), expected);
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.SeekKey(index.Key(5, 5).data(), {}, position); }), expected);
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.MoveToLast(position); }), expected);
    EXPECT_EQ(ErrorCodeOf([&] { index.Insert(6, 6); }), expected);
    // At 64 levels the insert above goes through and changes pages, so the comparison with the
    // earlier snapshot holds just for the refused depth.
    if (levels > 64) {
      EXPECT_EQ(ErrorCodeOf([&] { index.Delete(5, 5); }), expected);
      EXPECT_TRUE(SameStore(index.Store.Snapshot(), before)) << "a refused update changed pages";
    }
    EXPECT_EQ(index.Store.PinnedCount(), 0u);
  }
}

TEST(BTreeDamage, APageMetTwiceIsALoop) {
  TTestIndex index(100);
  std::vector<std::vector<std::int32_t>> leaves;
  // The leaves hold 10 and 15, 20 and 25, up to 120 and 125, which makes the 24 entries checked
  // below.
  for (int i = 1; i <= 12; ++i) leaves.push_back({i * 10, i * 10 + 5});
  // Root over B1..B3, each over four leaves.
  const auto pages = index.Build(leaves, {{4, 4, 4}, {3}});
  ASSERT_TRUE(index.Sound(24));
  // Build returns page numbers by level from the leaves up: pages[0] holds the leaves, pages[1]
  // the three branches and pages[2] the root. The second branch covers the fifth to eighth leaves,
  // with values 50 to 85.
  const std::int32_t root = pages[2][0];
  const std::int32_t b2 = pages[1][1];
  struct Case {
    const char* Name;
    std::int32_t Page;    // the branch changed
    std::uint32_t Entry;  // its entry now pointing at Target
    std::int32_t Target;
  };
  // Entries count from 1 while the page lists count from 0. In the third case pages[0][4] is the
  // leaf that entry 1 of the second branch already names, so entry 2 makes it a second parent
  // reference. In the last case the root names the second branch from both entries 2 and 3.
  const Case cases[] = {
      {"a branch entry back to the root", b2, 2, root},
      {"a branch entry to itself", b2, 3, b2},
      {"two entries to one leaf", b2, 2, pages[0][4]},
      {"a root entry to the branch of another", root, 3, b2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = index.Store.Snapshot();
    auto page = index.Store.ReadPage(c.Page);
    page->SetEntryReference(c.Entry, c.Target);
    index.Store.WritePage(c.Page, *page);
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.VerifyIndex({}); }), err::IndexBuffersCorrupt);
    // A descent down the changed entry meets a page it cannot take, or a
    // loop; an update through it changes nothing.
    const std::int32_t inside = TTestIndex::ValueOf(page->GetEntryKey(c.Entry));
    // Taken after the damage is planted, because a refused insert has to leave the damaged pages
    // as they are, not the sound ones.
    const auto damaged = index.Store.Snapshot();
    // One above the changed entry's own key steers the descent through that entry. Entry 2 of the
    // second branch starts at 60, for example, so 61 sorts after it and before the 70 of entry 3.
    const int insert = ErrorCodeOf([&] { index.Insert(inside + 1, 999); });
    // Both outcomes are allowed, since an insert follows one path and may reach a usable leaf
    // without meeting a page twice. VerifyIndex visits the whole tree and so has to raise in all
    // four cases.
    EXPECT_TRUE(insert == 0 || insert == err::IndexBuffersCorrupt);
    if (insert != 0) {
      EXPECT_TRUE(SameStore(index.Store.Snapshot(), damaged));
    }
    EXPECT_EQ(index.Store.PinnedCount(), 0u);
    index.Store.Restore(before);
  }
}

TEST(BTreeDamage, BadRootsAreRefused) {
  TTestIndex index(9);
  for (int v = 1; v <= 200; ++v) index.Insert(v, v);
  const std::int32_t root = index.Store.Root;
  const auto sound = index.Store.Snapshot();
  // Each entry is a deferred change, run in the loop after the sound pages are back. The changes
  // to the type byte leave the rest of the page intact, so the refusal has to come from the type
  // alone.
  const std::vector<std::pair<const char*, std::function<void()>>> damage = {
      {"a root of leaf type", [&] { index.Store.Image(root)[kTypeOffset] = pt::Leaf; }},
      {"a root of branch type", [&] { index.Store.Image(root)[kTypeOffset] = pt::Branch; }},
      {"a root without keys", [&] { WriteU16LE(index.Store.Image(root).data() + kCountOffset, 0); }},
      {"a root past the file", [&] { index.Store.Root = index.Store.PageCount() + 1; }},
      {"a parameters page as root", [&] { index.Store.Image(root)[kTypeOffset] = pt::Parameters; }},
      {"a page of no known type", [&] { index.Store.Image(root)[kTypeOffset] = 9; }},
  };
  for (const auto& [name, apply] : damage) {
    SCOPED_TRACE(name);
    // The snapshot carries the root number too, which undoes the case that points Root past the
    // last page.
    index.Store.Restore(sound);
    apply();
    TCursorPosition position;
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.MoveToFirst(position); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.SeekPosition(5, position); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(ErrorCodeOf([&] { index.Search.CountKeys(); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(ErrorCodeOf([&] { index.Insert(500, 500); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(ErrorCodeOf([&] { index.Delete(5, 5); }), err::IndexBuffersCorrupt);
    EXPECT_EQ(index.Store.PinnedCount(), 0u);
  }
  // Deleting from an empty index, or a key that is not there, is refused
  // without a change.
  index.Store.Restore(sound);
  // A missing key is reported with the corruption code and is not passed over, so callers must
  // delete just those entries they know to be present.
  EXPECT_EQ(ErrorCodeOf([&] { index.Delete(500, 500); }), err::IndexBuffersCorrupt);
  EXPECT_TRUE(SameStore(index.Store.Snapshot(), sound));
  TTestIndex empty(9);
  EXPECT_EQ(ErrorCodeOf([&] { empty.Delete(1, 1); }), err::IndexBuffersCorrupt);
}

TEST(BTreeDamage, CountsThatDoNotAddUpAreCaught) {
  TTestIndex index(9);
  for (int v = 1; v <= 200; ++v) index.Insert(v, v);
  // This is a copy of the root page: edits to it reach the store through WritePage, and Restore
  // does not undo them in the copy.
  auto root = index.Store.ReadPage(index.Store.Root);
  ASSERT_TRUE(root->IsBranch());
  const auto sound = index.Store.Snapshot();
  TCursorPosition position;

  // One entry claims 1,000 keys too many: positions past the leaf's end.
  root->SetEntryKeyCount(1, root->GetEntryKeyCount(1) + 1000);
  index.Store.WritePage(index.Store.Root, *root);
  // A count that disagrees with the pages below makes VerifyIndex return false, where the loops of
  // the earlier test make it raise.
  EXPECT_FALSE(index.Search.VerifyIndex({}));
  // The inflated entry claims more than 1,000 keys, so position 150 is looked for under it, yet a
  // leaf of 9-byte keys holds 77 at most.
  EXPECT_EQ(ErrorCodeOf([&] { index.Search.SeekPosition(150, position); }), err::IndexBuffersCorrupt);

  // A count that would wrap on the next insert, or go below 0 on a delete.
  for (std::int32_t count : {INT32_MAX, 0}) {
    SCOPED_TRACE(count);
    index.Store.Restore(sound);
    // The copy still carries the previous round's count, but the same field is overwritten each
    // time, so one wrong count is planted at a time.
    root->SetEntryKeyCount(1, count);
    index.Store.WritePage(index.Store.Root, *root);
    const auto damaged = index.Store.Snapshot();
    // Value 2 lies under the first entry, so the update has to adjust the planted count: INT32_MAX
    // + 1 would overflow and 0 - 1 would give -1. Both must be noticed before a page is written.
    if (count == INT32_MAX) {
      EXPECT_EQ(ErrorCodeOf([&] { index.Insert(2, 999); }), err::IndexBuffersCorrupt);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { index.Delete(2, 2); }), err::IndexBuffersCorrupt);
    }
    EXPECT_TRUE(SameStore(index.Store.Snapshot(), damaged));
  }
  // A negative total.
  index.Store.Restore(sound);
  // The other entries count at most 200 keys between them, so -100000 drags the sum below zero
  // whatever the shape of the tree.
  root->SetEntryKeyCount(1, -100000);
  index.Store.WritePage(index.Store.Root, *root);
  EXPECT_EQ(ErrorCodeOf([&] { index.Search.CountKeys(); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { index.Search.MoveToLast(position); }), err::IndexBuffersCorrupt);
}

TEST(BTreeDamage, AnInsertThatCannotHaveItsPagesChangesNothing) {
  TTestIndex index(9);
  std::int32_t v = 0;
  // Fill the first leaf to the brim: the next insert splits it.
  while (index.Depth() < 2) {
    ++v;
    index.Insert(v, v);
  }
  // Taking back the key that caused the split leaves two leaves with room. This value is not
  // inserted again, which matters for the final count.
  index.Delete(v, v);
  // Rising values go to the last leaf, which entry 2 of the root names. 77 keys of 9 bytes fill
  // it, so one more forces a split and with it the need for a new page.
  while (index.Store.ReadPage(index.Store.ReadPage(index.Store.Root)->GetEntryReference(2))->GetKeyCount() < 77) {
    ++v;
    index.Insert(v, v);
  }
  // The free chain names the root, a page full of keys.
  index.Store.FreeHead = index.Store.Root;
  const auto before = index.Store.Snapshot();
  // The split would take its page from the head of the free chain. That page is in use as the
  // root, so the insert must refuse before it has changed a leaf or a branch.
  EXPECT_EQ(ErrorCodeOf([&] { index.Insert(v + 1, v + 1); }), err::IndexBuffersCorrupt);
  EXPECT_TRUE(SameStore(index.Store.Snapshot(), before));
  EXPECT_EQ(index.Store.PinnedCount(), 0u);
  // With an empty free chain the same insert can get its page and succeeds, which shows that the
  // refusal left the tree usable.
  index.Store.FreeHead = 0;
  index.Insert(v + 1, v + 1);
  // Values 1 to v + 1 have been inserted except the one deleted above, which makes v keys.
  EXPECT_TRUE(index.Sound(v));
}

// Every header field of every page, and the first entry's fields, set to
// values a damaged file might hold; each time every operation either
// copes or raises 8965, and a walk ends.
TEST(BTreeDamage, DamagedFieldsNeverHangOrReadOutsideAPage) {
  TTestIndex index(100);
  // The fixed seed gives the same random sequence on each run, so a failure can be repeated from
  // its trace.
  std::mt19937 random(11);
  std::vector<std::int32_t> values(150);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i + 1) * 3;
  std::shuffle(values.begin(), values.end(), random);
  for (std::int32_t v : values) index.Insert(v, v);
  // Every fifth entry of the shuffled list goes, 30 of 150, leaving the 120 keys checked next.
  for (std::size_t i = 0; i < values.size(); i += 5) index.Delete(values[i], values[i]);
  ASSERT_TRUE(index.Sound(120));
  ASSERT_GE(index.Depth(), 3);
  const auto sound = index.Store.Snapshot();
  const std::int32_t pageCount = index.Store.PageCount();
  const std::size_t keyLength = index.Keys.GetKeyLength();
  // In a branch entry the key is followed by the four-byte child reference and then the key count,
  // hence the + 4 further down. The same bytes are overwritten on leaves as well.
  const std::size_t reference = PageHeaderSize + keyLength;

  struct TDamage {
    std::string Name;
    std::function<void(std::vector<std::uint8_t>&)> Apply;
  };
  std::vector<TDamage> damage;
  for (std::uint8_t type : {0, 1, 2, 3, 4, 7}) {
    damage.push_back({"type " + std::to_string(type), [type](auto& image) { image[kTypeOffset] = type; }});
  }
  for (std::uint16_t count : {0, 1, 10, 0xFFFF}) {
    damage.push_back({"count " + std::to_string(count), [count](auto& image) { WriteU16LE(image.data() + kCountOffset, count); }});
  }
  // The links cover none, low pages that may close a loop, the last page, the first number past
  // it, and values far outside the file on both sides.
  for (std::int32_t link : {0, 1, 2, pageCount, pageCount + 1, -1, INT32_MAX}) {
    damage.push_back({"prior " + std::to_string(link), [link](auto& image) { WriteI32LE(image.data() + kPriorOffset, link); }});
    damage.push_back({"next " + std::to_string(link), [link](auto& image) { WriteI32LE(image.data() + kNextOffset, link); }});
    damage.push_back({"reference " + std::to_string(link),
                      [link, reference](auto& image) { WriteI32LE(image.data() + reference, link); }});
  }
  for (std::int32_t count : {-1, 0, 1000, INT32_MAX}) {
    damage.push_back({"key count " + std::to_string(count),
                      [count, reference](auto& image) { WriteI32LE(image.data() + reference + 4, count); }});
  }
  damage.push_back({"first key high", [](auto& image) { image[PageHeaderSize + 1] = 0xFF; }});
  damage.push_back({"first key low", [](auto& image) { image[PageHeaderSize] = 0; }});

  // 1,500 steps are far more than the 120 entries need, so reaching the limit means that the links
  // run in a circle.
  const int stepLimit = 10 * 150;
  int raised = 0;
  for (std::int32_t page = 1; page <= pageCount; ++page) {
    for (const TDamage& d : damage) {
      SCOPED_TRACE("page " + std::to_string(page) + ", " + d.Name);
      // Restoring here keeps one damage from mixing with the next. Within one damage the
      // operations share the store and the position, so the updates at the end work on whatever
      // the earlier ones left.
      index.Store.Restore(sound);
      d.Apply(index.Store.Image(page));
      TCursorPosition position;
      std::vector<std::function<void()>> operations = {
          [&] {
            int steps = 0;
            if (!index.Search.MoveToFirst(position).Found) return;
            while (index.Search.StepNext(position).Moved) ASSERT_LT(++steps, stepLimit) << "the walk does not end";
          },
          [&] {
            int steps = 0;
            if (!index.Search.MoveToLast(position).Found) return;
            while (index.Search.StepPrior(position).Moved) ASSERT_LT(++steps, stepLimit) << "the walk does not end";
          },
          [&] { index.Search.SeekPosition(60, position); },
          [&] { index.Search.SeekKey(index.LowKey(200).data(), {.NearestAfter = true}, position); },
          [&] { index.Search.CountRangeBounds(index.LowKey(50).data(), index.HighKey(350).data()); },
          [&] { index.Search.KeyHasRecord(index.Key(values[1], values[1]).data(), values[1]); },
          [&] { index.Search.VerifyIndex({.RecordCount = 1000, .KeyCount = 120}); },
          [&] { index.Insert(1, 1); },
          [&] { index.Insert(1000, 1000); },
          [&] { index.Delete(values[1], values[1]); },
          [&] {
            for (std::size_t i = 1; i < values.size(); i += 5) index.Delete(values[i], values[i]);
          },
      };
      for (const auto& operation : operations) {
        const int code = ErrorCodeOf(operation);
        if (code != 0) ++raised;
        // A code other than 0 or 8965 stops the test at once, with the page and the damage named
        // by the trace.
        ASSERT_TRUE(code == 0 || code == err::IndexBuffersCorrupt) << code;
        // Pins are counted after each operation, so a page left pinned is laid to the call that
        // did it.
        ASSERT_EQ(index.Store.PinnedCount(), 0u);
      }
    }
  }
  // Without this the test would also pass if the damage did not reach the pages at all.
  EXPECT_GT(raised, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks a bitmap of 1-based record numbers held in 32-bit words, where record r is bit (r - 1) %
 * 32 of word (r - 1) / 32. The rule behind most cases is that bits above the size stay clear,
 * through resizing, inverting and copying, so that counts and later growth come out right.
 * Stepping is checked first against hand-written cases, then against a plain list walk over mixed
 * words, and last on a large set.
 */
#include "engine/base/RecordsBitmap.h"

#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Reads the set back through TestBit alone, one record at a time, so it can check results without
// relying on the counting or stepping code.
std::vector<std::int32_t> Members(const TRecordsBitmap& b) {
  std::vector<std::int32_t> out;
  for (std::int32_t r = 1; r <= static_cast<std::int32_t>(b.Size()); ++r)
    if (b.TestBit(r)) out.push_back(r);
  return out;
}

std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> out;
  for (std::int32_t r = from; r <= to; ++r) out.push_back(r);
  return out;
}

TEST(RecordsBitmap, NewBitmapIsEmpty) {
  TRecordsBitmap b;
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.AllocatedBytes(), 0u);
  EXPECT_EQ(b.CountSetBits(), 0u);
  std::int32_t rec = 0;
  // With no members a step fails and must leave the caller's record number untouched.
  EXPECT_FALSE(b.StepForward(rec, 1));
  EXPECT_FALSE(b.StepBackward(rec, 1));
  EXPECT_EQ(rec, 0);
}

TEST(RecordsBitmap, SizeFieldsAndTailWord) {
  TRecordsBitmap b;
  b.SetSize(33);
  // 33 records fill one word and spill one bit into a second, hence a tail of 1 and 64 aligned
  // bits.
  EXPECT_EQ(b.WordCount(), 2u);
  EXPECT_EQ(b.TailBits(), 1u);
  EXPECT_EQ(b.AlignedBits(), 64u);
  EXPECT_GE(b.AllocatedBytes(), 8u);
  b.SetAll();
  EXPECT_EQ(b.CountSetBits(), 33u);
  EXPECT_EQ(b.Bits()[1], 1u);  // nothing above record 33
  // Inverting a full set must give an empty one; flipping the 31 unused tail bits as well would
  // leave a count of 31.
  b.Invert();
  EXPECT_EQ(b.CountSetBits(), 0u);

  b.SetSize(64);
  // A tail of 0 means that the last word is fully used, not that it is empty, so SetAll and Invert
  // must still cover all 32 of its bits.
  EXPECT_EQ(b.TailBits(), 0u);
  b.SetAll();
  EXPECT_EQ(b.CountSetBits(), 64u);
  b.ClearBit(64);
  b.Invert();
  EXPECT_EQ(Members(b), std::vector<std::int32_t>{64});
}

TEST(RecordsBitmap, ShrinkClearsAboveAndGrowAddsClearRecords) {
  TRecordsBitmap b;
  b.SetSize(100);
  b.SetAll();
  const std::uint32_t allocated = b.AllocatedBytes();
  b.SetSize(50);
  EXPECT_EQ(Members(b), Range(1, 50));
  EXPECT_EQ(b.CountSetBits(), 50u);
  EXPECT_EQ(b.AllocatedBytes(), allocated);  // the allocation is kept
  // Growing again within the kept allocation would bring records 51 to 100 back if the shrink had
  // not cleared them.
  b.SetSize(100);
  EXPECT_EQ(Members(b), Range(1, 50));
  b.SetSize(2000);
  b.SetBit(2000);
  // 50 survivors plus record 2000: the records added by growing start out clear.
  EXPECT_EQ(b.CountSetBits(), 51u);
}

TEST(RecordsBitmap, SizeZeroReleasesStorage) {
  TRecordsBitmap b;
  b.SetSize(500);
  b.SetAll();
  b.SetSize(0);
  EXPECT_EQ(b.AllocatedBytes(), 0u);
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.CountSetBits(), 0u);
  b.SetSize(40);
  EXPECT_EQ(b.CountSetBits(), 0u);
}

TEST(RecordsBitmap, RecordsOutsideTheSize) {
  TRecordsBitmap b;
  b.SetSize(10);
  // Zero and negative records are ignored without an error, unlike those above the size.
  b.SetBit(0);
  b.SetBit(-3);
  EXPECT_EQ(b.CountSetBits(), 0u);
  EXPECT_FALSE(b.TestBit(0));
  EXPECT_FALSE(b.TestBit(-1));
  EXPECT_FALSE(b.TestBit(11));
  // Clearing outside the size has no effect and does not throw, as such a record is not set
  // anyway.
  b.ClearBit(11);
  b.ClearBit(0);
  // A set above the size would break the clear-above-size rule that counting
  // and inverting rely on; it is refused rather than dropped.
  EXPECT_THROW(b.SetBit(11), std::out_of_range);
  // Record 32 shares the first word with record 10, so the limit is the size and not the storage
  // behind it.
  EXPECT_THROW(b.SetBit(32), std::out_of_range);
  EXPECT_EQ(b.CountSetBits(), 0u);
  EXPECT_THROW(b.SetSize(-1), std::invalid_argument);
}

TEST(RecordsBitmap, StepThroughSparseMembers) {
  TRecordsBitmap b;
  b.SetSize(40);
  for (int r : {3, 5, 40}) b.SetBit(r);
  struct Case {
    bool forward;
    std::int32_t from;
    std::int32_t count;
    bool ok;
    std::int32_t to;
  };
  // A step goes to the count-th member strictly beyond the start, which need not be a member
  // itself. From 41 back by 2 passes 40 and lands on 5. Starts outside the set are allowed, and a
  // count of 0 fails.
  const Case cases[] = {
      {true, 0, 1, true, 3},    {true, 0, 3, true, 40},   {true, 0, 4, false, 0},  {true, 3, 1, true, 5},
      {true, 5, 1, true, 40},   {true, 40, 1, false, 40}, {true, -7, 1, true, 3},  {true, 0, 0, false, 0},
      {false, 41, 2, true, 5},  {false, 41, 1, true, 40}, {false, 3, 1, false, 3}, {false, 40, 2, true, 3},
      {false, 41, 4, false, 41}, {false, 1000, 1, true, 40}, {false, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    std::int32_t rec = c.from;
    bool ok = c.forward ? b.StepForward(rec, c.count) : b.StepBackward(rec, c.count);
    EXPECT_EQ(ok, c.ok) << (c.forward ? "forward" : "backward") << " from " << c.from << " by " << c.count;
    // After a failed step the record must still be the starting one, so the "to" value of failing
    // cases is not used.
    EXPECT_EQ(rec, ok ? c.to : c.from) << (c.forward ? "forward" : "backward") << " from " << c.from;
  }
}

TEST(RecordsBitmap, StepThroughFullWords) {
  TRecordsBitmap b;
  b.SetSize(64);
  b.SetAll();
  std::int32_t rec = 10;
  EXPECT_TRUE(b.StepForward(rec, 30));
  EXPECT_EQ(rec, 40);
  rec = 64;
  // The start is not counted: 63 is the first member back, so the 33rd is 64 - 33 = 31, across the
  // word boundary.
  EXPECT_TRUE(b.StepBackward(rec, 33));
  EXPECT_EQ(rec, 31);
  rec = 0;
  EXPECT_TRUE(b.StepForward(rec, 64));
  EXPECT_EQ(rec, 64);
  rec = 0;
  // Only 64 members exist, so one step more has to fail instead of running past the last word.
  EXPECT_FALSE(b.StepForward(rec, 65));
  rec = 65;
  EXPECT_TRUE(b.StepBackward(rec, 64));
  EXPECT_EQ(rec, 1);
}

TEST(RecordsBitmap, StepsAgreeWithAPlainWalkOverMixedWords) {
  // Zero, full and partly set words in a row, walked with every step length.
  TRecordsBitmap b;
  b.SetSize(300);
  std::vector<std::int32_t> members;
  for (std::int32_t r = 1; r <= 300; ++r) {
    // Record 7 sits alone in the first word, the second is empty, 65 to 128 fill two whole words,
    // 129 to 192 are two empty ones, and every third record above 200 gives partly set words.
    bool in = (r > 64 && r <= 128) || (r > 200 && r % 3 == 0) || r == 7 || r == 300;
    if (in) {
      b.SetBit(r);
      members.push_back(r);
    }
  }
  EXPECT_EQ(b.CountSetBits(), members.size());
  // Starts at 0 and 301 lie just outside either end, so a walk can reach the first and the last
  // member.
  for (std::int32_t from = 0; from <= 301; from += 1) {
    for (std::int32_t count : {1, 2, 31, 32, 33, 70, 200}) {
      std::vector<std::int32_t> after, before;
      for (std::int32_t m : members) {
        if (m > from) after.push_back(m);
        // Inserting at the front keeps the nearest lower member first, so before[count - 1] is the
        // count-th one going back.
        if (m < from) before.insert(before.begin(), m);
      }
      std::int32_t rec = from;
      bool ok = b.StepForward(rec, count);
      ASSERT_EQ(ok, after.size() >= static_cast<std::size_t>(count)) << "forward " << from << " " << count;
      if (ok) {
        ASSERT_EQ(rec, after[count - 1]) << "forward " << from << " " << count;
      }
      rec = from;
      ok = b.StepBackward(rec, count);
      ASSERT_EQ(ok, before.size() >= static_cast<std::size_t>(count)) << "backward " << from << " " << count;
      if (ok) {
        ASSERT_EQ(rec, before[count - 1]) << "backward " << from << " " << count;
      }
    }
  }
}

TEST(RecordsBitmap, CombineInvertAndCopy) {
  TRecordsBitmap a, b;
  a.SetSize(70);
  b.SetSize(70);
  for (int r : {1, 2, 33, 69, 70}) a.SetBit(r);
  for (int r : {2, 3, 33, 70}) b.SetBit(r);

  TRecordsBitmap both;
  both.CopyFrom(a);
  both.IntersectWith(b);
  EXPECT_EQ(Members(both), (std::vector<std::int32_t>{2, 33, 70}));

  TRecordsBitmap either;
  either.CopyFrom(a);
  either.UnionWith(b);
  EXPECT_EQ(Members(either), (std::vector<std::int32_t>{1, 2, 3, 33, 69, 70}));

  either.Invert();
  // 70 records less the 6 members leave 64.
  EXPECT_EQ(either.CountSetBits(), 64u);
  EXPECT_FALSE(either.TestBit(70));
  EXPECT_TRUE(either.TestBit(68));
  EXPECT_EQ(either.Bits()[2] >> 6, 0u);  // bits above record 70 stay clear

  either.ClearAll();
  EXPECT_EQ(either.CountSetBits(), 0u);

  // Copying a smaller bitmap over a larger one leaves nothing of the larger.
  TRecordsBitmap big;
  big.SetSize(1000);
  big.SetAll();
  big.CopyFrom(a);
  EXPECT_EQ(big.Size(), 70u);
  EXPECT_EQ(Members(big), Members(a));
  // Growing back to the old size would expose leftovers of the 1000 set bits; only the 5 members
  // copied from a may remain.
  big.SetSize(1000);
  EXPECT_EQ(big.CountSetBits(), 5u);
}

TEST(RecordsBitmap, CombiningDifferentSizesIsRefused) {
  TRecordsBitmap a, b;
  a.SetSize(64);
  b.SetSize(65);
  // One record of difference is enough to be refused, whichever side is the larger.
  EXPECT_THROW(a.IntersectWith(b), std::invalid_argument);
  EXPECT_THROW(b.UnionWith(a), std::invalid_argument);
}

TEST(RecordsBitmap, LargeSetsAreCountedAndWalked) {
  TRecordsBitmap b;
  b.SetSize(800000);
  b.SetAll();
  b.ClearBit(400000);
  EXPECT_EQ(b.CountSetBits(), 799999u);
  std::int32_t rec = 0;
  // Record 400000 is the gap, so the 400000th member is one further on, at 400001.
  EXPECT_TRUE(b.StepForward(rec, 400000));
  EXPECT_EQ(rec, 400001);
  rec = 800001;
  // Going back, 800000 down to 400001 are already 400000 members, so the gap is not reached.
  EXPECT_TRUE(b.StepBackward(rec, 400000));
  EXPECT_EQ(rec, 400001);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks what index searches return and where they leave the cursor, on small in-memory indexes
 * whose answers can be worked out by hand. Updates fill a page store, and the search object reads
 * the same store. A result comes in two parts, the flags returned and the TCursorPosition passed
 * in, which carries the current entry from one call to the next. Steps, runs of records and range
 * marking therefore start from a position that an earlier seek has set. Tests of restarts and of
 * damaged separators change the store directly between calls.
 */
#include "engine/cursor/BTreeSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TMemoryPageStore;
using testing::TTestIndex;

// Values 10, 20, ..., 1000 for records 1 .. 100 in 9-byte keys: two
// leaves or more under a root branch.
class BTreeSearchTest : public ::testing::Test {
 protected:
  // Values and records rise together, so value v belongs to record v / 10 and stands at position v
  // / 10. The expected results below rest on that.
  BTreeSearchTest() {
    for (int i = 1; i <= 100; ++i) Index.Insert(i * 10, i);
  }

  // The leftmost leaf and its successor.
  std::unique_ptr<TIndexPageData> FirstLeaf() {
    // Entries count from 1, so following entry 1 at each level ends at the leftmost leaf.
    auto page = Index.Store.ReadPage(Index.Store.Root);
    while (!page->IsLeaf()) page = Index.Store.ReadPage(page->GetEntryReference(1));
    return page;
  }

  std::int32_t ValueAt(const TCursorPosition& position) { return TTestIndex::ValueOf(position.GetCurrentKey()); }

  // gtest builds a new fixture for each test, so an insert or a page edit in one does not show in
  // another.
  TTestIndex Index{9};
  TCursorPosition Position;
};

TEST_F(BTreeSearchTest, NearestSeeksLandOnTheFirstEntryNotBelowTheKey) {
  const auto leaf = FirstLeaf();
  // The place of the leaf boundary is read from the tree, so the cases hold wherever the split
  // fell. If the first leaf ended at 380, the middle case would seek 385 and land on 390 at
  // position 39, the first entry of the next leaf.
  const std::int32_t lastOfLeaf = TTestIndex::ValueOf(leaf->GetEntryKey(leaf->GetKeyCount()));
  struct Case {
    std::int32_t Value;
    std::int32_t Position;
    bool AtEOF;
  };
  // Below every key; between the first leaf and the next; above every key.
  for (const Case& c : {Case{-5, 1, false}, Case{lastOfLeaf + 5, lastOfLeaf / 10 + 1, false}, Case{1005, 100, true}}) {
    SCOPED_TRACE(c.Value);
    const TSeekResult seek = Index.Search.SeekKey(Index.LowKey(c.Value).data(), {.NearestAfter = true}, Position);
    EXPECT_FALSE(seek.Found);
    EXPECT_FALSE(seek.Restart);
    EXPECT_EQ(Position.GetPosition(), c.Position);
    EXPECT_EQ(ValueAt(Position), c.Position * 10);
    EXPECT_FALSE(Position.AtBOF());
    // Past the last key the position still rests on a real entry, number 100, and AtEOF alone
    // tells that the key sought lies beyond it.
    EXPECT_EQ(Position.AtEOF(), c.AtEOF);
  }
  // An exact key is found, wherever it lies.
  for (std::int32_t v : {10, lastOfLeaf, lastOfLeaf + 10, 1000}) {
    // The values include the last key of the first leaf and the first of the next, where a descent
    // that picks the wrong child would miss.
    EXPECT_TRUE(Index.Search.SeekKey(Index.Key(v, v / 10).data(), {}, Position).Found);
    EXPECT_EQ(Position.GetPosition(), v / 10);
    EXPECT_EQ(Position.GetCurrentRecordNumber(), v / 10);
  }
}

TEST_F(BTreeSearchTest, AMissWithoutNearestLeavesThePositionAlone) {
  ASSERT_TRUE(Index.Search.SeekPosition(42, Position).Found);
  // 425 falls between 420 and 430. Without NearestAfter the miss may not move the cursor to 430,
  // so it stays on entry 42.
  const TSeekResult seek = Index.Search.SeekKey(Index.Key(425, 1).data(), {}, Position);
  EXPECT_FALSE(seek.Found);
  EXPECT_EQ(Position.GetPosition(), 42);
  EXPECT_EQ(ValueAt(Position), 420);
}

TEST_F(BTreeSearchTest, ExactSeeksIgnoreTheRecordIDSuffix) {
  // The new entry has the same value and a higher record, so it sorts right after (500, 50) and
  // takes position 51.
  Index.Insert(500, 777);
  // Value 500 is held by records 50 and 777; record 999 has none.
  ASSERT_TRUE(Index.Search.SeekExactKey(Index.Key(500, 999).data(), Position).Found);
  EXPECT_EQ(ValueAt(Position), 500);
  EXPECT_TRUE(Position.GetCurrentRecordNumber() == 50 || Position.GetCurrentRecordNumber() == 777);
  // Either entry with the value is a correct hit, but the position has to agree with the record
  // the cursor stands on.
  EXPECT_EQ(Position.GetPosition(), Position.GetCurrentRecordNumber() == 50 ? 50 : 51);
  // Record 50 exists but value 505 does not, so the value decides the match, and the miss leaves
  // the cursor on 500.
  EXPECT_FALSE(Index.Search.SeekExactKey(Index.Key(505, 50).data(), Position).Found);
  EXPECT_EQ(ValueAt(Position), 500);
}

TEST_F(BTreeSearchTest, KeyTestsSeeTheWholeKey) {
  EXPECT_TRUE(Index.Search.KeyExists(Index.Key(20, 2).data()).Found);
  // Value 20 is held by record 2 alone, so the same value with record 3 is a different key.
  EXPECT_FALSE(Index.Search.KeyExists(Index.Key(20, 3).data()).Found);
  EXPECT_TRUE(Index.Search.KeyHasRecord(Index.Key(20, 2).data(), 2).Found);
  // Here the key is present but the record asked for differs from the one its entry carries, and
  // that counts as a miss.
  EXPECT_FALSE(Index.Search.KeyHasRecord(Index.Key(20, 2).data(), 3).Found);
  EXPECT_FALSE(Index.Search.KeyHasRecord(Index.Key(25, 2).data(), 2).Found);
  // A branch entry whose key is not its child's first key is caught.
  auto root = Index.Store.ReadPage(Index.Store.Root);
  ASSERT_TRUE(root->IsBranch());
  const std::int32_t second = TTestIndex::ValueOf(root->GetEntryKey(2));
  // The separator is lowered to a value between the two leaves. If the second leaf starts at 390,
  // it becomes 385, still above 380, so descents keep choosing the right leaf and just the match
  // with the child's first key is broken.
  root->SetEntryKey(Index.Key(second - 5, 0).data(), 2);
  Index.Store.WritePage(Index.Store.Root, *root);
  // KeyExists follows the separators and still finds the key, while KeyHasRecord also compares
  // them with the child's first key and so answers no.
  EXPECT_TRUE(Index.Search.KeyExists(Index.Key(second, second / 10).data()).Found);
  EXPECT_FALSE(Index.Search.KeyHasRecord(Index.Key(second, second / 10).data(), second / 10).Found);
  EXPECT_FALSE(Index.Search.VerifyIndex({}));
}

TEST_F(BTreeSearchTest, RangeBoundsCountTheKeysInside) {
  const auto leaf = FirstLeaf();
  const std::int32_t lastOfLeaf = TTestIndex::ValueOf(leaf->GetEntryKey(leaf->GetKeyCount()));
  struct Case {
    std::int32_t Low, High;
    std::int32_t Start, End, Count;
  };
  // LowKey and HighKey take in all records of their value, so both bounds are inclusive: -50 to 35
  // covers 10, 20 and 30, positions 1 to 3. An empty range reports 0 for start and end as well as
  // for the count.
  const Case cases[] = {
      {10, 1000, 1, 100, 100},
      {-50, 35, 1, 3, 3},
      // The start lies past the first leaf's last key: found on the next leaf.
      {lastOfLeaf + 1, lastOfLeaf + 10, lastOfLeaf / 10 + 1, lastOfLeaf / 10 + 1, 1},
      {lastOfLeaf, lastOfLeaf + 9, lastOfLeaf / 10, lastOfLeaf / 10, 1},
      {1005, 2000, 0, 0, 0},  // past every key
      {-9, 5, 0, 0, 0},       // before every key
      {21, 29, 0, 0, 0},      // between two keys: never a negative count
      {500, 400, 0, 0, 0},    // start above end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Low) + ".." + std::to_string(c.High));
    const TRangeBounds bounds = Index.Search.CountRangeBounds(Index.LowKey(c.Low).data(), Index.HighKey(c.High).data());
    EXPECT_EQ(bounds.Start, c.Start);
    EXPECT_EQ(bounds.End, c.End);
    EXPECT_EQ(bounds.Count(), c.Count);
  }
}

TEST_F(BTreeSearchTest, StepsStopAtTheEndsAndAtABound) {
  ASSERT_TRUE(Index.Search.MoveToFirst(Position).Found);
  EXPECT_FALSE(Index.Search.StepPrior(Position).Moved);
  EXPECT_EQ(Position.GetPosition(), 1);
  // The bound is the highest key for 30. From 10 the steps reach 20 and 30, and the third is
  // refused because 40 lies above the bound, leaving the cursor where it was.
  const auto bound = Index.HighKey(30);
  EXPECT_TRUE(Index.Search.StepNext(Position, {.Bound = bound.data()}).Moved);
  EXPECT_TRUE(Index.Search.StepNext(Position, {.Bound = bound.data()}).Moved);
  EXPECT_FALSE(Index.Search.StepNext(Position, {.Bound = bound.data()}).Moved);
  EXPECT_EQ(ValueAt(Position), 30);
  EXPECT_EQ(Position.GetPosition(), 3);

  // Backwards across the leaf boundary, then held by a lower bound.
  const auto leaf = FirstLeaf();
  const std::int32_t firstOfNext = TTestIndex::ValueOf(leaf->GetEntryKey(leaf->GetKeyCount())) + 10;
  ASSERT_TRUE(Index.Search.SeekKey(Index.Key(firstOfNext, firstOfNext / 10).data(), {}, Position).Found);
  // The lower bound admits the entry just before the boundary and nothing below it, so one step
  // back succeeds and the second is held.
  const auto low = Index.LowKey(firstOfNext - 10);
  // Kept before the step, because the step overwrites the position. The comparison afterwards
  // proves that the cursor changed leaves.
  const std::int32_t nextLeaf = Position.GetPageNumber();
  EXPECT_TRUE(Index.Search.StepPrior(Position, {.Bound = low.data()}).Moved);
  EXPECT_EQ(Position.GetPosition(), firstOfNext / 10 - 1);
  EXPECT_EQ(ValueAt(Position), firstOfNext - 10);
  EXPECT_NE(Position.GetPageNumber(), nextLeaf);
  EXPECT_FALSE(Index.Search.StepPrior(Position, {.Bound = low.data()}).Moved);
  EXPECT_EQ(ValueAt(Position), firstOfNext - 10);

  ASSERT_TRUE(Index.Search.MoveToLast(Position).Found);
  EXPECT_EQ(Position.GetPosition(), 100);
  EXPECT_FALSE(Index.Search.StepNext(Position).Moved);
  EXPECT_EQ(Position.GetPosition(), 100);
}

TEST_F(BTreeSearchTest, ARestartCommitsNothing) {
  ASSERT_TRUE(Index.Search.SeekPosition(7, Position).Found);
  // The root, then the leaf; a positional seek reads the root once more
  // for the count, a range descends twice.
  for (int pin : {1, 2, 3, 4}) {
    SCOPED_TRACE(pin);
    Index.Store.RestartAtPin = pin;
    // The restart is tied to the number of pins since this count was last cleared, so it is
    // cleared before each operation to make pin mean that operation's own first, second or later
    // page.
    Index.Store.PinCalls = 0;
    // An operation is tried just while it still pins that many pages: two for a key seek, three
    // for a positional seek and four for a range. Beyond that it would finish without a restart.
    if (pin <= 2) {
      EXPECT_TRUE(Index.Search.SeekKey(Index.Key(500, 50).data(), {}, Position).Restart);
    }
    Index.Store.PinCalls = 0;
    if (pin <= 3) {
      EXPECT_TRUE(Index.Search.SeekPosition(60, Position).Restart);
    }
    Index.Store.PinCalls = 0;
    EXPECT_TRUE(Index.Search.CountRangeBounds(Index.LowKey(1).data(), Index.HighKey(999).data()).Restart);
    EXPECT_EQ(Position.GetPosition(), 7);
    EXPECT_EQ(Index.Store.PinnedCount(), 0u);
  }
  // Crossing to the next leaf may ask for a restart too.
  const auto leaf = FirstLeaf();
  // The first leaf begins at position 1, so its key count is also the position of its last entry,
  // and the next step has to pin another page.
  ASSERT_TRUE(Index.Search.SeekPosition(leaf->GetKeyCount(), Position).Found);
  Index.Store.PinCalls = 0;
  Index.Store.RestartAtPin = 1;
  EXPECT_TRUE(Index.Search.StepNext(Position).Restart);
  EXPECT_EQ(Position.GetPosition(), leaf->GetKeyCount());
  Index.Store.RestartAtPin = 0;
}

TEST_F(BTreeSearchTest, TheEmptyIndexGivesTheEmptyPosition) {
  // Position is handed to a second index here. Seeks on it must put the cursor in the empty state,
  // where both ends hold at once and there is no current entry.
  TTestIndex empty(9);
  EXPECT_FALSE(empty.Search.SeekPosition(5, Position).Found);
  EXPECT_TRUE(Position.AtBOF());
  EXPECT_TRUE(Position.AtEOF());
  EXPECT_EQ(Position.GetPosition(), 0);
  EXPECT_FALSE(Position.HasEntry());
  EXPECT_FALSE(empty.Search.SeekKey(empty.Key(1, 1).data(), {.NearestAfter = true}, Position).Found);
  EXPECT_EQ(Position.GetPosition(), 0);
  EXPECT_FALSE(empty.Search.MoveToLast(Position).Found);
  EXPECT_FALSE(empty.Search.StepNext(Position).Moved);
  EXPECT_EQ(empty.Search.CountRangeBounds(empty.LowKey(0).data(), empty.HighKey(9).data()).Count(), 0);
  EXPECT_EQ(empty.Search.CountKeys().Count, 0);
  EXPECT_TRUE(empty.Search.VerifyIndex({.KeyCount = 0}));
  // A total that differs from the one expected makes the check return false and does not raise.
  EXPECT_FALSE(empty.Search.VerifyIndex({.KeyCount = 1}));
}

TEST_F(BTreeSearchTest, ConsecutiveRecordsAreCountedOnThePageHeld) {
  ASSERT_TRUE(Index.Search.SeekPosition(5, Position).Found);
  // The run counts the current entry. Forwards from record 5 the limit of 3 is reached at record
  // 7; backwards it is 5, 4, 3, 2, 1, five in all; forwards without a near limit it ends with the
  // leaf, which holds key count - 4 entries from position 5 on.
  EXPECT_EQ(TBTreeSearch::CountConsecutiveRecords(Position, 3, true), 3);
  EXPECT_EQ(TBTreeSearch::CountConsecutiveRecords(Position, 100, false), 5);
  EXPECT_EQ(TBTreeSearch::CountConsecutiveRecords(Position, 100, true), FirstLeaf()->GetKeyCount() - 4);
  // Value 65 puts record 1000 after record 6, so the run from 5 breaks after two entries. The seek
  // is repeated because the position was taken before the insert.
  Index.Insert(65, 1000);  // record 1000 between 6 and 7
  ASSERT_TRUE(Index.Search.SeekPosition(5, Position).Found);
  EXPECT_EQ(TBTreeSearch::CountConsecutiveRecords(Position, 100, true), 2);
}

TEST_F(BTreeSearchTest, AKeyRangeMarksItsRecords) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(100);
  // 195 is not in the index, so the cursor lands on 200, record 20. Marking up to 800 then sets
  // bits 20 to 80, which is 61 bits, both ends included.
  ASSERT_FALSE(Index.Search.SeekKey(Index.LowKey(195).data(), {.NearestAfter = true}, Position).Found);
  EXPECT_TRUE(Index.Search.MarkKeyRange(Position, Index.HighKey(800).data(), bitmap));
  EXPECT_EQ(bitmap.CountSetBits(), 61u);
  EXPECT_FALSE(bitmap.TestBit(19));
  EXPECT_TRUE(bitmap.TestBit(20));
  EXPECT_TRUE(bitmap.TestBit(80));
  EXPECT_FALSE(bitmap.TestBit(81));
  // A record the table does not have is damage.
  bitmap.SetSize(50);
  bitmap.ClearAll();
  // The range runs up to record 80 while the bitmap now covers 50, so marking has to raise and not
  // write past its end.
  EXPECT_EQ(testing::ErrorCodeOf([&] { Index.Search.MarkKeyRange(Position, Index.HighKey(800).data(), bitmap); }),
            err::IndexBuffersCorrupt);
}

TEST(KeyViolation, NamesThePrimaryIndexByThatName) {
  for (const auto& [name, shown] : {std::pair<std::string, std::string>{"", "Primary"}, {"ByName", "ByName"}}) {
    try {
      RaiseKeyViolation(name, {.Database = "shop", .Table = "customer"});
      // Without this a call that returned normally would skip the catch block and let the test
      // pass.
      ADD_FAILURE() << "nothing raised";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::DuplicateKey);
      // The whole text is compared. It names the index and the table, while the database passed in
      // does not appear.
      EXPECT_EQ(std::string(e.what()),
                "Tarn Engine Error # 9729 Duplicate key found in the index '" + shown + "' of the table 'customer'");
    }
  }
}

// Partial keys: the bytes given, then the lowest values. A String(10) key
// (flag + 11 bytes) of a unique index.
class PartialKeyTest : public ::testing::Test {
 protected:
  PartialKeyTest() {
    int record = 0;
    for (const char* name : {"JONES", "SMITH", "SMYTH"}) Update.InsertKey(Key(name).data(), ++record);
  }
  static std::vector<std::uint8_t> Key(const std::string& text) {
    // The zeros after the text sort below any letter, so a short key such as SM stands before
    // SMITH and a nearest seek lands on the first entry that begins with it. The text may be at
    // most 11 bytes, since the copy is not limited.
    std::vector<std::uint8_t> key(12, 0);
    key[0] = 1;
    std::memcpy(key.data() + 1, text.data(), text.size());
    return key;
  }
  // The key length of 12 and the unique flag are given to both the store and the comparer and must
  // agree. Both are declared before the update and search objects because members are built in
  // order of declaration and those two are constructed from them.
  TMemoryPageStore Store{1024, {12, true, false, kc::None}};
  TIndexKeyComparer Keys{{{11, true, false}}, 12, true, 0x0409};
  TBTreeUpdate Update{Store, Keys};
  TBTreeSearch Search{Store, Keys};
  TCursorPosition Position;
};

TEST_F(PartialKeyTest, FoundOnlyWhenTheEntryStartsWithTheGivenBytes) {
  struct Case {
    const char* Given;
    bool Found;
    std::int32_t Record;
    bool AtEOF;
  };
  const Case cases[] = {
      {"SM", true, 2, false},
      {"SMY", true, 3, false},
      {"SA", false, 2, false},  // stands on the next key, SMITH
      {"SN", false, 3, true},   // past every key: the last one, at EOF
      {"J", true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given);
    // The flag byte in front of the text counts too, so SM compares 3 bytes. For SA the cursor
    // still lands on SMITH, but the third byte differs and the seek reports no match.
    const std::uint32_t length = 1 + static_cast<std::uint32_t>(std::strlen(c.Given));
    const TSeekResult seek = Search.SeekKey(Key(c.Given).data(), {.NearestAfter = true, .MatchLength = length}, Position);
    EXPECT_EQ(seek.Found, c.Found);
    EXPECT_EQ(Position.GetCurrentRecordNumber(), c.Record);
    EXPECT_EQ(Position.AtEOF(), c.AtEOF);
  }
}

// The text index: 68-byte words with the RecordID, compressed leaves and
// no counts on its branches.
TEST(TextIndexTree, WordsKeepTheirOrderWithoutCounts) {
  TMemoryPageStore store(1024, {TextIndexKeyLength, false, true, kc::Full});
  const TIndexKeyComparer keys = TIndexKeyComparer::ForTextIndex(0);
  TBTreeUpdate update(store, keys);
  TBTreeSearch search(store, keys);
  std::vector<std::vector<std::uint8_t>> words;
  for (int record = 1; record <= 400; ++record) {
    std::vector<std::uint8_t> key(TextIndexKeyLength, 0);
    // The word starts at byte 3 and the record's four bytes at 64, filling the 68. Byte 2
    // alternates between 1 and 2, so the keys fall into two groups that sort one after the other.
    key[0] = 1;
    key[2] = static_cast<std::uint8_t>(1 + record % 2);
    // 7919 shares no factor with 1000, so the 400 numbers all differ and arrive out of order:
    // record 1 gives word919 and record 2 word838.
    const std::string word = "word" + std::to_string(record * 7919 % 1000);
    std::memcpy(key.data() + 3, word.data(), word.size());
    EncodeIntegerKey(record, key.data() + 64);
    update.InsertKey(key.data(), record);
    words.push_back(key);
  }
  // Vectors of unsigned bytes sort as memcmp does for equal lengths, which is the order the walk
  // must produce.
  std::sort(words.begin(), words.end());
  EXPECT_TRUE(search.VerifyIndex({.RecordCount = 400}));
  TCursorPosition position;
  ASSERT_TRUE(search.MoveToFirst(position).Found);
  std::size_t seen = 0;
  do {
    // Stops a walk that returns too many entries before words is read past its end, and so also
    // ends one that goes round in a loop.
    ASSERT_LT(seen, words.size());
    EXPECT_EQ(std::memcmp(position.GetCurrentKey(), words[seen].data(), TextIndexKeyLength), 0) << seen;
    ++seen;
  } while (search.StepNext(position).Moved);
  EXPECT_EQ(seen, words.size());
  // Every second word in sorted order is deleted, which thins out the whole tree and leaves 200
  // words, those at odd places.
  for (std::size_t i = 0; i < words.size(); i += 2) update.DeleteKey(words[i].data());
  // RecordCount stays at 400 with 200 keys left, so it is not taken as the number of keys
  // expected.
  EXPECT_TRUE(search.VerifyIndex({.RecordCount = 400}));
  EXPECT_TRUE(search.KeyExists(words[1].data()).Found);
  EXPECT_FALSE(search.KeyExists(words[0].data()).Found);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

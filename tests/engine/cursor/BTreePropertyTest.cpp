// Random inserts and deletes on a non-unique index against a multiset of
// (value, RecordID): after every step the tree must hold exactly the
// multiset's entries in order, verify, account for every page as either in
// the tree or on the free chain, and answer positional seeks, nearest seeks
// and range counts as the multiset does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/Sanitizer.h"
#include "tests/engine/cursor/BTreeTestIndex.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TEntry;
using testing::TTestIndex;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kScale = 3;  // the sanitizer build runs the same walks, shorter
#else
constexpr int kScale = 1;
#endif

struct TPropertyCase {
  const char* Name;
  std::uint16_t KeyLength;
  std::uint8_t Compression;
  // Keys the index grows to before it shrinks to nothing again.
  int Peak;
  int Rounds;
  // Levels the full-size run must reach.
  int MinDepth;
};

// 1,024-byte pages. 9-byte keys: 77 to a leaf, 59 to a branch, so 3,600
// keys reach a third level; 100-byte keys: 9 to a page; 337-byte keys (the
// largest a 1,024-byte page takes): 2 to a page. Compressed leaves hold
// more and split by bytes.
const TPropertyCase kCases[] = {
    {"Short", 9, kc::None, 3600 / kScale, 1, 3},
    {"ShortCompressed", 9, kc::Full, 1200 / kScale, 1, 2},
    {"Medium", 100, kc::None, 600 / kScale, 2, 4},
    {"Big", 337, kc::None, 240 / kScale, 3, 7},
    {"BigCompressed", 337, kc::Full, 400 / kScale, 2, 4},
};

class BTreeProperty : public ::testing::TestWithParam<TPropertyCase> {};

// Entries of model with a value below v.
std::int64_t CountBelow(const std::vector<TEntry>& model, std::int32_t v) {
  return std::lower_bound(model.begin(), model.end(), TEntry{v, INT32_MIN}) - model.begin();
}

void CheckSeeks(TTestIndex& index, const std::vector<TEntry>& model, std::mt19937& random) {
  const auto size = static_cast<std::int64_t>(model.size());
  TCursorPosition position;
  // The n-th entry, and the edges either side.
  for (std::int64_t n : {std::uniform_int_distribution<std::int64_t>(0, size + 1)(random), std::int64_t{1}, size}) {
    const TSeekResult seek = index.Search.SeekPosition(n, position);
    ASSERT_FALSE(seek.Restart);
    if (size == 0) {
      ASSERT_FALSE(seek.Found);
      ASSERT_TRUE(position.AtBOF() && position.AtEOF());
      ASSERT_EQ(position.GetPosition(), 0);
      continue;
    }
    const std::int64_t expected = std::clamp<std::int64_t>(n, 1, size);
    ASSERT_EQ(seek.Found, n >= 1 && n <= size) << n;
    ASSERT_EQ(position.GetPosition(), expected) << n;
    ASSERT_EQ(position.AtBOF(), n < 1);
    ASSERT_EQ(position.AtEOF(), n > size);
    ASSERT_EQ(TEntry(TTestIndex::ValueOf(position.GetCurrentKey()), position.GetCurrentRecordNumber()),
              model[static_cast<std::size_t>(expected - 1)]);
  }
  if (size == 0) return;
  // The nearest entry at or after a value: 1 + the keys before it.
  std::uniform_int_distribution<std::int32_t> values(-2, 302);
  const std::int32_t v = values(random);
  const TSeekResult seek = index.Search.SeekKey(index.LowKey(v).data(), {.NearestAfter = true}, position);
  ASSERT_FALSE(seek.Restart);
  ASSERT_FALSE(seek.Found);
  const std::int64_t below = CountBelow(model, v);
  ASSERT_EQ(position.GetPosition(), std::min(below + 1, size)) << v;
  ASSERT_EQ(position.AtEOF(), below == size) << v;
  // A range of values counts its entries.
  std::int32_t low = values(random);
  std::int32_t high = values(random);
  const TRangeBounds bounds = index.Search.CountRangeBounds(index.LowKey(low).data(), index.HighKey(high).data());
  ASSERT_FALSE(bounds.Restart);
  const std::int64_t inRange = low > high ? 0 : CountBelow(model, high + 1) - CountBelow(model, low);
  ASSERT_EQ(bounds.Count(), inRange) << low << ".." << high;
  if (inRange > 0) {
    ASSERT_EQ(bounds.Start, CountBelow(model, low) + 1);
    ASSERT_EQ(bounds.End, CountBelow(model, high + 1));
  }
}

TEST_P(BTreeProperty, RandomInsertsAndDeletesMatchAMultiset) {
  const TPropertyCase& c = GetParam();
  TTestIndex index(c.KeyLength, c.Compression);
  std::multiset<TEntry> model;
  std::vector<TEntry> present;  // the same entries, for picking one to delete
  std::mt19937 random(c.KeyLength * 31 + c.Compression);
  std::uniform_int_distribution<std::int32_t> values(0, 300);
  std::int32_t nextID = 0;
  int step = 0;

  auto runStep = [&](bool growing) {
    const bool insert = present.empty() || std::bernoulli_distribution(growing ? 0.75 : 0.25)(random);
    if (insert) {
      const TEntry entry{values(random), ++nextID};
      index.Insert(entry.first, entry.second);
      model.insert(entry);
      present.push_back(entry);
    } else {
      const std::size_t i = std::uniform_int_distribution<std::size_t>(0, present.size() - 1)(random);
      const TEntry entry = present[i];
      present[i] = present.back();
      present.pop_back();
      index.Delete(entry.first, entry.second);
      model.erase(model.find(entry));
    }
    ++step;
    const std::vector<TEntry> expected(model.begin(), model.end());
    ASSERT_EQ(index.Walk(), expected) << "step " << step;
    ASSERT_TRUE(index.Sound(static_cast<std::int64_t>(model.size()))) << "step " << step;
    CheckSeeks(index, expected, random);
  };

  int deepest = 0;
  for (int round = 0; round < c.Rounds; ++round) {
    while (static_cast<int>(model.size()) < c.Peak) {
      ASSERT_NO_FATAL_FAILURE(runStep(true));
      deepest = std::max(deepest, index.Depth());
    }
    while (!model.empty()) ASSERT_NO_FATAL_FAILURE(runStep(false));
    // Emptied: no root, and every page ever taken is free.
    EXPECT_EQ(index.Store.Root, 0);
    EXPECT_EQ(static_cast<std::int32_t>(index.Store.FreeChain().size()), index.Store.PageCount());
  }
  RecordProperty("Depth", deepest);
  if (kScale == 1) {
    EXPECT_GE(deepest, c.MinDepth);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages1024, BTreeProperty, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TPropertyCase>& info) { return std::string(info.param.Name); });

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

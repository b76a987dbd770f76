/*
 * Checks how a key range turns partial or missing bounds into complete keys, and that its buffers
 * keep no old bytes. A layout must be set first; Set then fills the start and end keys and makes
 * the range active. Clear, or a new layout, makes it inactive and zeroes both buffers. The tests
 * read the buffers directly and compare them byte by byte.
 */
#include "engine/cursor/KeyRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Two fields of 3 and 2 bytes (null flags included), the second descending,
// and a RecordID suffix: 9-byte keys.
TKeyRange TwoFieldRange(bool unique) {
  TKeyRange range;
  // The fields add up to 3 + 2 = 5 bytes, and a non-unique index adds 4 for the RecordID.
  range.SetLayout({{3, false}, {2, true}}, unique ? 5 : 9, unique);
  return range;
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* key, std::size_t length) {
  return std::vector<std::uint8_t>(key, key + length);
}

TEST(KeyRange, BoundsArePaddedPerFieldAndMissingBoundsAreOpen) {
  // The trailing 9s lie where the RecordID goes. No expected bound contains them, because the
  // suffix is padded, not copied.
  const std::uint8_t key[9] = {1, 7, 7, 1, 5, 9, 9, 9, 9};
  struct TCase {
    const char* Name;
    bool Unique;
    const std::uint8_t* Start;
    // With a key given, a count of 0 stands for all fields; with a null key the bound is open.
    std::uint32_t StartFields;
    const std::uint8_t* End;
    std::uint32_t EndFields;
    std::vector<std::uint8_t> ExpectedStart;
    std::vector<std::uint8_t> ExpectedEnd;
  };
  // A start bound is padded with 0 in ascending fields and 0xFF in descending ones, an end bound
  // the other way round. The suffix is padded as an ascending field.
  const TCase cases[] = {
      {"open", false, nullptr, 0, nullptr, 0, {0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0},
       {0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"first field only", false, key, 1, key, 1, {1, 7, 7, 0xFF, 0xFF, 0, 0, 0, 0},
       {1, 7, 7, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"all fields, suffix padded", false, key, 0, key, 2, {1, 7, 7, 1, 5, 0, 0, 0, 0},
       {1, 7, 7, 1, 5, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unique, whole key kept", true, key, 0, key, 0, {1, 7, 7, 1, 5}, {1, 7, 7, 1, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKeyRange range = TwoFieldRange(c.Unique);
    EXPECT_FALSE(range.IsActive());
    range.Set(c.Start, c.StartFields, c.End, c.EndFields);
    EXPECT_TRUE(range.IsActive());
    EXPECT_EQ(Bytes(range.StartKey(), c.ExpectedStart.size()), c.ExpectedStart);
    EXPECT_EQ(Bytes(range.EndKey(), c.ExpectedEnd.size()), c.ExpectedEnd);
    range.Clear();
    EXPECT_FALSE(range.IsActive());
    EXPECT_EQ(Bytes(range.EndKey(), 9), std::vector<std::uint8_t>(9, 0));
  }
}

// Bounds of a longer key leave nothing behind: not after Clear, not under a
// shorter layout, and not past the key length of a range set again.
TEST(KeyRange, BytesOfALongerKeyDoNotOutliveIt) {
  const std::vector<std::uint8_t> zeros(KeyBufferSize, 0);
  const std::uint8_t key[9] = {1, 7, 7, 1, 5, 9, 9, 9, 9};
  TKeyRange range = TwoFieldRange(false);
  range.Set(nullptr, 0, key, 0);
  range.Clear();
  EXPECT_EQ(Bytes(range.StartKey(), KeyBufferSize), zeros);
  EXPECT_EQ(Bytes(range.EndKey(), KeyBufferSize), zeros);

  range.Set(key, 0, nullptr, 0);
  // No Clear comes before this: the new layout alone must drop the active range and its bytes.
  range.SetLayout({{3, false}}, 3, true);
  EXPECT_FALSE(range.IsActive());
  EXPECT_EQ(Bytes(range.StartKey(), KeyBufferSize), zeros);
  EXPECT_EQ(Bytes(range.EndKey(), KeyBufferSize), zeros);

  range.SetLayout({{3, false}, {2, true}}, 9, false);
  // An open range writes 0xFF beyond byte 3 of both keys, so anything left over would show up in
  // the shorter range below.
  range.Set(nullptr, 0, nullptr, 0);
  range.SetLayout({{3, false}}, 3, true);
  // Nine bytes are passed, but the layout has one 3-byte field, so only 1, 7, 7 may arrive.
  range.Set(key, 0, key, 0);
  std::vector<std::uint8_t> expected(KeyBufferSize, 0);
  std::copy(key, key + 3, expected.begin());
  EXPECT_EQ(Bytes(range.StartKey(), KeyBufferSize), expected);
  EXPECT_EQ(Bytes(range.EndKey(), KeyBufferSize), expected);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

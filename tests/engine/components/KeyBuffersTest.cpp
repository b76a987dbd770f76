// The key buffers of an engine dataset: a range is applied again only when
// a buffer differs from the one in force byte for byte, so every part of a
// buffer must take part in the comparison and a cleared buffer must equal
// a fresh one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/components/KeyBuffers.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr std::size_t kRecordSize = 40;

TEST(KeyBuffersTest, EveryPartOfABufferTakesPartInTheComparison) {
  struct TCase {
    std::string Name;
    std::function<void(TDataSetKeyBuffer&)> Change;
  };
  const TCase cases[] = {
      {"modified", [](TDataSetKeyBuffer& key) { key.SetModified(true); }},
      {"field count", [](TDataSetKeyBuffer& key) { key.SetFieldCount(1); }},
      {"first record byte", [](TDataSetKeyBuffer& key) { key.Record()[0] = 1; }},
      {"last record byte", [](TDataSetKeyBuffer& key) { key.Record()[kRecordSize - 1] = 0x80; }},
  };
  for (const TCase& c : cases) {
    TKeyBuffers keys(kRecordSize);
    TDataSetKeyBuffer& start = keys[TKeyIndex::kiRangeStart];
    ASSERT_EQ(start.Record().size(), kRecordSize);
    EXPECT_TRUE(start == keys[TKeyIndex::kiCurRangeStart]) << c.Name;
    c.Change(start);
    EXPECT_FALSE(start == keys[TKeyIndex::kiCurRangeStart]) << c.Name;
    keys[TKeyIndex::kiCurRangeStart] = start;
    EXPECT_TRUE(start == keys[TKeyIndex::kiCurRangeStart]) << c.Name;
    // A cleared buffer is a fresh one again.
    start.Clear();
    EXPECT_TRUE(start == TDataSetKeyBuffer(kRecordSize)) << c.Name;
    EXPECT_FALSE(start == keys[TKeyIndex::kiCurRangeStart]) << c.Name;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

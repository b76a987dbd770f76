// The records a join probe remembers per key: each key finds exactly the
// records added for it, whatever its bytes (empty, zero bytes, one key the
// start of another, lengths about a word), through the table's growth and
// after it is cleared; a key never added finds nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/sql/ProbeMemo.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Key i: lengths 0 to 20 in turn, bytes that include zeros, and every
// shorter key of the same stem a prefix of the longer ones.
std::string KeyOf(int i) {
  std::string key;
  const int length = i % 21;
  for (int b = 0; b < length; ++b) key.push_back(static_cast<char>(b == 0 ? i / 21 % 256 : (i / 21 + b) % 3));
  return key;
}

std::vector<std::int32_t> RecordsOf(int i) {
  std::vector<std::int32_t> records;
  for (int r = 0; r < i % 5; ++r) records.push_back(i * 10 + r);
  return records;
}

std::vector<std::int32_t> Found(const TProbeMemo& memo, const std::string& key, bool& found) {
  const auto records = memo.Find(key, found);
  return {records.begin(), records.end()};
}

TEST(ProbeMemoTest, EachKeyFindsItsOwnRecords) {
  TProbeMemo memo;
  std::map<std::string, std::vector<std::int32_t>> model;
  constexpr int kKeys = 5'000;
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = KeyOf(i);
    bool found = false;
    const std::vector<std::int32_t> before = Found(memo, key, found);
    ASSERT_EQ(found, model.count(key) != 0) << i;
    if (found) {
      ASSERT_EQ(before, model[key]) << i;
      continue;
    }
    const auto added = memo.Add(key, RecordsOf(i));
    ASSERT_EQ(std::vector<std::int32_t>(added.begin(), added.end()), RecordsOf(i)) << i;
    model[key] = RecordsOf(i);
  }
  EXPECT_EQ(memo.KeyCount(), model.size());
  for (const auto& [key, records] : model) {
    bool found = false;
    EXPECT_EQ(Found(memo, key, found), records);
    EXPECT_TRUE(found);
  }
  for (const std::string& absent : {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), std::string(21, '\0')}) {
    bool found = true;
    EXPECT_TRUE(Found(memo, absent, found).empty());
    EXPECT_FALSE(found);
  }
  memo.Clear();
  EXPECT_EQ(memo.KeyCount(), 0u);
  EXPECT_EQ(memo.RecordCount(), 0u);
  for (int i : {0, 1, 22, 4'999}) {
    bool found = true;
    Found(memo, KeyOf(i), found);
    EXPECT_FALSE(found) << i;
  }
  // Filled again after the clear.
  memo.Add(KeyOf(7), RecordsOf(9));
  bool found = false;
  EXPECT_EQ(Found(memo, KeyOf(7), found), RecordsOf(9));
  EXPECT_TRUE(found);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

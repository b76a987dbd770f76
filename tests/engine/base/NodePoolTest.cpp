#include "engine/base/NodePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using TEntry = std::pair<const std::int64_t, std::int64_t>;
using TPooledMap = std::map<std::int64_t, std::int64_t, std::less<std::int64_t>, TPoolAllocator<TEntry>>;

TEST(NodePool, AFreedNodeIsTheNextTakenAndBlocksHoldManyNodes) {
  TNodePool pool;
  ASSERT_TRUE(pool.Serves(40));
  EXPECT_EQ(pool.NodeSize() % alignof(std::max_align_t), 0u);
  EXPECT_FALSE(pool.Serves(pool.NodeSize() + 1));
  std::set<void*> taken;
  for (int n = 0; n < 600; ++n) taken.insert(pool.Take());
  EXPECT_EQ(taken.size(), 600u);
  void* freed = *taken.begin();
  pool.Give(freed);
  EXPECT_EQ(pool.Take(), freed);
}

// A map on a pool against a plain map under the same random inserts and
// erases, emptied now and then so that the pool gives its blocks back and
// starts over: every lookup and the order of the keys agree.
TEST(NodePool, MapOnAPoolKeepsWhatAPlainMapKeeps) {
  TNodePool pool;
  TPooledMap pooled{TPoolAllocator<TEntry>(pool)};
  std::map<std::int64_t, std::int64_t> plain;
  std::mt19937 random(58);
  for (int step = 0; step < 20'000; ++step) {
    const std::int64_t key = random() % 2'000;
    switch (random() % 7) {
      case 0:
      case 1:
        EXPECT_EQ(pooled.erase(key), plain.erase(key));
        break;
      case 2:
        if (step % 997 == 0) {
          pooled.clear();
          plain.clear();
          pool.Release();
        }
        break;
      default:
        EXPECT_EQ(pooled.emplace(key, step).second, plain.emplace(key, step).second);
        break;
    }
    if (pooled.empty()) pool.Release();
  }
  ASSERT_EQ(pooled.size(), plain.size());
  EXPECT_TRUE(std::equal(pooled.begin(), pooled.end(), plain.begin(), plain.end()));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

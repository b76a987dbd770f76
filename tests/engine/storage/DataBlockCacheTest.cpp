// The block cache over a file held in memory: which reads load a block,
// that cached bytes are what the file holds after every write, and that
// the budget bounds what is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/storage/DataBlockCache.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr std::int64_t kBlock = TDataBlockCache::kBlockSize;

// A file in memory that counts the reads made of it.
class TBlockCacheFile : public TBlockSource {
 public:
  explicit TBlockCacheFile(std::int64_t size) : Bytes(static_cast<std::size_t>(size)) {
    for (std::size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  std::int64_t ReadBlockBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) override {
    ++Reads;
    const std::int64_t size = static_cast<std::int64_t>(Bytes.size());
    const std::int64_t got = std::max<std::int64_t>(0, std::min(count, size - offset));
    std::copy_n(Bytes.begin() + offset, got, buffer);
    return got;
  }
  // Writes as this process does: the file and then the cache.
  void Write(TDataBlockCache& cache, std::uint64_t key, std::int64_t offset, std::vector<std::uint8_t> bytes) {
    if (offset + static_cast<std::int64_t>(bytes.size()) > static_cast<std::int64_t>(Bytes.size())) {
      Bytes.resize(static_cast<std::size_t>(offset) + bytes.size());
    }
    std::copy(bytes.begin(), bytes.end(), Bytes.begin() + offset);
    cache.Written(key, offset, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  std::vector<std::uint8_t> Expected(std::int64_t offset, std::int64_t count) const {
    const std::int64_t size = static_cast<std::int64_t>(Bytes.size());
    const std::int64_t got = std::max<std::int64_t>(0, std::min(count, size - offset));
    return {Bytes.begin() + offset, Bytes.begin() + offset + got};
  }

  std::vector<std::uint8_t> Bytes;
  int Reads = 0;
};

std::vector<std::uint8_t> BlockCacheRead(TDataBlockCache& cache, std::uint64_t key, TBlockCacheFile& file,
                                         std::int64_t offset, std::int64_t count, std::int64_t capacity = 4 * kBlock) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
  const std::int64_t got = cache.Read(key, file, offset, buffer.data(), count, capacity);
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

TEST(DataBlockCacheTest, ASmallReadLoadsItsBlockOnlyWhenTheBlockMissedRecently) {
  TDataBlockCache cache;
  TBlockCacheFile file(3 * kBlock);
  const std::uint64_t key = cache.NewFileKey();
  EXPECT_EQ(BlockCacheRead(cache, key, file, 100, 104), file.Expected(100, 104));
  EXPECT_EQ(cache.BlocksLoaded(), 0) << "a first miss reads the record alone";
  EXPECT_EQ(BlockCacheRead(cache, key, file, 5000, 104), file.Expected(5000, 104));
  EXPECT_EQ(cache.BlocksLoaded(), 1);
  EXPECT_EQ(cache.CachedBytes(key), kBlock);
  const int reads = file.Reads;
  EXPECT_EQ(BlockCacheRead(cache, key, file, 9000, 104), file.Expected(9000, 104));
  EXPECT_EQ(file.Reads, reads) << "a hit reads nothing";
  // A read of a quarter block or more loads the blocks it covers at once;
  // across a block boundary both are had.
  EXPECT_EQ(BlockCacheRead(cache, key, file, 2 * kBlock - 10000, 20000), file.Expected(2 * kBlock - 10000, 20000));
  EXPECT_EQ(cache.BlocksLoaded(), 3);
}

TEST(DataBlockCacheTest, ReadsAtTheEndOfTheFileAreShortAndSeeItGrow) {
  TDataBlockCache cache;
  TBlockCacheFile file(kBlock + 300);
  const std::uint64_t key = cache.NewFileKey();
  EXPECT_EQ(BlockCacheRead(cache, key, file, kBlock + 200, kBlock / 2), file.Expected(kBlock + 200, kBlock / 2));
  EXPECT_EQ(BlockCacheRead(cache, key, file, kBlock + 200, kBlock / 2).size(), 100u);
  // Another handle grew the file behind the cache's back: the short block
  // is read again rather than taken as the end.
  file.Bytes.resize(kBlock + 900, 0x5A);
  EXPECT_EQ(BlockCacheRead(cache, key, file, kBlock + 200, 600), file.Expected(kBlock + 200, 600));
}

TEST(DataBlockCacheTest, WritesReplaceTheCachedBytesOrDropWhatTheyCannotFill) {
  TDataBlockCache cache;
  TBlockCacheFile file(2 * kBlock + 500);
  const std::uint64_t key = cache.NewFileKey();
  const auto whole = [&] { return static_cast<std::int64_t>(file.Bytes.size()); };
  BlockCacheRead(cache, key, file, 0, whole());  // every block cached
  ASSERT_EQ(cache.BlocksLoaded(), 3);
  struct TCase {
    const char* Name;
    std::int64_t Offset;
    std::int64_t Count;
  };
  const TCase cases[] = {
      {"inside a block", 1000, 104},
      {"across two blocks", kBlock - 50, 104},
      {"the header at 0", 0, 4},
      {"an append at the end", 2 * kBlock + 500, 104},
      {"past the end, leaving a gap", 2 * kBlock + 2000, 104},
  };
  std::uint8_t fill = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    file.Write(cache, key, c.Offset, std::vector<std::uint8_t>(static_cast<std::size_t>(c.Count), fill++));
    const std::int64_t around = std::max<std::int64_t>(0, c.Offset - 8);
    EXPECT_EQ(BlockCacheRead(cache, key, file, around, c.Count + 16), file.Expected(around, c.Count + 16));
    EXPECT_EQ(BlockCacheRead(cache, key, file, 0, whole()), file.Expected(0, whole()));
  }
  // Only the block the gap was written into was read again.
  EXPECT_EQ(cache.BlocksLoaded(), 4);

  // A failed write leaves the blocks it touched unknown: they are read again.
  cache.Forget(key, kBlock + 10, 10);
  file.Bytes[kBlock + 10] ^= 0xFF;  // what the failed write left on disk
  EXPECT_EQ(BlockCacheRead(cache, key, file, kBlock, kBlock), file.Expected(kBlock, kBlock));
  EXPECT_EQ(cache.BlocksLoaded(), 5);
}

TEST(DataBlockCacheTest, KeepsWithinItsBudgetAndDropsOneFileAlone) {
  TDataBlockCache cache;
  TBlockCacheFile first(8 * kBlock);
  TBlockCacheFile second(2 * kBlock);
  const std::uint64_t one = cache.NewFileKey();
  const std::uint64_t two = cache.NewFileKey();
  ASSERT_NE(one, two);
  BlockCacheRead(cache, two, second, 0, 2 * kBlock);
  for (std::int64_t b = 0; b < 8; ++b) {
    EXPECT_EQ(BlockCacheRead(cache, one, first, b * kBlock, kBlock), first.Expected(b * kBlock, kBlock));
    EXPECT_LE(cache.CachedBytes(one) + cache.CachedBytes(two), 4 * kBlock);
  }
  // The least recently used went first: the second file's blocks too.
  const int reads = second.Reads;
  BlockCacheRead(cache, two, second, 0, kBlock);
  EXPECT_EQ(second.Reads, reads + 1);
  cache.Drop(one);
  EXPECT_EQ(cache.CachedBytes(one), 0);
  EXPECT_EQ(cache.CachedBytes(two), kBlock) << "the second file's block stays";
  // Below one block nothing is cached.
  EXPECT_EQ(BlockCacheRead(cache, one, first, 0, kBlock, kBlock - 1), first.Expected(0, kBlock));
  EXPECT_EQ(cache.CachedBytes(one), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

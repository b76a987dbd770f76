// The page cache over a file held in memory: which reads load which pages,
// that cached bytes are what the file holds after every write, and that
// the budget bounds what is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "engine/storage/DataBlockCache.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr std::int64_t kPage = TDataBlockCache::kPageSize;
constexpr std::int64_t kRun = TDataBlockCache::kRunSize;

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
  std::int64_t KnownFileBytes() override { return static_cast<std::int64_t>(Bytes.size()); }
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
                                         std::int64_t offset, std::int64_t count, std::int64_t capacity = 64 * kPage) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
  const std::int64_t got = cache.Read(key, file, offset, buffer.data(), count, capacity);
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

TEST(DataBlockCacheTest, ARandomReadLoadsThePagesItCoversAlone) {
  TDataBlockCache cache;
  TBlockCacheFile file(3 * kRun);
  const std::uint64_t key = cache.NewFileKey();
  EXPECT_EQ(BlockCacheRead(cache, key, file, 5 * kPage + 100, 104), file.Expected(5 * kPage + 100, 104));
  EXPECT_EQ(cache.PagesLoaded(), 1);
  EXPECT_EQ(cache.CachedBytes(key), kPage);
  // Another record of that page, and a hit reads nothing.
  const int reads = file.Reads;
  EXPECT_EQ(BlockCacheRead(cache, key, file, 5 * kPage + 3000, 104), file.Expected(5 * kPage + 3000, 104));
  EXPECT_EQ(file.Reads, reads);
  // A record across two pages: both, in one read.
  EXPECT_EQ(BlockCacheRead(cache, key, file, 20 * kPage - 50, 104), file.Expected(20 * kPage - 50, 104));
  EXPECT_EQ(file.Reads, reads + 1);
  EXPECT_EQ(cache.PagesLoaded(), 3);
  // Records read from all over the file one after another: a page each.
  for (const std::int64_t page : {40, 2, 33, 9}) {
    EXPECT_EQ(BlockCacheRead(cache, key, file, page * kPage + 8, 104), file.Expected(page * kPage + 8, 104));
  }
  EXPECT_EQ(cache.PagesLoaded(), 7);
  EXPECT_EQ(cache.Loads(), 6);
}

TEST(DataBlockCacheTest, ReadsInFileOrderReadAheadARunEitherWay) {
  TDataBlockCache cache;
  TBlockCacheFile file(4 * kRun);
  const std::uint64_t key = cache.NewFileKey();
  constexpr std::int64_t kRecord = 104;
  // Forwards from the start: the first read is taken for a random one and
  // has its page, the one that follows it reads a run ahead, the run's
  // records are hits. The first time through, the run is held apart.
  const auto forwards = [&] {
    std::int64_t offset = 512;
    for (int record = 0; record < 200; ++record, offset += kRecord) {
      ASSERT_EQ(BlockCacheRead(cache, key, file, offset, kRecord), file.Expected(offset, kRecord)) << record;
    }
  };
  forwards();
  EXPECT_EQ(cache.Loads(), 2);
  EXPECT_EQ(cache.PagesLoaded(), 1);
  EXPECT_EQ(cache.CachedBytes(key), kPage);
  // A read of another file takes the run's place; read again, the run's
  // pages are kept, each once, and a third time reads nothing.
  TBlockCacheFile other(4 * kRun);
  const std::uint64_t otherKey = cache.NewFileKey();
  std::int64_t otherPage = 0;
  const auto otherRun = [&] {
    const std::int64_t at = (otherPage += 3) * kPage + 8;
    ASSERT_EQ(BlockCacheRead(cache, otherKey, other, at, kRecord), other.Expected(at, kRecord));
  };
  otherRun();
  forwards();
  EXPECT_EQ(cache.CachedBytes(key), kRun) << "each page once";
  otherRun();
  const int reads = file.Reads;
  forwards();
  EXPECT_EQ(file.Reads, reads);
  // Backwards from the end: the same, the run ending where the read does.
  cache.Drop(key);
  const std::int64_t loads = cache.Loads();
  std::int64_t offset = 4 * kRun - kRecord;
  for (int record = 0; record < 200; ++record, offset -= kRecord) {
    ASSERT_EQ(BlockCacheRead(cache, key, file, offset, kRecord), file.Expected(offset, kRecord)) << record;
  }
  EXPECT_EQ(cache.Loads(), loads + 2);
  // A read of a quarter run or more has the pages it covers.
  cache.Drop(key);
  EXPECT_EQ(BlockCacheRead(cache, key, file, kPage / 2, kRun / 4), file.Expected(kPage / 2, kRun / 4));
  EXPECT_EQ(cache.CachedBytes(key), kRun / 4 + kPage);
}

TEST(DataBlockCacheTest, LongReadsKeepThePagesOnlyOfAFileScannedAgain) {
  TDataBlockCache cache;
  TBlockCacheFile file(6 * kRun);
  const std::uint64_t key = cache.NewFileKey();
  const std::int64_t size = static_cast<std::int64_t>(file.Bytes.size());
  // A scan in long reads up to the end of the file (a read past the end
  // goes to the file, which may have grown).
  const auto scan = [&] {
    for (std::int64_t offset = 0; offset < size; offset += 2 * kRun) {
      const std::int64_t count = std::min(2 * kRun, size - offset);
      ASSERT_EQ(BlockCacheRead(cache, key, file, offset, count, 16 * kRun), file.Expected(offset, count)) << offset;
    }
  };
  scan();
  EXPECT_EQ(file.Reads, 3) << "each read went to the file whole";
  EXPECT_EQ(cache.PagesLoaded(), 0);
  EXPECT_EQ(cache.CachedBytes(key), 0);
  // Scanned again: the pages are kept, and a third scan reads nothing.
  scan();
  EXPECT_EQ(cache.CachedBytes(key), size);
  const int reads = file.Reads;
  scan();
  EXPECT_EQ(file.Reads, reads);

  // A long read reaching past the pages scanned before keeps nothing; a
  // short one has its page as always.
  TBlockCacheFile other(8 * kRun);
  const std::uint64_t otherKey = cache.NewFileKey();
  ASSERT_EQ(BlockCacheRead(cache, otherKey, other, 0, kRun, 16 * kRun), other.Expected(0, kRun));
  ASSERT_EQ(BlockCacheRead(cache, otherKey, other, kRun / 2, kRun, 16 * kRun), other.Expected(kRun / 2, kRun));
  EXPECT_EQ(cache.CachedBytes(otherKey), 0);
  ASSERT_EQ(BlockCacheRead(cache, otherKey, other, 5 * kRun + 8, 104, 16 * kRun), other.Expected(5 * kRun + 8, 104));
  EXPECT_EQ(cache.CachedBytes(otherKey), kPage);
  // What this process writes reaches the bytes a later scan keeps.
  other.Write(cache, otherKey, kPage + 10, std::vector<std::uint8_t>(300, 0xC3));
  ASSERT_EQ(BlockCacheRead(cache, otherKey, other, 0, kRun, 16 * kRun), other.Expected(0, kRun));
  EXPECT_EQ(BlockCacheRead(cache, otherKey, other, kPage, 400, 16 * kRun), other.Expected(kPage, 400));
  // Dropped, the file is taken as never scanned.
  cache.Drop(otherKey);
  ASSERT_EQ(BlockCacheRead(cache, otherKey, other, 0, kRun, 16 * kRun), other.Expected(0, kRun));
  EXPECT_EQ(cache.CachedBytes(otherKey), 0);
}

TEST(DataBlockCacheTest, ReadsAtTheEndOfTheFileAreShortAndSeeItGrow) {
  TDataBlockCache cache;
  TBlockCacheFile file(kRun + 300);
  const std::uint64_t key = cache.NewFileKey();
  EXPECT_EQ(BlockCacheRead(cache, key, file, kRun + 200, kRun / 2), file.Expected(kRun + 200, kRun / 2));
  EXPECT_EQ(BlockCacheRead(cache, key, file, kRun + 200, kRun / 2).size(), 100u);
  // Another handle grew the file behind the cache's back: the short page
  // is read again rather than taken as the end.
  file.Bytes.resize(kRun + 900, 0x5A);
  EXPECT_EQ(BlockCacheRead(cache, key, file, kRun + 200, 600), file.Expected(kRun + 200, 600));
  // A read wholly past the end has nothing.
  EXPECT_TRUE(BlockCacheRead(cache, key, file, 2 * kRun, 104).empty());
}

TEST(DataBlockCacheTest, WritesReplaceTheCachedBytesOrDropWhatTheyCannotFill) {
  TDataBlockCache cache;
  TBlockCacheFile file(2 * kPage + 500);
  const std::uint64_t key = cache.NewFileKey();
  const auto whole = [&] { return static_cast<std::int64_t>(file.Bytes.size()); };
  BlockCacheRead(cache, key, file, 0, whole());  // every page cached
  ASSERT_EQ(cache.PagesLoaded(), 3);
  struct TCase {
    const char* Name;
    std::int64_t Offset;
    std::int64_t Count;
  };
  const TCase cases[] = {
      {"inside a page", 1000, 104},
      {"across two pages", kPage - 50, 104},
      {"the header at 0", 0, 4},
      {"an append at the end", 2 * kPage + 500, 104},
      {"past the end, leaving a gap", 2 * kPage + 2000, 104},
  };
  std::uint8_t fill = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    file.Write(cache, key, c.Offset, std::vector<std::uint8_t>(static_cast<std::size_t>(c.Count), fill++));
    const std::int64_t around = std::max<std::int64_t>(0, c.Offset - 8);
    EXPECT_EQ(BlockCacheRead(cache, key, file, around, c.Count + 16), file.Expected(around, c.Count + 16));
    EXPECT_EQ(BlockCacheRead(cache, key, file, 0, whole()), file.Expected(0, whole()));
  }
  // Only the page the gap was written into was had again (a read past the
  // end the last page knew reads the file, which may have grown, but finds
  // the bytes the cache holds).
  EXPECT_EQ(cache.PagesLoaded(), 4);

  // A failed write leaves the pages it touched unknown: they are read again.
  cache.Forget(key, kPage + 10, 10);
  file.Bytes[kPage + 10] ^= 0xFF;  // what the failed write left on disk
  EXPECT_EQ(BlockCacheRead(cache, key, file, kPage, kPage), file.Expected(kPage, kPage));
  EXPECT_EQ(cache.PagesLoaded(), 5);
}

TEST(DataBlockCacheTest, KeepsWithinItsBudgetAndDropsOneFileAlone) {
  TDataBlockCache cache;
  constexpr std::int64_t kBudget = 4 * kPage;
  TBlockCacheFile first(8 * kPage);
  TBlockCacheFile second(2 * kPage);
  const std::uint64_t one = cache.NewFileKey();
  const std::uint64_t two = cache.NewFileKey();
  ASSERT_NE(one, two);
  BlockCacheRead(cache, two, second, 0, 2 * kPage, kBudget);
  // The first file is larger than the budget: a page is kept when its
  // record is read a second time.
  for (const std::int64_t page : {0, 7, 3, 5, 1, 6, 2, 4}) {
    for (int time = 0; time < 2; ++time) {
      EXPECT_EQ(BlockCacheRead(cache, one, first, page * kPage + 16, 104, kBudget),
                first.Expected(page * kPage + 16, 104));
    }
    EXPECT_LE(cache.CachedBytes(one) + cache.CachedBytes(two), kBudget);
  }
  EXPECT_EQ(cache.CachedBytes(one), kBudget);
  // The least recently used went first: the second file's pages too.
  const int reads = second.Reads;
  BlockCacheRead(cache, two, second, 16, 104, kBudget);
  EXPECT_EQ(second.Reads, reads + 1);
  cache.Drop(one);
  EXPECT_EQ(cache.CachedBytes(one), 0);
  EXPECT_EQ(cache.CachedBytes(two), kPage) << "the second file's page stays";
  // A read larger than the budget still has all its bytes.
  EXPECT_EQ(BlockCacheRead(cache, one, first, 0, 8 * kPage, kBudget), first.Expected(0, 8 * kPage));
  EXPECT_LE(cache.CachedBytes(one) + cache.CachedBytes(two), kBudget);
  // Below one page nothing is cached.
  cache.Drop(one);
  EXPECT_EQ(BlockCacheRead(cache, one, first, 0, kPage, kPage - 1), first.Expected(0, kPage));
  EXPECT_EQ(cache.CachedBytes(one), 0);
}

TEST(DataBlockCacheTest, AFileLargerThanTheBudgetKeepsOnlyThePagesReadAgain) {
  TDataBlockCache cache;
  constexpr std::int64_t kBudget = 16 * kPage;
  constexpr std::int64_t kRecord = 104;
  TBlockCacheFile large(4 * kRun);
  TBlockCacheFile small(2 * kPage);
  const std::uint64_t big = cache.NewFileKey();
  const std::uint64_t other = cache.NewFileKey();
  BlockCacheRead(cache, other, small, 0, 2 * kPage, kBudget);

  // A record from anywhere is read alone; read again, its page is kept.
  const std::int64_t record = 9 * kPage + 300;
  EXPECT_EQ(BlockCacheRead(cache, big, large, record, kRecord, kBudget), large.Expected(record, kRecord));
  EXPECT_EQ(cache.CachedBytes(big), 0);
  EXPECT_EQ(BlockCacheRead(cache, big, large, record + 2000, kRecord, kBudget), large.Expected(record + 2000, kRecord));
  EXPECT_EQ(cache.CachedBytes(big), kPage);
  const int reads = large.Reads;
  EXPECT_EQ(BlockCacheRead(cache, big, large, record - 200, kRecord, kBudget), large.Expected(record - 200, kRecord));
  EXPECT_EQ(large.Reads, reads) << "the kept page answers";

  // Scans either way read a run a time and keep none of it: the other
  // file's pages stay. A write in the middle of the scan is seen by it.
  struct TScan {
    const char* Name;
    std::int64_t Start;
    std::int64_t Step;
  };
  for (const TScan& scan : {TScan{"forwards", 100, kRecord}, TScan{"backwards", 4 * kRun - kRecord, -kRecord}}) {
    SCOPED_TRACE(scan.Name);
    const int before = large.Reads;
    std::int64_t offset = scan.Start;
    for (int n = 0; n < 2000; ++n, offset += scan.Step) {
      if (n == 1000) {
        large.Write(cache, big, offset + 3 * scan.Step, std::vector<std::uint8_t>(kRecord, 0xA5));
      }
      ASSERT_EQ(BlockCacheRead(cache, big, large, offset, kRecord, kBudget), large.Expected(offset, kRecord)) << n;
    }
    // 2,000 records are 208,000 bytes: about four runs, the first read
    // alone and one run read again after the write.
    EXPECT_LE(large.Reads - before, 8);
    EXPECT_LE(cache.CachedBytes(big), kPage);
  }
  const int smallReads = small.Reads;
  EXPECT_EQ(BlockCacheRead(cache, other, small, 0, 2 * kPage, kBudget), small.Expected(0, 2 * kPage));
  EXPECT_EQ(small.Reads, smallReads) << "the scans pushed out no page of the other file";

  // A read of a run or more goes to the file whole.
  EXPECT_EQ(BlockCacheRead(cache, big, large, kRun + 7, kRun, kBudget), large.Expected(kRun + 7, kRun));
  EXPECT_LE(cache.CachedBytes(big), kPage);
}

// Many pages of several files kept, written, forgotten and dropped in a
// random order: every read has the bytes the file holds, the budget holds
// throughout, a file within the budget read whole is then read from the
// cache alone, and a page read between every other page's keeping stays
// while the rest come and go.
TEST(DataBlockCacheTest, PagesComeAndGoAndEveryReadHasTheFilesBytes) {
  TDataBlockCache cache;
  constexpr std::int64_t kBudget = 200 * kPage;
  TBlockCacheFile small(150 * kPage);
  TBlockCacheFile large(2000 * kPage + 300);
  const std::uint64_t smallKey = cache.NewFileKey();
  const std::uint64_t largeKey = cache.NewFileKey();
  std::mt19937 random(7);
  const auto below = [&](std::int64_t n) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n)); };
  for (int step = 0; step < 20000; ++step) {
    const bool onSmall = below(10) < 6;
    TBlockCacheFile& file = onSmall ? small : large;
    const std::uint64_t key = onSmall ? smallKey : largeKey;
    const std::int64_t size = static_cast<std::int64_t>(file.Bytes.size());
    const std::int64_t offset = below(size);
    const std::int64_t action = below(100);
    if (action < 85) {
      const std::int64_t count = 1 + below(2 * kPage);
      ASSERT_EQ(BlockCacheRead(cache, key, file, offset, count, kBudget), file.Expected(offset, count)) << step;
    } else if (action < 95) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(1 + below(600)));
      for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
      // Within the file: its size is what the cache reads against.
      bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), size - offset)));
      file.Write(cache, key, offset, bytes);
    } else if (action < 98) {
      cache.Forget(key, offset, 1 + below(3 * kPage));
    } else {
      cache.Drop(key);
    }
    ASSERT_LE(cache.CachedBytes(smallKey) + cache.CachedBytes(largeKey), kBudget) << step;
  }
  cache.Drop(largeKey);
  for (int pass = 0; pass < 2; ++pass) {
    const int reads = small.Reads;
    for (std::int64_t page = 149; page >= 0; page -= 2) {
      ASSERT_EQ(BlockCacheRead(cache, smallKey, small, page * kPage + 10, 100, kBudget),
                small.Expected(page * kPage + 10, 100));
    }
    for (std::int64_t page = 0; page < 150; page += 2) {
      ASSERT_EQ(BlockCacheRead(cache, smallKey, small, page * kPage + 10, 100, kBudget),
                small.Expected(page * kPage + 10, 100));
    }
    if (pass == 1) {
      EXPECT_EQ(small.Reads, reads) << "the whole file from the cache";
    }
  }

  // A file larger than the budget keeps a page read twice; the one read
  // between all the others' keeping stays.
  TDataBlockCache churned;
  constexpr std::int64_t kHot = 5 * kPage + 40;
  const std::uint64_t churnedKey = churned.NewFileKey();
  BlockCacheRead(churned, churnedKey, large, kHot, 100, 16 * kPage);
  BlockCacheRead(churned, churnedKey, large, kHot, 100, 16 * kPage);
  for (std::int64_t page = 100; page < 400; ++page) {
    for (int time = 0; time < 2; ++time) {
      ASSERT_EQ(BlockCacheRead(churned, churnedKey, large, page * kPage + 8, 100, 16 * kPage),
                large.Expected(page * kPage + 8, 100));
    }
    const int reads = large.Reads;
    ASSERT_EQ(BlockCacheRead(churned, churnedKey, large, kHot, 100, 16 * kPage), large.Expected(kHot, 100));
    ASSERT_EQ(large.Reads, reads) << "the page read all along was pushed out at page " << page;
  }
  EXPECT_EQ(churned.CachedBytes(churnedKey), 16 * kPage);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

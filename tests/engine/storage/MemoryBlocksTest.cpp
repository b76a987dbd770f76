#include "engine/storage/MemoryBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr std::int64_t B = TMemoryBlocks::kBlockSize;

// Against a plain byte vector, as a file held in memory is used: writes
// that grow it a little at a time (a small first block growing) and then
// past one block and far beyond, writes over what is there, cuts (Clear)
// and reads anywhere within what is allocated. Every byte read agrees, and
// bytes never written read as zeros.
TEST(MemoryBlocks, HoldsWhatAPlainVectorHolds) {
  TMemoryBlocks blocks;
  std::vector<std::uint8_t> model;
  std::mt19937 random(58);
  const auto check = [&](std::int64_t from, std::int64_t to) {
    ASSERT_LE(to, blocks.Allocated());
    std::vector<std::uint8_t> read(static_cast<std::size_t>(to - from));
    blocks.Read(from, read.data(), to - from);
    for (std::int64_t i = from; i < to; ++i) {
      const std::uint8_t expected = i < static_cast<std::int64_t>(model.size()) ? model[i] : 0;
      ASSERT_EQ(read[static_cast<std::size_t>(i - from)], expected) << "byte " << i;
    }
  };
  // Sizes chosen to cross the first block's steps and the block edges.
  const std::int64_t ends[] = {1, 512, 4095, 4097, 9000, 30000, B - 1, B, B + 1, 3 * B + 17, 5 * B};
  std::int64_t written = 0;
  for (const std::int64_t end : ends) {
    while (written < end) {
      const std::int64_t count = std::min<std::int64_t>(end - written, 1 + random() % 700);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(1 + random() % 255);
      ASSERT_TRUE(blocks.Write(written, bytes.data(), count));
      if (model.size() < static_cast<std::size_t>(written + count)) model.resize(written + count);
      std::copy(bytes.begin(), bytes.end(), model.begin() + written);
      written += count;
    }
    ASSERT_GE(blocks.Allocated(), end);
    check(0, blocks.Allocated());
    // An overwrite inside and a cut of the last few bytes, as a truncate
    // does; the cut bytes read as zeros.
    const std::int64_t at = random() % end;
    const std::uint8_t mark = 0xEE;
    ASSERT_TRUE(blocks.Write(at, &mark, 1));
    model[static_cast<std::size_t>(at)] = mark;
    const std::int64_t cut = std::max<std::int64_t>(0, end - 1 - random() % 300);
    blocks.Clear(cut, end);
    std::fill(model.begin() + cut, model.begin() + end, 0);
    check(0, blocks.Allocated());
  }
  // A write far past the end leaves zeros in the gap.
  const std::uint8_t last = 7;
  ASSERT_TRUE(blocks.Write(9 * B + 5, &last, 1));
  model.resize(9 * B + 6);
  model.back() = last;
  check(0, blocks.Allocated());
  ASSERT_TRUE(blocks.SetCapacity(0));
  EXPECT_EQ(blocks.Allocated(), 0);
}

// A file that fits one block holds little more than its bytes: a table's
// header files, the most common files held, are a few pages each; once a
// second block follows, every block is whole.
TEST(MemoryBlocks, ASmallFileHoldsOnlyWhatItNeeds) {
  struct TCase {
    std::int64_t Size;
    std::int64_t Allocated;
  };
  for (const TCase& c : {TCase{512, 4096}, TCase{4096, 4096}, TCase{15872, 16384}, TCase{25088, 32768},
                         TCase{40000, 65528}, TCase{B, B}, TCase{B + 1, 2 * B}}) {
    TMemoryBlocks blocks;
    ASSERT_TRUE(blocks.SetCapacity(c.Size));
    EXPECT_EQ(blocks.Allocated(), c.Allocated) << c.Size;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

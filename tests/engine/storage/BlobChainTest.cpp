/*
 * Checks how a BLOB value is cut into linked blocks of fixed size, read back, rewritten and freed,
 * and how its bytes are compressed, limited and edited in memory. The chain tests run against an
 * in-memory block store whose raw images they can damage by hand. Blocks given back wait in a list
 * there and join the free chain only when LinkReleased runs, so a test has to call it before it
 * can expect reuse. The buffer tests pass values through GetStoredData and SetStoredData, and one
 * of them also carries the compressed bytes through a chain.
 */
#include "engine/storage/BlobChain.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/DataEngine.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Gives 0 when the action finishes without an error, so a case that fails to raise shows up as 0
// against the expected code. Exceptions of other types are not caught here and fail the test by
// themselves.
int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// Like ErrorCodeOf, but yields the full message, for tests that also check the error number and
// table name in the text.
std::string ErrorTextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.what();
  }
  return "no error";
}

// Blocks kept as their file images, as the BLOB file holds them.
class TMemoryBlockStore : public TBlobBlockStore {
 public:
  explicit TMemoryBlockStore(std::uint32_t blockSize) : BlockSize(blockSize) {}
  std::uint32_t GetBlockSize() const override { return BlockSize; }
  std::int32_t GetBlockCount() const override { return static_cast<std::int32_t>(Images.size()); }
  // With no free block the answer is the number one past the end, which is where WriteBlock
  // appends: with 3 images it is 4.
  std::int32_t GetFreeBlockNumber() const override { return FreeHead != 0 ? FreeHead : GetBlockCount() + 1; }
  void SetFreeBlockNumber(std::int32_t number) override { FreeHead = number; }
  void ReadBlock(std::int32_t number, TBlockData& block) override {
    ++Reads;
    block.Reset(BlockSize);
    // A failed ASSERT leaves only this method, and the caller goes on. A number outside the images
    // makes at() throw std::out_of_range, which ErrorCodeOf does not catch, so the chain code has
    // to refuse a bad link before it asks for the block.
    ASSERT_TRUE(block.LoadFromFileImage(Images.at(static_cast<std::size_t>(number - 1)).data()));
  }
  void WriteBlock(std::int32_t number, const TBlockData& block) override {
    // Only the number directly after the last block grows the store. A number further out reaches
    // at() below and throws, so a write cannot leave a gap.
    if (number == GetBlockCount() + 1) Images.emplace_back(BlockSize);
    block.SaveToFileImage(Images.at(static_cast<std::size_t>(number - 1)).data());
  }
  // The block's image is left as it is, so the old value can still be read until LinkReleased
  // links the block into the free chain.
  void ReleaseBlock(std::int32_t number) override { Released.push_back(number); }
  TErrorArgs ErrorArgs() const override { return {.Table = "notes"}; }

  // What the BLOB file does once the records that dropped them are on disk.
  void LinkReleased() {
    // Each freed block becomes the new head, so releasing 1 and then 2 leaves 2 on top, linked to
    // 1.
    for (std::int32_t number : Released) FreeBlock(*this, number);
    Released.clear();
  }

  std::vector<std::uint8_t>& Image(std::int32_t number) { return Images.at(static_cast<std::size_t>(number - 1)); }

  std::uint32_t BlockSize;
  // Zero stands for an empty free chain, as block numbers start at 1.
  std::int32_t FreeHead = 0;
  std::vector<std::vector<std::uint8_t>> Images;
  std::vector<std::int32_t> Released;
  // Counts ReadBlock calls, so that a test can check what a write costs.
  int Reads = 0;
};

// The pattern repeats after 256 bytes, and neither 494 nor 46 is a multiple of that, so
// neighbouring full blocks hold different bytes and a swapped or repeated block shows. A shorter
// value is a prefix of a longer one.
std::vector<std::uint8_t> Value(std::size_t size) {
  std::vector<std::uint8_t> value(size);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return value;
}

// 18 bytes of each 512-byte block hold its links and counts, which leaves 494 for data: 1000 bytes
// become 494 + 494 + 12 in three blocks.
TEST(BlobChain, ThousandBytesOverFiveHundredTwelveByteBlocks) {
  TMemoryBlockStore store(512);
  const std::vector<std::uint8_t> value = Value(1000);
  const std::int32_t first = WriteBlobValue(store, 0, 77, value);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(store.GetBlockCount(), 3);
  struct Expected {
    std::int32_t prior, next;
    std::uint16_t used;
    std::int32_t total;
  };
  // Only the first block carries the size of the whole value; the blocks after it hold 0 there. A
  // link of 0 marks either end of the chain.
  const Expected expected[] = {{0, 2, 494, 1000}, {1, 3, 494, 0}, {2, 0, 12, 0}};
  for (int n = 1; n <= 3; ++n) {
    const std::vector<std::uint8_t>& image = store.Image(n);
    const Expected& e = expected[n - 1];
    // The fields lie at offset 0 (prior), 4 (next), 8 (used, 16 bits), 10 (version) and 14
    // (total); the data follows at 18.
    EXPECT_EQ(ReadI32LE(&image[0]), e.prior) << n;
    EXPECT_EQ(ReadI32LE(&image[4]), e.next) << n;
    EXPECT_EQ(ReadU16LE(&image[8]), e.used) << n;
    EXPECT_EQ(ReadI32LE(&image[10]), 77) << n;
    EXPECT_EQ(ReadI32LE(&image[14]), e.total) << n;
  }
  EXPECT_EQ(store.Image(2)[18], value[494]);
  // The third block starts with byte 988 of the value, so its twelfth and last data byte is byte
  // 999.
  EXPECT_EQ(store.Image(3)[18 + 11], value[999]);

  std::vector<std::uint8_t> read;
  EXPECT_EQ(ReadBlobValue(store, first, 77, read), TBlobReadResult::Read);
  EXPECT_EQ(read, value);
}

TEST(BlobChain, EmptyValueOwnsNoBlocks) {
  TMemoryBlockStore store(512);
  // 600 bytes need two blocks, 494 + 106.
  const std::int32_t first = WriteBlobValue(store, 0, 1, Value(600));
  // An empty value has no first block, so the number to keep in the record is 0.
  EXPECT_EQ(WriteBlobValue(store, first, 2, {}), 0);
  EXPECT_EQ(store.Released, (std::vector<std::int32_t>{1, 2})) << "given back, not free yet";
  EXPECT_EQ(store.FreeHead, 0);
  store.LinkReleased();
  EXPECT_EQ(store.FreeHead, 2) << "both blocks went to the free chain, the last freed on top";
  // The target starts with three bytes in it, to show that reading first block 0 empties it
  // instead of leaving it untouched.
  std::vector<std::uint8_t> read = Value(3);
  EXPECT_EQ(ReadBlobValue(store, 0, 2, read), TBlobReadResult::Read);
  EXPECT_TRUE(read.empty());
}

// The old value stays whole until its record no longer points at it, so a
// crash in between leaves the value old or new.
TEST(BlobChain, RewrittenValueGoesToNewBlocksAndItsOldChainIsFreedAfterwards) {
  TMemoryBlockStore store(64);  // 46 usable bytes
  // 184 bytes fill four blocks exactly; no fifth, empty block may follow.
  const std::int32_t first = WriteBlobValue(store, 0, 1, Value(46 * 4));
  ASSERT_EQ(store.GetBlockCount(), 4);
  EXPECT_EQ(WriteBlobValue(store, first, 2, Value(46)), 5) << "appended: the free chain was empty";
  EXPECT_EQ(store.Released, (std::vector<std::int32_t>{1, 2, 3, 4}));
  std::vector<std::uint8_t> read;
  ASSERT_EQ(ReadBlobValue(store, first, 1, read), TBlobReadResult::Read);
  EXPECT_EQ(read, Value(46 * 4)) << "the old value until the chain is linked free";
  ASSERT_EQ(ReadBlobValue(store, 5, 2, read), TBlobReadResult::Read);
  EXPECT_EQ(read, Value(46));

  store.LinkReleased();
  // Blocks 1-4 freed in order: 4 is the head, linked to 3, 2, then 1.
  EXPECT_EQ(store.FreeHead, 4);
  EXPECT_EQ(ReadI32LE(&store.Image(4)[4]), 3);
  EXPECT_EQ(ReadI32LE(&store.Image(3)[4]), 2);
  EXPECT_EQ(ReadI32LE(&store.Image(2)[4]), 1);
  EXPECT_EQ(ReadI32LE(&store.Image(1)[4]), 0);
  // The reader passes the version its own record holds. Once the block has been freed that version
  // no longer matches, which is reported as a result and not raised as an error, because the file
  // itself is not damaged.
  EXPECT_EQ(ReadBlobValue(store, first, 1, read), TBlobReadResult::VersionChanged)
      << "a reader of the old record sees that the value moved";

  // 93 bytes need three blocks (46 + 46 + 1), one fewer than the free chain holds, so the write
  // has to cut that chain in the middle.
  const std::int32_t other = WriteBlobValue(store, 0, 3, Value(46 * 2 + 1));
  EXPECT_EQ(other, 4) << "last freed first";
  EXPECT_EQ(ReadI32LE(&store.Image(4)[4]), 3);
  EXPECT_EQ(ReadI32LE(&store.Image(3)[4]), 2);
  // Block 2 linked to block 1 while it was free. As the last block of the new value it must end in
  // 0, or the value would run on into a block that is still free.
  EXPECT_EQ(ReadI32LE(&store.Image(2)[4]), 0);
  EXPECT_EQ(store.GetFreeBlockNumber(), 1) << "block 1 stays free";
  EXPECT_EQ(store.GetBlockCount(), 5) << "nothing was appended";
  ASSERT_EQ(ReadBlobValue(store, other, 3, read), TBlobReadResult::Read);
  EXPECT_EQ(read, Value(46 * 2 + 1));
}

TEST(BlobChain, BrokenChainsRaiseInsteadOfStoppingSilently) {
  struct Case {
    const char* what;
    std::function<void(TMemoryBlockStore&)> damage;
    std::int32_t first;
    int code;
  };
  // Each case damages a fresh value of 102 bytes in blocks 1, 2 and 3, holding 46, 46 and 10
  // bytes. A chain that ends short of its total gives EndOfBlob; a link, first block or total that
  // cannot be right gives BlobBuffersCorrupt.
  const std::vector<Case> cases = {
      {"chain ends before the total size", [](auto& s) { WriteI32LE(&s.Image(2)[4], 0); }, 1, err::EndOfBlob},
      // A second value makes the file large enough for the total, so only
      // the loop itself can stop the walk.
      {"chain loops back",
       [](auto& s) {
         // The 138 further bytes take blocks 4 to 6. Six blocks can hold 276 bytes, so the total
         // of 139 set below passes a check against the file size; three blocks could hold only
         // 138.
         WriteBlobValue(s, 0, 2, Value(46 * 3));
         WriteI32LE(&s.Image(3)[4], 1);
         // Block 3 now counts as full, so blocks 1 to 3 yield 138 bytes, one short of the total,
         // and the walk has to follow the link back to block 1.
         WriteU16LE(&s.Image(3)[8], 46);
         WriteI32LE(&s.Image(1)[14], 46 * 3 + 1);
       },
       1, err::BlobBuffersCorrupt},
      {"link past the last block", [](auto& s) { WriteI32LE(&s.Image(1)[4], 99); }, 1, err::BlobBuffersCorrupt},
      {"negative link", [](auto& s) { WriteI32LE(&s.Image(1)[4], -3); }, 1, err::BlobBuffersCorrupt},
      {"first block outside the file", [](auto&) {}, 4, err::BlobBuffersCorrupt},
      {"total larger than the file", [](auto& s) { WriteI32LE(&s.Image(1)[14], 0x7FFFFFFF); }, 1,
       err::BlobBuffersCorrupt},
      {"negative total", [](auto& s) { WriteI32LE(&s.Image(1)[14], -1); }, 1, err::BlobBuffersCorrupt},
  };
  for (const Case& c : cases) {
    TMemoryBlockStore store(64);
    ASSERT_EQ(WriteBlobValue(store, 0, 1, Value(46 * 2 + 10)), 1);
    c.damage(store);
    std::vector<std::uint8_t> read;
    // The sound chain has three blocks, so a first block of 4 is already one past the end.
    EXPECT_EQ(ErrorCodeOf([&] { ReadBlobValue(store, c.first, 1, read); }), c.code) << c.what;
  }
}

// A BLOB file whose header claims far more blocks than it holds.
class TOverstatedBlockStore : public TMemoryBlockStore {
 public:
  using TMemoryBlockStore::TMemoryBlockStore;
  // At 46 bytes a block this count allows for 1,840,000,000 bytes, so a total of 1,500,000,000
  // looks possible when only the count is checked.
  std::int32_t GetBlockCount() const override { return 40'000'000; }
};

TEST(BlobChain, DamagedTotalNeverSizesTheBufferAhead) {
  TOverstatedBlockStore store(64);
  // Two blocks written by hand: the first claims a total of 1,500,000,000.
  store.Images.assign(2, std::vector<std::uint8_t>(64, 0));
  // Block 1 links to block 2, whose own link stays 0: the chain ends after 92 bytes, far below the
  // claimed total, and that gives EndOfBlob.
  WriteI32LE(&store.Image(1)[4], 2);
  WriteU16LE(&store.Image(1)[8], 46);
  WriteI32LE(&store.Image(1)[10], 1);
  WriteI32LE(&store.Image(1)[14], 1'500'000'000);
  WriteU16LE(&store.Image(2)[8], 46);
  WriteI32LE(&store.Image(2)[10], 1);
  std::vector<std::uint8_t> read;
  EXPECT_EQ(ErrorCodeOf([&] { ReadBlobValue(store, 1, 1, read); }), err::EndOfBlob);
  // The capacity shows whether memory was reserved from the claimed total, even though the read
  // failed afterwards.
  EXPECT_LT(read.capacity(), 4096u) << "only the bytes of the blocks read were held";
}

TEST(BlobChain, LoopingChainIsRefusedWhenRewrittenOrFreed) {
  TMemoryBlockStore store(64);
  ASSERT_EQ(WriteBlobValue(store, 0, 1, Value(46 * 2)), 1);
  // Block 2 now leads back to block 1, so a walk that only looks for a link of 0 would not end.
  // Rewriting walks the old chain to give its blocks back, and so meets the loop just as freeing
  // does.
  WriteI32LE(&store.Image(2)[4], 1);
  EXPECT_EQ(ErrorCodeOf([&] { WriteBlobValue(store, 1, 2, Value(10)); }), err::BlobBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { FreeBlobChain(store, 1); }), err::BlobBuffersCorrupt);
}

TEST(BlobChain, LoopIsFoundEvenWhenTheHeaderOverstatesTheBlockCount) {
  auto looping = [] {
    // The value is written through a store with a true block count and its images are then copied.
    // The overstated store could not append: its free block number would be 40,000,001, far beyond
    // its images.
    TMemoryBlockStore sound(64);
    EXPECT_EQ(WriteBlobValue(sound, 0, 1, Value(46 * 2)), 1);
    auto store = std::make_unique<TOverstatedBlockStore>(64);
    store->Images = sound.Images;
    WriteI32LE(&store->Image(2)[4], 1);
    return store;
  };
  auto rewritten = looping();
  // A walk bounded only by the block count could go round the two blocks for 40 million steps, so
  // the repeated block itself has to be noticed.
  EXPECT_EQ(ErrorCodeOf([&] { WriteBlobValue(*rewritten, 1, 2, Value(10)); }), err::BlobBuffersCorrupt);
  // The whole chain is walked before any block is given back: none is.
  auto freed = looping();
  EXPECT_EQ(ErrorCodeOf([&] { FreeBlobChain(*freed, 1); }), err::BlobBuffersCorrupt);
  EXPECT_TRUE(freed->Released.empty());
}

// Block N of a hand-made file of 64-byte blocks: its links, one full block
// of data, and its value's version.
void SetBlock(TMemoryBlockStore& store, std::int32_t number, std::int32_t prior, std::int32_t next,
              std::int32_t version, std::int32_t total) {
  // Changes the stored image directly, past ReadBlock and WriteBlock, so that links can be set
  // which a regular write would not produce. The block must already exist in the store.
  std::vector<std::uint8_t>& image = store.Image(number);
  std::fill(image.begin(), image.end(), 0);
  WriteI32LE(&image[0], prior);
  WriteI32LE(&image[4], next);
  WriteU16LE(&image[8], 46);
  WriteI32LE(&image[10], version);
  WriteI32LE(&image[14], total);
}

TEST(BlobChain, ABlockMetTwiceAcrossTheOldChainAndTheTakenBlocksIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::int32_t oldFirst;
    std::function<void(TMemoryBlockStore&)> build;
  };
  // The new value needs four blocks, more than any of these free chains has distinct blocks, so
  // the write goes through the whole free chain and meets the shared or repeated block. Old first
  // block 0 in the last case means there is no old chain, so the fault lies in the free chain
  // alone.
  const std::vector<Case> cases = {
      // The value in 5, 16, 17 whose first block the header also lists
      // free: reused in place it became the chain 5, 5, 16, 17.
      {"old chain on the free chain", 5,
       [](TMemoryBlockStore& s) {
         SetBlock(s, 5, 0, 16, 9, 46 * 3);
         SetBlock(s, 16, 5, 17, 9, 0);
         SetBlock(s, 17, 16, 0, 9, 0);
         s.FreeHead = 5;
       }},
      {"old block deeper in the free chain", 2,
       [](TMemoryBlockStore& s) {
         // The free chain runs 7, then 2, while block 2 still holds the old value. Comparing only
         // the free head with the old chain would miss it.
         SetBlock(s, 2, 0, 0, 9, 46);
         SetBlock(s, 7, 0, 2, 0, 0);
         s.FreeHead = 7;
       }},
      {"free chain looping", 0,
       [](TMemoryBlockStore& s) {
         SetBlock(s, 3, 0, 4, 0, 0);
         SetBlock(s, 4, 0, 3, 0, 0);
         s.FreeHead = 3;
       }},
  };
  for (const Case& c : cases) {
    TMemoryBlockStore store(64);
    store.Images.assign(17, std::vector<std::uint8_t>(64, 0));
    c.build(store);
    // The snapshot is compared byte for byte after the error, so even a single changed link in one
    // block would show.
    const auto images = store.Images;
    EXPECT_EQ(ErrorCodeOf([&] { WriteBlobValue(store, c.oldFirst, 10, Value(46 * 4)); }), err::BlobBuffersCorrupt)
        << c.what;
    EXPECT_EQ(store.Images, images) << c.what << ": nothing written";
    EXPECT_EQ(store.GetBlockCount(), 17) << c.what;
    EXPECT_TRUE(store.Released.empty()) << c.what;
  }
}

// Durable appends write one value per flush: the check costs the blocks of
// that value, never a walk of the free chain.
TEST(BlobChain, AWriteReadsOnlyTheBlocksItTakesAndTheOldChain) {
  TMemoryBlockStore store(64);
  // Builds a value of 500 full blocks, then drops it, to get a long free chain: 500 at the head,
  // down to 1.
  const std::int32_t spare = WriteBlobValue(store, 0, 1, Value(46 * 500));
  WriteBlobValue(store, spare, 2, {});
  store.LinkReleased();
  ASSERT_EQ(store.FreeHead, 500);
  // Takes block 500, which leaves 499 as the free head.
  const std::int32_t old = WriteBlobValue(store, 0, 3, Value(46));
  // The setup above reads blocks too; only the next write is to be counted.
  store.Reads = 0;
  // Takes 499, 498 and 497. Each has to be read for its link to the next free block, and the link
  // in 497 gives the new head, 496.
  EXPECT_EQ(WriteBlobValue(store, old, 4, Value(46 * 3)), 499);
  EXPECT_EQ(store.Reads, 1 + 3) << "the old chain's one block and the three taken";
  EXPECT_EQ(store.FreeHead, 496);
}

TEST(BlobBlock, CountsBeyondTheUsableSizeRaiseInvalidLength) {
  TBlockData block(512);
  std::vector<std::uint8_t> bytes(600);
  const TErrorArgs where{.Table = "notes"};
  EXPECT_EQ(ErrorCodeOf([&] { block.WriteData(0, 495, bytes.data(), where); }), err::InvalidBlobLength);
  // Offset and count are checked together: 490 bytes alone would fit in 494, but starting at 10
  // they would end at 500.
  EXPECT_EQ(ErrorCodeOf([&] { block.WriteData(10, 490, bytes.data(), where); }), err::InvalidBlobLength);
  EXPECT_EQ(block.WriteData(0, 494, bytes.data(), where), 494u);
  EXPECT_EQ(ErrorCodeOf([&] { block.ReadData(0, 495, bytes.data(), where); }), err::InvalidBlobLength);
  // Writing 12 bytes at offset 0 lowers the used count from 494 to 12, although the earlier bytes
  // lay beyond them.
  block.WriteData(0, 12, bytes.data(), where);
  EXPECT_EQ(block.ReadData(0, 494, bytes.data(), where), 12u) << "a read is cut to the used bytes";
  // Offset 20 lies past the 12 used bytes but inside the block, so the read yields nothing and
  // raises nothing.
  EXPECT_EQ(block.ReadData(20, 10, bytes.data(), where), 0u);
}

TEST(BlobBlock, UsedCountBeyondTheBlockIsRefusedOnLoad) {
  std::vector<std::uint8_t> image(512, 0);
  // One more than the 494 bytes that fit after the block's 18 leading bytes. Loading reports this
  // through its result, and it is up to the caller to raise an error.
  WriteU16LE(&image[8], 495);
  TBlockData block(512);
  EXPECT_FALSE(block.LoadFromFileImage(image.data()));
  WriteU16LE(&image[8], 494);
  EXPECT_TRUE(block.LoadFromFileImage(image.data()));
}

TEST(BlobHeaderImage, FieldsLieAtTheirOffsets) {
  TBlobHeader header;
  header.ChangeCount = 4;
  header.Version = 6;
  header.Signature[0] = 0xCC;
  header.FreeBlockHead = 3;
  header.NextBlockNumber = 8;
  // Filled with a non-zero byte first, so that a part of the image which WriteBlobHeader leaves
  // unwritten shows up below.
  std::vector<std::uint8_t> image(512, 0xEE);
  WriteBlobHeader(header, image.data());
  EXPECT_EQ(ReadI32LE(&image[0]), 4);
  EXPECT_EQ(image[8], 6);
  EXPECT_EQ(image[9], 0xCC);
  // The 16 signature bytes take offsets 9 to 24, so the free head follows at 25, on an odd
  // address; hence the byte-wise little-endian helpers.
  EXPECT_EQ(ReadI32LE(&image[25]), 3);
  EXPECT_EQ(ReadI32LE(&image[29]), 8);
  for (std::size_t i = 34; i < 512; ++i) ASSERT_EQ(image[i], 0) << i;
  TBlobHeader back;
  ReadBlobHeader(image.data(), back);
  EXPECT_EQ(back.NextBlockNumber, 8);
  EXPECT_EQ(back.FreeBlockHead, 3);
}

TEST(BlobBuffer, CompressedValueIsStoredWithItsCompressedSizeAndReturnedWhole) {
  TFieldDescriptor field;
  field.DataType = dt::Blob;
  field.CompressionLevel = 6;
  TBlobBuffer buffer(nullptr);
  buffer.Field = &field;
  buffer.Data.assign(5000, 'z');
  std::vector<std::uint8_t> stored;
  buffer.GetStoredData(stored);
  EXPECT_LT(stored.size(), 5000u);
  EXPECT_EQ(buffer.Data, std::vector<std::uint8_t>(5000, 'z')) << "the open value never holds compressed bytes";

  TMemoryBlockStore store(512);
  const std::int32_t first = WriteBlobValue(store, 0, 9, stored);
  // The total in the first block counts stored bytes, not the 5000 of the open value, because the
  // chain code knows nothing about compression.
  EXPECT_EQ(ReadI32LE(&store.Image(first)[14]), static_cast<std::int32_t>(stored.size()));
  std::vector<std::uint8_t> read;
  ASSERT_EQ(ReadBlobValue(store, first, 9, read), TBlobReadResult::Read);
  TBlobBuffer reopened(nullptr);
  reopened.Field = &field;
  // ReadBlobValue hands back the bytes still compressed; SetStoredData expands them according to
  // the field's compression level.
  reopened.SetStoredData(read, store.ErrorArgs());
  EXPECT_EQ(reopened.Data, std::vector<std::uint8_t>(5000, 'z'));
}

TEST(BlobBuffer, WritingTwiceNeverCompressesTwice) {
  TFieldDescriptor field;
  field.CompressionLevel = 9;
  int calls = 0;
  TBlobCodec codec = DefaultBlobCodec();
  // The original function is copied before it is replaced, so the counting wrapper calls it and
  // not itself.
  const auto compress = codec.Compress;
  codec.Compress = [&](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
    ++calls;
    compress(source, length, result, level);
  };
  TBlobBuffer buffer(nullptr, codec);
  buffer.Field = &field;
  buffer.Data = Value(3000);
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
  buffer.GetStoredData(first);
  buffer.GetStoredData(second);
  EXPECT_EQ(first, second) << "the second write stores the same bytes as the first";
  // Each GetStoredData compresses once, starting from the open value. If the first call had put
  // its output into Data, the second would have compressed that again and stored different bytes.
  EXPECT_EQ(calls, 2);
  TBlobBuffer back(nullptr);
  back.Field = &field;
  back.SetStoredData(second, {});
  EXPECT_EQ(back.Data, Value(3000));
}

TEST(BlobBuffer, CompressionGoesThroughTheEngineHooks) {
  TDataEngine engine;
  int compressed = 0;
  int decompressed = 0;
  // A hook that stores the value reversed.
  engine.SetOnCompress([&](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
    ++compressed;
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    // Starting from the end, {1, 2, 3} becomes {3, 2, 1}. The level is then appended, so the
    // result also shows that the field's level, 7, reached the hook.
    result.assign(std::make_reverse_iterator(bytes + length), std::make_reverse_iterator(bytes));
    result.push_back(level);
  });
  engine.SetOnDecompress([&](const void* source, std::size_t length, TByteBuffer& result) {
    ++decompressed;
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    // The last stored byte is the level and is left out: of the four bytes {3, 2, 1, 7} the first
    // three are turned back into {1, 2, 3}.
    result.assign(std::make_reverse_iterator(bytes + length - 1), std::make_reverse_iterator(bytes));
  });
  TFieldDescriptor field;
  field.CompressionLevel = 7;
  TBlobBuffer buffer(nullptr, EngineBlobCodec(engine));
  buffer.Field = &field;
  buffer.Data = {1, 2, 3};
  std::vector<std::uint8_t> stored;
  buffer.GetStoredData(stored);
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{3, 2, 1, 7}));
  TBlobBuffer back(nullptr, EngineBlobCodec(engine));
  back.Field = &field;
  back.SetStoredData(stored, {});
  EXPECT_EQ(back.Data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(decompressed, 1);

  // The buffer got its codec before this hook was set, so the codec has to ask the engine on each
  // call. A hook's own exception reaches the caller as the engine's compression error.
  engine.SetOnCompress([](const void*, std::size_t, TByteBuffer&, std::uint8_t) { throw std::runtime_error("full"); });
  EXPECT_EQ(ErrorCodeOf([&] { buffer.GetStoredData(stored); }), err::CompressError);
  EXPECT_EQ(buffer.Data, (std::vector<std::uint8_t>{1, 2, 3})) << "a failed compression leaves the value alone";
}

TEST(BlobBuffer, UncompressedFieldsAndEmptyValuesPassThrough) {
  TFieldDescriptor field;
  TBlobBuffer buffer(nullptr);
  buffer.Field = &field;
  buffer.Data = Value(10);
  std::vector<std::uint8_t> stored;
  buffer.GetStoredData(stored);
  EXPECT_EQ(stored, Value(10));
  // The level now asks for compression, but an empty value has to stay empty: even a few bytes of
  // stream framing would make it occupy a block. The target still holds the earlier ten bytes and
  // must be emptied.
  field.CompressionLevel = 5;
  buffer.Data.clear();
  buffer.GetStoredData(stored);
  EXPECT_TRUE(stored.empty());
}

TEST(BlobBuffer, DamagedCompressedBytesRaiseTheDecompressionError) {
  TFieldDescriptor field;
  field.CompressionLevel = 4;
  TBlobBuffer buffer(nullptr);
  buffer.Field = &field;
  EXPECT_EQ(ErrorCodeOf([&] { buffer.SetStoredData({1, 2, 3, 4, 5}, {}); }), err::DecompressError);
}

// A zlib stream of Count MiB of zeros built from two compressed ones: after
// a full flush deflate starts afresh, so every further MiB compresses to the
// same bytes. Cheap to make, it asks for a thousand times its own size.
TByteBuffer ZerosStream(std::size_t count) {
  const TByteBuffer zeros(std::size_t{1} << 20, 0);
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  const auto deflateSome = [&stream](const TByteBuffer& in, int flush) {
    // deflateBound leaves room for the compressed data and the extra 64 bytes for the flush
    // marker, so a single deflate call takes in all the input.
    TByteBuffer out(deflateBound(&stream, in.size()) + 64);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    // Cuts off the part of the buffer that deflate did not fill.
    out.erase(out.end() - stream.avail_out, out.end());
    return out;
  };
  // The first piece also carries the zlib header, so it cannot be the one that is repeated.
  TByteBuffer result = deflateSome(zeros, Z_FULL_FLUSH);
  const TByteBuffer each = deflateSome(zeros, Z_FULL_FLUSH);
  // Confirms on a third MiB that the pieces after the first are identical, which the copying below
  // depends on.
  EXPECT_EQ(deflateSome(zeros, Z_FULL_FLUSH), each);
  for (std::size_t i = 1; i < count; ++i) result.insert(result.end(), each.begin(), each.end());
  // The checksum that deflate writes at the end covers the three MiB it was really given, so its
  // four bytes are replaced by the sum for the full length.
  TByteBuffer tail = deflateSome({}, Z_FINISH);
  deflateEnd(&stream);
  // The final empty block, then the Adler-32 sum of Count MiB of zeros: its
  // byte sum stays 1 and its running sum is the length.
  tail.erase(tail.end() - 4, tail.end());
  result.insert(result.end(), tail.begin(), tail.end());
  // For one MiB the running sum is 1,048,576 mod 65,521 = 240, which gives 0x00F00001.
  const std::uint32_t adler = static_cast<std::uint32_t>(((count << 20) % 65521) << 16 | 1);
  // zlib stores this checksum with its highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8) result.push_back(static_cast<std::uint8_t>(adler >> shift));
  return result;
}

// A damaged compressed value of half a megabyte that would inflate past the
// largest value a table can hold: decompression stops at the limit.
TEST(BlobBuffer, DecompressionStopsAtTheLargestValue) {
  TFieldDescriptor field;
  field.CompressionLevel = 6;
  TBlobBuffer buffer(nullptr);
  buffer.Field = &field;
  buffer.Data = {1, 2, 3};
  // Rounding down and adding one MiB gives a length just past the limit, whatever the limit is.
  const TByteBuffer bomb = ZerosStream(MaxBlobValueSize / (1u << 20) + 1);
  EXPECT_LT(bomb.size(), 1u << 20);
  // The stream itself is well formed, so the error is that of corrupt BLOB buffers and not the
  // decompression error.
  EXPECT_EQ(ErrorTextOf([&] { buffer.SetStoredData(bomb, {.Table = "orders"}); }),
            "Tarn Engine Error # 8963 BLOB block buffers corrupt in the table 'orders'");
  EXPECT_EQ(buffer.Data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BlobBuffer, ValuesPastTheLargestSizeAreRefusedBeforeAnyAllocation) {
  const TErrorArgs where{.Table = "orders"};
  // The limit itself is allowed: an error raised here would fail the test.
  CheckBlobValueSize(MaxBlobValueSize, where);
  EXPECT_EQ(ErrorTextOf([&] { CheckBlobValueSize(MaxBlobValueSize + 1, where); }),
            "Tarn Engine Error # 10029 Invalid BLOB length in the table 'orders'");

  TBlobBuffer buffer(nullptr);
  buffer.Data = {'a', 'b', 'c'};
  // The sizes and offsets lie at or beyond the limit. In the last case offset plus length wraps
  // round to 1, so comparing only their sum with the limit would let the write through.
  const struct {
    const char* Name;
    std::function<void()> Write;
  } cases[] = {
      {"truncate to one past", [&] { buffer.SetSize(MaxBlobValueSize + 1, where); }},
      {"truncate to the largest size", [&] { buffer.SetSize(UINT64_MAX, where); }},
      {"put at the limit", [&] { buffer.PutData(MaxBlobValueSize, "x", 1, where); }},
      {"put across the limit", [&] { buffer.PutData(MaxBlobValueSize - 1, "xy", 2, where); }},
      {"put at an offset that wraps", [&] { buffer.PutData(UINT64_MAX - 1, "xyz", 3, where); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeOf(c.Write), err::InvalidBlobLength) << c.Name;
    EXPECT_EQ(buffer.Data, (std::vector<std::uint8_t>{'a', 'b', 'c'})) << c.Name;
    EXPECT_FALSE(buffer.Modified) << c.Name;
  }
}

TEST(BlobBuffer, PutDataGrowsTheValueWithZerosBeforeTheBytes) {
  TBlobBuffer buffer(nullptr);
  buffer.PutData(2, "ab", 2, {});
  EXPECT_EQ(buffer.Data, (std::vector<std::uint8_t>{0, 0, 'a', 'b'}));
  EXPECT_TRUE(buffer.Modified);
  // Reset, so that the check further down depends on the second write alone.
  buffer.Modified = false;
  buffer.PutData(1, "z", 1, {});
  EXPECT_EQ(buffer.Data, (std::vector<std::uint8_t>{0, 'z', 'a', 'b'}));
  EXPECT_TRUE(buffer.Modified) << "a write inside the value changes it too";
}

TEST(BlobBuffer, SizeChangesMarkTheValueModified) {
  TBlobBuffer buffer(nullptr);
  buffer.SetSize(0, {});
  // Setting the size an empty value already has changes nothing, so it must not be marked for
  // writing.
  EXPECT_FALSE(buffer.Modified);
  buffer.SetSize(4, {});
  EXPECT_TRUE(buffer.Modified);
  EXPECT_EQ(buffer.Data, std::vector<std::uint8_t>(4, 0));
  buffer.DecOpenCount();
  EXPECT_EQ(buffer.OpenCount, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

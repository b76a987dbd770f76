// The block size of a BLOB file decided from the whole file: a table of
// damages to the fields that give it (the data header's size, the BLOB
// header's block count) and of files that lost their end, each on a file
// built here block by block with values whose chains interleave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobBlockSizeSolver.h"
#include "engine/storage/TableCipher.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Chained over 8-byte blocks from the start of each buffer, as the table
// cipher is: a header deciphers alike on its own and within its block.
class TChainedCipher : public TTableCipher {
 public:
  void EncryptBuffer(void* buffer, std::size_t length) override {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint8_t chain[8] = {0x3C, 0xA5, 0x17, 0x42, 0x99, 0x0E, 0x61, 0xD8};
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
      for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(bytes[at + i] ^ chain[i] ^ 0x5B);
      std::memcpy(chain, bytes + at, 8);
    }
  }
  void DecryptBuffer(void* buffer, std::size_t length) override {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint8_t chain[8] = {0x3C, 0xA5, 0x17, 0x42, 0x99, 0x0E, 0x61, 0xD8};
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
      std::uint8_t cipher[8];
      std::memcpy(cipher, bytes + at, 8);
      for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(bytes[at + i] ^ chain[i] ^ 0x5B);
      std::memcpy(chain, cipher, 8);
    }
  }
};

// A BLOB file's blocks in memory: values of the given lengths, their
// blocks handed out round by round (every value's first block, then every
// second block, ...), so that chains interleave; then a few free blocks.
class TBuiltBlobFile : public TBlobBlockBytes {
 public:
  TBuiltBlobFile(std::int32_t size, const std::vector<std::int32_t>& lengths, TTableCipher* cipher = nullptr)
      : Size(size) {
    const std::int32_t usable = size - 18;
    std::vector<std::vector<std::int32_t>> chains(lengths.size());
    std::int32_t next = 1;
    for (bool more = true; more;) {
      more = false;
      for (std::size_t v = 0; v < lengths.size(); ++v) {
        const std::int32_t blocks = (lengths[v] + usable - 1) / usable;
        if (static_cast<std::int32_t>(chains[v].size()) < blocks) {
          chains[v].push_back(next++);
          more = true;
        }
      }
    }
    const std::int32_t freeBlocks = 3;
    Bytes.assign(static_cast<std::size_t>(next - 1 + freeBlocks) * static_cast<std::size_t>(size), 0);
    for (std::size_t v = 0; v < lengths.size(); ++v) {
      const std::int32_t stamp = 1000 + static_cast<std::int32_t>(v) * 7;
      References.push_back({.FirstBlock = chains[v].front(), .Stamp = stamp});
      std::int32_t left = lengths[v];
      for (std::size_t k = 0; k < chains[v].size(); ++k) {
        std::uint8_t* block = Block(chains[v][k]);
        const std::int32_t used = std::min(left, usable);
        WriteI32LE(block, k == 0 ? 0 : chains[v][k - 1]);
        WriteI32LE(block + 4, k + 1 < chains[v].size() ? chains[v][k + 1] : 0);
        WriteU16LE(block + 8, static_cast<std::uint16_t>(used));
        WriteI32LE(block + 10, stamp);
        WriteI32LE(block + 14, k == 0 ? lengths[v] : 0);
        for (std::int32_t i = 0; i < used; ++i) block[18 + i] = static_cast<std::uint8_t>('a' + (i + v) % 26);
        left -= used;
      }
    }
    // The free chain: each free block names the next.
    for (std::int32_t f = 0; f < freeBlocks; ++f) {
      WriteI32LE(Block(next + f) + 4, f + 1 < freeBlocks ? next + f + 1 : 0);
    }
    Next = next + freeBlocks;
    if (cipher != nullptr) {
      for (std::size_t at = 0; at < Bytes.size(); at += static_cast<std::size_t>(size)) {
        cipher->EncryptBuffer(Bytes.data() + at, static_cast<std::size_t>(size));
      }
    }
  }

  std::int64_t GetLength() override { return static_cast<std::int64_t>(Bytes.size()); }
  void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override {
    ASSERT_LE(offset + static_cast<std::int64_t>(count), GetLength());
    std::memcpy(buffer, Bytes.data() + offset, count);
  }

  std::uint8_t* Block(std::int32_t number) { return Bytes.data() + static_cast<std::size_t>(number - 1) * Size; }

  std::int32_t Size;
  std::vector<std::uint8_t> Bytes;
  std::vector<TBlobValueReference> References;
  // The header's next block number.
  std::int32_t Next = 0;
};

TEST(BlobBlockSizeSolverTest, TheSizeTheBlocksWereWrittenWithWinsOverDamagedFields) {
  struct TCase {
    const char* Name;
    std::int32_t Size;
    std::vector<std::int32_t> Lengths;
    std::int32_t Declared;
    // Added to the header's next block number.
    std::int32_t NextOffBy = 0;
    // Bytes cut off the file's end.
    std::int64_t Cut = 0;
    // Added to every reference's stamp: the records name no block the file
    // holds.
    std::int32_t StampOffBy = 0;
    bool NoReferences = false;
    bool Enciphered = false;
  };
  const std::vector<std::int32_t> short10 = {100, 20, 300, 7, 494, 60, 250, 33, 400, 120};
  const std::vector<std::int32_t> mixed = {100, 1200, 30, 700, 494, 495, 2000, 5, 90, 300};
  const std::vector<TCase> cases = {
      {"sound", 512, mixed, 512},
      {"one-block values, declared nine times larger", 512, short10, 4608},
      {"one-block values, declared 65,280", 512, short10, 65280},
      {"declared twice the size", 512, mixed, 1024},
      {"declared half the size", 512, mixed, 256},
      {"declared not a multiple of 8", 512, mixed, 513},
      {"declared 0", 512, mixed, 0},
      {"declared negative", 512, mixed, -2147483136},
      {"small blocks, declared 72", 64, mixed, 72},
      {"small blocks, declared 576", 64, mixed, 576},
      {"large blocks, declared 4,104", 4096, mixed, 4104},
      {"one value in one block, declared 4,608", 512, {100}, 4608},
      {"one value in one block, declared 576", 512, {100}, 576},
      {"the header's count damaged", 512, mixed, 512, 16},
      {"the header's count and the size damaged", 512, short10, 4608, 2},
      {"the file lost its last blocks", 512, mixed, 512, 0, 512 * 5},
      {"the file lost its end inside a block", 512, mixed, 512, 0, 80},
      {"the file lost its end and the size is damaged", 512, mixed, 1536, 0, 512 * 4},
      {"no value read as the records name them", 512, mixed, 512, 0, 0, 1},
      {"no value read as named, size damaged: the header's count", 512, mixed, 4608, 0, 0, 1},
      {"no values, size damaged: the header's count", 512, mixed, 4608, 0, 0, 0, true},
      {"no values, size and count damaged: the declared size", 512, mixed, 1024, 6, 0, 0, true},
      {"no values, nothing valid: the default", 64, mixed, 3, 7, 0, 0, true},
      {"enciphered, declared four times larger", 512, mixed, 2048, 0, 0, 0, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChainedCipher cipher;
    TBuiltBlobFile file(c.Size, c.Lengths, c.Enciphered ? &cipher : nullptr);
    file.Bytes.resize(file.Bytes.size() - static_cast<std::size_t>(c.Cut));
    TBlobLayoutFacts facts{.DeclaredBlockSize = c.Declared,
                           .HeaderNextBlock = file.Next + c.NextOffBy,
                           .Cipher = c.Enciphered ? &cipher : nullptr};
    if (!c.NoReferences) facts.References = file.References;
    for (TBlobValueReference& reference : facts.References) reference.Stamp += c.StampOffBy;
    const std::int32_t expected = std::string(c.Name).find("the declared size") != std::string::npos ? c.Declared
                                  : std::string(c.Name).find("the default") != std::string::npos
                                      ? DefaultBlobBlockSize
                                      : c.Size;
    EXPECT_EQ(SolveBlobBlockSize(file, facts), expected);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

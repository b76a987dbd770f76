/*
 * Checks the BLOB file on disk: its header and blocks byte by byte, its free chain after
 * reopening, its answers to damaged contents, and its encryption. The fixture creates, reopens and
 * flushes one file in a temporary directory, while TBlobFileStore lets the chain functions work on
 * that file. Most checks write a value, flush, let the file object go out of scope and then look
 * at the raw bytes or open the file again. Written blocks and the header have to be flushed before
 * the bytes are inspected.
 */
#include "engine/storage/BlobFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/DataEngine.h"
#include "tests/engine/storage/TableFilesSupport.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::TPasswordCipher;
using testing::TTestTable;
using testing::WriteWholeFile;

// The pattern repeats after 251 bytes, which divides neither 494 nor 46, so adjoining full blocks
// differ and a block in the wrong place shows.
std::vector<std::uint8_t> Value(std::size_t size) {
  std::vector<std::uint8_t> value(size);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<std::uint8_t>(i % 251);
  return value;
}

// Holds what each test needs afresh: a directory, an engine and a table. The file objects are
// locals of the tests and so are gone before these members are destroyed.
class BlobFileTest : public ::testing::Test {
 protected:
  std::string Name() const { return Dir.File("customer.blb"); }

  // Name, block size and cipher are set before the file is created, so that the header written at
  // the end is already enciphered when a cipher is given.
  void Create(TBlobFile& file, std::int32_t blockSize, TTableCipher* cipher = nullptr) {
    file.FileName = Name();
    file.SetBlockSize(blockSize);
    file.SetCipher(cipher);
    file.CreateNew();
    file.WriteHeader(true);
  }

  // The caller has to repeat the block size and cipher used in Create. Errors in the header can be
  // raised from here, as Open looks at it.
  void Reopen(TBlobFile& file, std::int32_t blockSize, TTableCipher* cipher = nullptr) {
    file.FileName = Name();
    file.SetBlockSize(blockSize);
    file.SetCipher(cipher);
    file.Open();
  }

  // The blocks given back join the free chain in a second write, once the
  // records that dropped them are on disk (no record points at them here).
  void Flush(TBlobFile& file) {
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
    // Linking changes the freed blocks and the free head in the header, so both have to be written
    // once more. Without pending frees the first write is enough.
    if (file.LinkPendingFrees()) {
      file.WriteDirtyBuffers(false);
      file.WriteHeader(false);
    }
  }

  TempDir Dir;
  TDataEngine Engine;
  TTestTable Table;
};

TEST_F(BlobFileTest, HexDumpOfAThousandByteValue) {
  const std::vector<std::uint8_t> value = Value(1000);
  {
    TBlobFile file(Engine, &Table);
    Create(file, 512);
    TBlobFileStore store(file);
    EXPECT_EQ(WriteBlobValue(store, 0, 41, value), 1);
    Flush(file);
  }
  // The header takes 512 bytes and the three blocks follow it, 2048 bytes in all.
  std::vector<std::uint8_t> expected(512 + 3 * 512, 0);
  std::uint8_t* h = expected.data();
  WriteI32LE(h + 0, 2);
  h[8] = 6;
  TDigest signature{};
  // The signature is a digest of the engine's default signature text, and its 16 bytes fill
  // offsets 9 to 24.
  ComputeStringDigest(kDefaultEngineSignature, signature);
  std::memcpy(h + 9, signature.data(), 16);
  // Blocks 1 to 3 are in use, so the next block to append is 4. The free head at offset 25 stays
  // 0.
  WriteI32LE(h + 29, 4);
  const struct {
    std::int32_t prior, next;
    std::uint16_t used;
    std::int32_t total;
  } blocks[] = {{0, 2, 494, 1000}, {1, 3, 494, 0}, {2, 0, 12, 0}};
  for (int n = 0; n < 3; ++n) {
    std::uint8_t* b = h + 512 + 512 * n;
    WriteI32LE(b + 0, blocks[n].prior);
    WriteI32LE(b + 4, blocks[n].next);
    WriteU16LE(b + 8, blocks[n].used);
    WriteI32LE(b + 10, 41);
    WriteI32LE(b + 14, blocks[n].total);
    // The blocks take the value from offsets 0, 494 and 988.
    std::memcpy(b + 18, value.data() + 494 * n, blocks[n].used);
  }
  const std::vector<std::uint8_t> actual = ReadWholeFile(Name());
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;

  TBlobFile file(Engine, &Table);
  Reopen(file, 512);
  TBlobFileStore store(file);
  std::vector<std::uint8_t> read;
  ASSERT_EQ(ReadBlobValue(store, 1, 41, read), TBlobReadResult::Read);
  EXPECT_EQ(read, value);
  EXPECT_EQ(ReadBlobValue(store, 1, 40, read), TBlobReadResult::VersionChanged);
}

TEST_F(BlobFileTest, FreeChainSurvivesReopening) {
  {
    TBlobFile file(Engine, &Table);
    Create(file, 64);
    TBlobFileStore store(file);
    const std::int32_t first = WriteBlobValue(store, 0, 1, Value(46 * 3));
    // Writing an empty value over the old one gives back blocks 1, 2 and 3, and Flush links them
    // into the free chain with 3 on top.
    WriteBlobValue(store, first, 2, {});
    Flush(file);
  }
  TBlobFile file(Engine, &Table);
  Reopen(file, 64);
  EXPECT_EQ(file.GetFreeBlockNumber(), 3);
  EXPECT_NO_THROW(file.VerifyHeader());
  TBlobFileStore store(file);
  // Two blocks are needed and 3 and 2 are taken, which leaves block 1 as the head.
  EXPECT_EQ(WriteBlobValue(store, 0, 3, Value(46 * 2)), 3) << "last freed first";
  EXPECT_EQ(file.GetFreeBlockNumber(), 1);
  // Takes block 1, the last free one, and then appends block 4.
  EXPECT_EQ(WriteBlobValue(store, 0, 4, Value(46 * 2)), 1);
  EXPECT_EQ(file.GetFreeBlockNumber(), 5) << "chain used up: block 4 was appended";
}

TEST_F(BlobFileTest, CompressedValueKeepsItsCompressedSizeInTheFirstBlock) {
  TFieldDescriptor field;
  field.DataType = dt::Blob;
  field.SubType = st::Memo;
  field.CompressionLevel = 6;
  TBlobBuffer buffer(nullptr);
  buffer.Field = &field;
  buffer.Data.assign(4000, 'm');
  std::vector<std::uint8_t> stored;
  buffer.GetStoredData(stored);
  {
    TBlobFile file(Engine, &Table);
    Create(file, 512);
    TBlobFileStore store(file);
    WriteBlobValue(store, 0, 8, stored);
    Flush(file);
  }
  const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  // The first block begins after the 512-byte header, and its total lies 14 bytes further in.
  EXPECT_EQ(ReadI32LE(&bytes[512 + 14]), static_cast<std::int32_t>(stored.size()));
  EXPECT_EQ(bytes.size(), 1024u) << "the compressed value fits one block";
  TBlobFile file(Engine, &Table);
  Reopen(file, 512);
  TBlobFileStore store(file);
  std::vector<std::uint8_t> read;
  ASSERT_EQ(ReadBlobValue(store, 1, 8, read), TBlobReadResult::Read);
  TBlobBuffer reopened(nullptr);
  reopened.Field = &field;
  reopened.SetStoredData(read, store.ErrorArgs());
  EXPECT_EQ(reopened.Data, std::vector<std::uint8_t>(4000, 'm'));
}

TEST_F(BlobFileTest, DamagedFilesRaiseInsteadOfMisreading) {
  {
    TBlobFile file(Engine, &Table);
    Create(file, 64);
    TBlobFileStore store(file);
    WriteBlobValue(store, 0, 1, Value(100));
    Flush(file);
  }
  // The value fills three 64-byte blocks with 46, 46 and 8 bytes. The header is 512 bytes here
  // too, so the blocks start at 512, 576 and 640.
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int code;
  };
  // The looping case also lowers the used count of block 2 to 2: one round gives only 48 bytes, so
  // the walk comes back to block 1 well before it reaches the total of 100.
  const std::vector<Case> cases = {
      {"used count beyond the block", [](auto& b) { WriteU16LE(&b[512 + 8], 47); }, err::BlobBuffersCorrupt},
      {"chain ends early", [](auto& b) { WriteI32LE(&b[512 + 64 + 4], 0); }, err::EndOfBlob},
      {"link outside the file", [](auto& b) { WriteI32LE(&b[512 + 4], 77); }, err::BlobBuffersCorrupt},
      {"chain loops", [](auto& b) { WriteI32LE(&b[512 + 64 + 4], 1); WriteU16LE(&b[512 + 64 + 8], 2); },
       err::BlobBuffersCorrupt},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = sound;
    c.damage(bytes);
    WriteWholeFile(Name(), bytes);
    TBlobFile file(Engine, &Table);
    // Damage inside the blocks does not stop the file from opening; it is found when the value is
    // read.
    Reopen(file, 64);
    TBlobFileStore store(file);
    std::vector<std::uint8_t> read;
    EXPECT_EQ(ErrorCodeOf([&] { ReadBlobValue(store, 1, 1, read); }), c.code) << c.what;
  }

  std::vector<std::uint8_t> bytes = sound;
  // Offset 25 holds the free head, and the file has only three blocks. Open accepts this, and
  // VerifyHeader is what reports it.
  WriteI32LE(&bytes[25], 9);
  WriteWholeFile(Name(), bytes);
  TBlobFile file(Engine, &Table);
  Reopen(file, 64);
  EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(); }), err::HeaderCorrupt) << "free block beyond the file";
  // The same path is overwritten with other contents below.
  file.Close();

  const std::vector<std::pair<const char*, std::function<void(std::vector<std::uint8_t>&)>>> headers = {
      {"version 5", [](auto& b) { b[8] = 5; }},
      {"next block number 0", [](auto& b) { WriteI32LE(&b[29], 0); }},
  };
  // Matched with the cases above by position, so both lists must keep the same order.
  const int codes[] = {err::WrongVersion, err::HeaderCorrupt};
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::vector<std::uint8_t> damaged = sound;
    headers[i].second(damaged);
    WriteWholeFile(Name(), damaged);
    TBlobFile other(Engine, &Table);
    EXPECT_EQ(ErrorCodeOf([&] { Reopen(other, 64); }), codes[i]) << headers[i].first;
  }
  TBlobFile odd(Engine, &Table);
  EXPECT_EQ(ErrorCodeOf([&] { Reopen(odd, 60); }), err::HeaderCorrupt) << "block size not whole blocks";
}

TEST_F(BlobFileTest, EncryptedBlobFileEnciphersHeaderAndBlocks) {
  TPasswordCipher cipher("secret");
  const std::vector<std::uint8_t> value(300, 'q');
  {
    TBlobFile file(Engine, &Table);
    Create(file, 512, &cipher);
    TBlobFileStore store(file);
    // 300 bytes fit into one block, so the file is a header and one block, 1024 bytes.
    WriteBlobValue(store, 0, 5, value);
    Flush(file);
  }
  const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  ASSERT_EQ(bytes.size(), 1024u);
  std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 512);
  EXPECT_NE(header[8], 6);
  // A new cipher made from the same password deciphers the header by itself, and another does the
  // same for the block below, so neither depends on what was enciphered before it.
  TPasswordCipher("secret").DecryptBuffer(header.data(), header.size());
  EXPECT_EQ(header[8], 6);
  EXPECT_EQ(ReadI32LE(&header[29]), 2);
  std::vector<std::uint8_t> block(bytes.begin() + 512, bytes.end());
  // The value is one long run of this letter, so eight in a row would turn up if the data had been
  // written in plain form.
  const std::string plainRun(8, 'q');
  EXPECT_EQ(std::search(block.begin(), block.end(), plainRun.begin(), plainRun.end()), block.end());
  TPasswordCipher("secret").DecryptBuffer(block.data(), block.size());
  EXPECT_EQ(ReadU16LE(&block[8]), 300);
  EXPECT_EQ(ReadI32LE(&block[14]), 300);
  EXPECT_EQ(block[18], 'q');

  // Declared before the file, which is given a pointer to it, so the cipher outlives the file
  // object.
  TPasswordCipher again("secret");
  TBlobFile file(Engine, &Table);
  Reopen(file, 512, &again);
  TBlobFileStore store(file);
  std::vector<std::uint8_t> read;
  ASSERT_EQ(ReadBlobValue(store, 1, 5, read), TBlobReadResult::Read);
  EXPECT_EQ(read, value);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

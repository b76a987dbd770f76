// A journal entry is built in pieces that never move (a flush renders its
// units straight into them); written one after the other they must be the
// entry exactly as the journal's format lays it out, whichever write falls
// across or beyond a piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/base/LittleEndian.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableJournal.h"

namespace tarn {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t n = 0; n < count; ++n) bytes[n] = static_cast<std::uint8_t>(seed + n * 7 + (n >> 9));
  return bytes;
}

struct TPlannedWrite {
  TTableFileKind Kind;
  bool Truncate;
  std::int64_t Offset;
  std::vector<std::uint8_t> Bytes;
};

// The entry as the format describes it, put together in one buffer.
std::vector<std::uint8_t> ByTheFormat(const std::vector<TPlannedWrite>& writes, std::int64_t sequence) {
  std::vector<std::uint8_t> image(64, 0);
  for (const TPlannedWrite& write : writes) {
    std::uint8_t head[18] = {};
    head[0] = static_cast<std::uint8_t>(write.Kind);
    head[1] = write.Truncate ? 1 : 0;
    WriteI64LE(head + 2, write.Offset);
    WriteI64LE(head + 10, static_cast<std::int64_t>(write.Bytes.size()));
    image.insert(image.end(), head, head + sizeof head);
    image.insert(image.end(), write.Bytes.begin(), write.Bytes.end());
  }
  // One stamp: the header before the entry holds counter 0 and time 0.
  image.insert(image.end(), 12, 0);
  std::memcpy(image.data(), "TarnEntr", 8);
  WriteU16LE(image.data() + 8, 1);
  WriteU16LE(image.data() + 10, 1);
  WriteU32LE(image.data() + 12, static_cast<std::uint32_t>(writes.size()));
  WriteU64LE(image.data() + 16, image.size() - 64);
  WriteI64LE(image.data() + 40, sequence);
  TDigest digest;
  ComputeBufferDigest(image.data(), static_cast<std::uint32_t>(image.size()), digest);
  std::memcpy(image.data() + 24, digest.data(), digest.size());
  return image;
}

TEST(TableJournalEntry, WritesAcrossAndBeyondItsPiecesAreWrittenAsTheFormatLaysThemOutAndReadBack) {
  const std::vector<TPlannedWrite> planned = {
      {TTableFileKind::Index, false, 4096, Pattern(3000, 1)},
      {TTableFileKind::Blob, true, 777, {}},
      // Longer than the largest piece: a piece of its own.
      {TTableFileKind::Data, false, 512, Pattern((9 << 20) + 5, 2)},
      {TTableFileKind::Index, false, 8192, Pattern(6000, 3)},
      {TTableFileKind::Data, false, 100, Pattern(1, 4)},
  };
  TJournalEntry entry;
  for (std::size_t n = 0; n < planned.size(); ++n) {
    const TPlannedWrite& write = planned[n];
    if (write.Truncate) {
      entry.AddTruncate(write.Kind, write.Offset);
    } else if (n % 2 == 0) {
      entry.AddWrite(write.Kind, write.Offset, write.Bytes.data(), static_cast<std::int64_t>(write.Bytes.size()));
    } else {
      std::uint8_t* room =
          entry.AddWriteRoom(write.Kind, write.Offset, static_cast<std::int64_t>(write.Bytes.size()));
      std::memcpy(room, write.Bytes.data(), write.Bytes.size());
    }
  }
  const std::vector<std::uint8_t> before(JournalStampBytes, 0);
  entry.SetStamps(before.data());
  entry.Seal(7);

  std::vector<std::uint8_t> written;
  const std::vector<TJournalEntry::TPiece> pieces = entry.Pieces();
  EXPECT_GT(pieces.size(), 2u);
  for (const TJournalEntry::TPiece& piece : pieces) written.insert(written.end(), piece.Bytes, piece.Bytes + piece.Count);
  const std::vector<std::uint8_t> expected = ByTheFormat(planned, 7);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(entry.Size(), static_cast<std::int64_t>(expected.size()));

  const std::unique_ptr<TJournalEntry> read = TJournalEntry::Decode(written);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Sequence(), 7);
  ASSERT_EQ(read->GetWrites().size(), planned.size());
  for (std::size_t n = 0; n < planned.size(); ++n) {
    const TJournalEntry::TWrite& write = read->GetWrites()[n];
    EXPECT_EQ(write.Kind, planned[n].Kind);
    EXPECT_EQ(write.Truncate, planned[n].Truncate);
    EXPECT_EQ(write.Offset, planned[n].Offset);
    ASSERT_EQ(write.Length, static_cast<std::int64_t>(planned[n].Bytes.size()));
    // A cut carries no bytes, and its bytes' pointer may then be null.
    if (!planned[n].Bytes.empty()) {
      EXPECT_EQ(std::memcmp(read->BytesOf(write), planned[n].Bytes.data(), planned[n].Bytes.size()), 0);
    }
  }

  // The digest covers every piece: a byte changed in the last write's
  // bytes, past the long one, makes the entry no whole entry.
  std::vector<std::uint8_t> damaged = written;
  damaged[damaged.size() - 12 - 1] ^= 0x40;
  EXPECT_EQ(TJournalEntry::Decode(damaged), nullptr);
}

}  // namespace
}  // namespace tarn

// The verify and repair of the BLOB file's header, and the block size a
// verify or repair reads the file with.
#include <algorithm>
#include <limits>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// The bytes of the file's start, and the blocks of them at most, that a
// block size is judged on.
constexpr std::int64_t kEvidenceBytes = 1 << 20;
constexpr std::int64_t kEvidenceBlocks = 256;

}  // namespace

std::int32_t TBlobFile::FittingBlockSize(std::int64_t Length, std::int32_t Next) {
  const std::int64_t blocks = static_cast<std::int64_t>(Next) - 1;
  if (blocks < 1) return 0;
  std::int32_t found = 0;
  for (std::int32_t size = MinBlobBlockSize; size <= MaxBlobBlockSize; size += 8) {
    if (Length != blocks * size) continue;
    if (found != 0) return 0;
    found = size;
  }
  return found;
}

std::int64_t TBlobFile::BlockSizeEvidence(const std::vector<std::uint8_t>& Start, std::int64_t Length,
                                          std::int32_t Size) const {
  const std::int64_t blocks = Length / Size;
  // A chain may point a little past a file cut short; bytes read at a wrong
  // size make links far outside it.
  const std::int64_t farthest = 2 * std::max<std::int64_t>(blocks, Header.NextBlockNumber) + 16;
  const std::int64_t usable = Size - static_cast<std::int64_t>(BlockHeaderSize);
  std::int64_t full = 0;
  std::vector<std::uint8_t> image;
  const std::int64_t end =
      std::min<std::int64_t>(static_cast<std::int64_t>(Start.size()), kEvidenceBlocks * static_cast<std::int64_t>(Size));
  for (std::int64_t at = 0; at + Size <= end; at += Size) {
    const std::uint8_t* block = Start.data() + at;
    if (Cipher != nullptr) {
      image.assign(block, block + Size);
      Cipher->DecryptBuffer(image.data(), image.size());
      block = image.data();
    }
    const std::int32_t prior = ReadI32LE(block);
    const std::int32_t next = ReadI32LE(block + 4);
    const std::uint16_t used = ReadU16LE(block + 8);
    if (used > usable || prior < 0 || prior > farthest || next < 0 || next > farthest) return -1;
    if (used == usable) ++full;
  }
  return full;
}

std::int32_t TBlobFile::BlockSizeFromBlocks(std::int32_t Declared) {
  const std::int64_t length = std::max<std::int64_t>(0, GetSize() - static_cast<std::int64_t>(BlobHeaderSize));
  std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min(length, kEvidenceBytes)));
  if (!start.empty()) {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(BlobHeaderSize));
    Read(start.data(), static_cast<std::int64_t>(start.size()));
  }
  // Every block of a value but its last is full: the size the most blocks
  // fill exactly, among those whose every block reads as a block, is the
  // one they were written with. The declared size wins a tie.
  std::int32_t best = 0;
  std::int64_t bestFull = -1;
  if (IsValidBlobBlockSize(Declared)) {
    best = Declared;
    bestFull = BlockSizeEvidence(start, length, Declared);
    // Full blocks and nothing against it: no other size reads so.
    if (bestFull > 0) return Declared;
  }
  for (std::int32_t size = MinBlobBlockSize; size <= MaxBlobBlockSize; size += 8) {
    if (size == Declared) continue;
    const std::int64_t full = BlockSizeEvidence(start, length, size);
    if (full > bestFull && full > 0) {
      best = size;
      bestFull = full;
    }
  }
  if (best != 0 && bestFull >= 0) return best;
  // No size reads as blocks: the one that divides the file into the
  // blocks its header counts, if only one does.
  const std::int32_t fitting = FittingBlockSize(length, Header.NextBlockNumber);
  return fitting != 0 ? fitting : best;
}

THeaderRepairResult TBlobFile::RepairHeader(TRepairLog& Log, THeaderRepairMode Mode) {
  THeaderRepairReport report(Log, Mode);
  // The open took the size the file's blocks have in place of the data
  // header's; the table's repair writes it to the data file's header.
  if (BlockSize != DeclaredBlockSize) report.Fixed("Invalid BLOB block size in table header");
  const std::int64_t size = GetSize();
  const std::int64_t length = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(BlobHeaderSize));
  // A file that lost its end, or grew past its count, is cut at its last
  // whole block and its blocks counted again.
  const std::int64_t cut = length % BlockSize;
  if (cut != 0) report.Fixed("BLOB blocks not aligned on even block size boundaries");
  const std::int64_t blocks = (length - cut) / BlockSize;
  if (blocks >= std::numeric_limits<std::int32_t>::max()) {
    report.CannotFix("Physical BLOB block count not correct");
    return report.Outcome();
  }
  if (Header.NextBlockNumber != blocks + 1) report.Fixed("Physical BLOB block count not correct");
  const bool badHead = Header.FreeBlockHead != 0 && (Header.FreeBlockHead < 1 || Header.FreeBlockHead > blocks);
  if (badHead) report.Fixed("Invalid free BLOB block pointer in header");
  if (report.Verifying()) {
    // Verify walks the blocks the file holds, as repair counts them; its
    // close drops this with every other change.
    if (report.Outcome().Usable) Header.NextBlockNumber = static_cast<std::int32_t>(blocks + 1);
    return report.Outcome();
  }
  if (!report.MayApply()) return report.Outcome();

  if (cut != 0) {
    DropBuffers();
    TruncateAt(size - cut);
  }
  Header.NextBlockNumber = static_cast<std::int32_t>(blocks + 1);
  if (badHead) Header.FreeBlockHead = 0;
  Header.Version = TableFormatVersion;
  MarkHeaderChanged();
  return report.Outcome();
}

}  // namespace tarn

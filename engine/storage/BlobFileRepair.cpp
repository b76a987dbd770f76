// The verify and repair of the BLOB file's header.
#include <algorithm>
#include <limits>

#include "engine/storage/BlobFile.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// Whether a valid block size other than BlockSize divides Length into
// exactly Next - 1 blocks.
bool OtherBlockSizeFits(std::int64_t length, std::int32_t blockSize, std::int32_t next) {
  const std::int64_t blocks = static_cast<std::int64_t>(next) - 1;
  if (blocks < 1) return false;
  for (std::int32_t size = MinBlobBlockSize; size <= MaxBlobBlockSize; size += 8) {
    if (size != blockSize && length == blocks * size) return true;
  }
  return false;
}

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

THeaderRepairResult TBlobFile::RepairHeader(TRepairLog& Log, THeaderRepairMode Mode) {
  THeaderRepairReport report(Log, Mode);
  // The open took the size the file's blocks have in place of one out of
  // bounds; the table's repair writes it to the data file's header.
  if (BlockSize != DeclaredBlockSize) report.Fixed("Invalid BLOB block size in table header");
  const std::int64_t size = GetSize();
  const std::int64_t length = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(BlobHeaderSize));
  // The block size comes from the data file's header: a file that another
  // size fits exactly was written with that size, and cutting or recounting
  // it with this one would lose its blocks.
  const bool otherSizeFits = OtherBlockSizeFits(length, BlockSize, Header.NextBlockNumber);
  const std::int64_t cut = length % BlockSize;
  if (cut != 0) {
    if (otherSizeFits) {
      report.CannotFix("BLOB blocks not aligned on even block size boundaries");
      return report.Outcome();
    }
    report.Fixed("BLOB blocks not aligned on even block size boundaries");
  }
  const std::int64_t blocks = (length - cut) / BlockSize;
  if (Header.NextBlockNumber != blocks + 1) {
    // Blocks past the count are what an append leaves when its header write
    // was lost: counting them keeps every block the header counts, whatever
    // other size happens to fit. Fewer blocks than counted at this size,
    // where another size fits, say the block size is wrong instead.
    const bool fewer = blocks < static_cast<std::int64_t>(Header.NextBlockNumber) - 1;
    if ((otherSizeFits && fewer) || blocks >= std::numeric_limits<std::int32_t>::max()) {
      report.CannotFix("Physical BLOB block count not correct");
      return report.Outcome();
    }
    report.Fixed("Physical BLOB block count not correct");
  }
  const bool badHead = Header.FreeBlockHead != 0 && (Header.FreeBlockHead < 1 || Header.FreeBlockHead > blocks);
  if (badHead) report.Fixed("Invalid free BLOB block pointer in header");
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

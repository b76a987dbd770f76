// The verify and repair of the BLOB file's header, and the block size a
// verify or repair reads the file with.
#include <algorithm>
#include <limits>
#include <vector>

#include "engine/storage/BlobFile.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// Files up to this size are read whole for the search over every block
// size, which reads a header at many places for each.
constexpr std::int64_t kBytesHeld = 16 << 20;

// The BLOB file's bytes after its header, held in memory for the search
// when the file is small enough.
class TBlobFileBytes : public TBlobBlockBytes {
 public:
  explicit TBlobFileBytes(TBlobFile& file)
      : FFile(file), FLength(std::max<std::int64_t>(0, file.GetSize() - static_cast<std::int64_t>(BlobHeaderSize))) {}

  std::int64_t GetLength() override { return FLength; }

  void ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (FHeld.empty()) {
      Read(offset, buffer, count);
    } else {
      std::copy_n(FHeld.data() + offset, count, buffer);
    }
  }

  void ExpectManyReads() override {
    if (FLength > kBytesHeld || FLength == 0 || !FHeld.empty()) return;
    FHeld.resize(static_cast<std::size_t>(FLength));
    Read(0, FHeld.data(), FHeld.size());
  }

 private:
  void Read(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
    TFileSectionGuard guard(FFile);
    FFile.Seek(kSeekStart, static_cast<std::int64_t>(BlobHeaderSize) + offset);
    FFile.Read(buffer, static_cast<std::int64_t>(count));
  }

  TBlobFile& FFile;
  std::int64_t FLength;
  std::vector<std::uint8_t> FHeld;
};

}  // namespace

std::int32_t TBlobFile::SolveBlockSize() {
  TBlobFileBytes bytes(*this);
  TBlobLayoutFacts facts{.DeclaredBlockSize = DeclaredBlockSize,
                         .HeaderNextBlock = Header.NextBlockNumber,
                         .Cipher = Cipher};
  if (ReferenceSampler) facts.References = ReferenceSampler();
  return SolveBlobBlockSize(bytes, facts);
}

THeaderRepairResult TBlobFile::RepairHeader(TRepairLog& Log, THeaderRepairMode Mode) {
  THeaderRepairReport report(Log, Mode);
  // The data file is whole and this engine's: the BLOB header is given
  // this version and signature back.
  if (DamagedVersion) report.Fixed("Invalid BLOB file version in header");
  if (DamagedSignature) report.Fixed("Invalid BLOB file signature in header");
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
  if (DamagedSignature) {
    const TDigest digest = CurrentSignatureDigest(Engine);
    std::copy(digest.begin(), digest.end(), Header.Signature.begin());
  }
  MarkHeaderChanged();
  return report.Outcome();
}

}  // namespace tarn

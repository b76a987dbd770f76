#include "engine/storage/BlobBlockSizeSolver.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "engine/storage/BlobBlock.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableCipher.h"

namespace tarn {

namespace {

// A block header read on its own: its 18 bytes in whole cipher blocks,
// which decipher alike at the start of a block image and of the whole.
constexpr std::size_t kHeaderImage = 24;
// Links followed from each value's first block: enough to tell a size
// apart, few enough for a search over every size.
constexpr int kLinksFollowed = 8;

// What the file shows under one size.
struct TSizeEvidence {
  // First blocks and links that read as the records say.
  std::int64_t For = 0;
  // First blocks and links that read otherwise.
  std::int64_t Against = 0;
  // First blocks and links past the file's end: a file that lost its end
  // shows them at its own size too, so they weigh less.
  std::int64_t Outside = 0;

  std::int64_t Score() const { return 2 * For - 2 * Against - Outside; }
  bool Clean() const { return For > 0 && Against == 0 && Outside == 0; }
};

class TBlockHeaderReader {
 public:
  TBlockHeaderReader(TBlobBlockBytes& bytes, TTableCipher* cipher)
      : FBytes(bytes), FCipher(cipher), FLength(bytes.GetLength()) {}

  std::int64_t Length() const { return FLength; }

  // The header of block Number read at Size; nothing when the file does not
  // hold the block whole.
  std::optional<TBlockHeader> Read(std::int32_t size, std::int32_t number) {
    if (number < 1) return std::nullopt;
    const std::int64_t at = static_cast<std::int64_t>(number - 1) * size;
    if (at + size > FLength) return std::nullopt;
    std::uint8_t image[kHeaderImage];
    FBytes.ReadAt(at, image, sizeof image);
    if (FCipher != nullptr) FCipher->DecryptBuffer(image, sizeof image);
    return ReadBlockHeader(image);
  }

 private:
  TBlobBlockBytes& FBytes;
  TTableCipher* FCipher;
  std::int64_t FLength;
};

// Whether Block, read at a size of Usable data bytes, is the first block of
// a value stamped Stamp: no block before it, a size, and as many bytes as
// the value fills of one block.
bool IsFirstBlockOf(const TBlockHeader& block, std::int32_t stamp, std::int64_t usable) {
  return block.BlobVersion == stamp && block.PriorBlock == 0 && block.BlobSize > 0 &&
         block.DataSize == std::min<std::int64_t>(usable, block.BlobSize);
}

TSizeEvidence Weigh(TBlockHeaderReader& reader, std::int32_t size, const std::vector<TBlobValueReference>& values) {
  TSizeEvidence evidence;
  const std::int64_t usable = size - static_cast<std::int64_t>(BlockHeaderSize);
  for (const TBlobValueReference& value : values) {
    std::optional<TBlockHeader> block = reader.Read(size, value.FirstBlock);
    if (!block) {
      ++evidence.Outside;
      continue;
    }
    if (!IsFirstBlockOf(*block, value.Stamp, usable)) {
      ++evidence.Against;
      continue;
    }
    ++evidence.For;
    // Every block but the last is full, and each next block names this one
    // as its prior and carries the value's stamp.
    std::int32_t number = value.FirstBlock;
    for (int link = 0; link < kLinksFollowed && block->NextBlock != 0; ++link) {
      const std::int32_t next = block->NextBlock;
      const std::optional<TBlockHeader> following = reader.Read(size, next);
      if (!following) {
        ++evidence.Outside;
        break;
      }
      if (block->DataSize != usable || following->PriorBlock != number || following->BlobVersion != value.Stamp ||
          following->DataSize > usable) {
        ++evidence.Against;
        break;
      }
      ++evidence.For;
      number = next;
      block = following;
    }
  }
  return evidence;
}

// The only valid size that divides Length bytes into exactly Next - 1
// blocks; 0 when none or several do.
std::int32_t SizeOfCount(std::int64_t length, std::int32_t next) {
  const std::int64_t blocks = static_cast<std::int64_t>(next) - 1;
  if (blocks < 1 || length % blocks != 0) return 0;
  const std::int64_t size = length / blocks;
  return size <= MaxBlobBlockSize && IsValidBlobBlockSize(static_cast<std::int32_t>(size))
             ? static_cast<std::int32_t>(size)
             : 0;
}

// With nothing the values bear out: what the header fields and the file's
// length say.
std::int32_t SizeWithoutValues(std::int64_t length, const TBlobLayoutFacts& facts) {
  const std::int32_t declared = facts.DeclaredBlockSize;
  const bool declaredValid = IsValidBlobBlockSize(declared);
  if (declaredValid && length % declared == 0) return declared;
  if (const std::int32_t counted = SizeOfCount(length, facts.HeaderNextBlock); counted != 0) return counted;
  return declaredValid ? declared : DefaultBlobBlockSize;
}

}  // namespace

std::int32_t SolveBlobBlockSize(TBlobBlockBytes& Bytes, const TBlobLayoutFacts& Facts) {
  TBlockHeaderReader reader(Bytes, Facts.Cipher);
  const std::int64_t length = reader.Length();
  const std::int32_t declared = Facts.DeclaredBlockSize;
  if (Facts.References.empty()) return SizeWithoutValues(length, Facts);
  // A sound table: every value reads whole at its own size, which divides
  // the file into whole blocks.
  if (IsValidBlobBlockSize(declared) && length % declared == 0 &&
      Weigh(reader, declared, Facts.References).Clean()) {
    return declared;
  }

  // Sizes the values bear out alike (a single value in the first block
  // reads whole at many) go to one that gives the header's block count,
  // then to the declared size, then to one that divides the file into
  // whole blocks, then to the smaller.
  const auto rank = [&](std::int32_t size, const TSizeEvidence& evidence) {
    const bool whole = length % size == 0;
    const bool counted = whole && length / size == static_cast<std::int64_t>(Facts.HeaderNextBlock) - 1;
    return std::make_tuple(evidence.Score(), counted, size == declared, whole, -size);
  };
  Bytes.ExpectManyReads();
  std::int32_t best = 0;
  std::int64_t mostFor = 0;
  std::tuple<std::int64_t, bool, bool, bool, std::int32_t> bestRank{};
  for (std::int32_t size = MinBlobBlockSize; size <= MaxBlobBlockSize; size += 8) {
    const TSizeEvidence evidence = Weigh(reader, size, Facts.References);
    mostFor = std::max(mostFor, evidence.For);
    const auto sizeRank = rank(size, evidence);
    if (best == 0 || sizeRank > bestRank) {
      best = size;
      bestRank = sizeRank;
    }
  }
  // No size reads any value as its record names it: the values tell
  // nothing (a stamp lost from every record, say).
  if (mostFor == 0) return SizeWithoutValues(length, Facts);
  return best;
}

}  // namespace tarn

// The BLOB file's header and its blocks: an 18-byte block header (prior and
// next block of the value, used bytes, version stamp, total size) followed by
// the block's data bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/EngineError.h"

namespace tarn {

constexpr std::size_t BlobHeaderSize = 512;
constexpr std::size_t BlockHeaderSize = 18;

struct TBlobHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  std::array<std::uint8_t, 16> Signature{};
  std::int32_t FreeBlockHead = 0;
  std::int32_t NextBlockNumber = 0;
  bool Changed = false;  // in memory only
};

void ReadBlobHeader(const std::uint8_t* Image, TBlobHeader& Header);
void WriteBlobHeader(const TBlobHeader& Header, std::uint8_t* Image);

struct TBlockHeader {
  std::int32_t PriorBlock = 0;
  std::int32_t NextBlock = 0;
  std::uint16_t DataSize = 0;   // bytes used in this block
  std::int32_t BlobVersion = 0; // version stamp of the value
  std::int32_t BlobSize = 0;    // stored size of the value (first block only)
};

// The header of a block from the first 18 bytes of its (deciphered) image.
TBlockHeader ReadBlockHeader(const std::uint8_t* Image);

// One block of B bytes: header image and B - 18 data bytes.
class TBlockData {
 public:
  TBlockData() = default;
  explicit TBlockData(std::uint32_t BlockSize) { Reset(BlockSize); }
  TBlockData(const TBlockData&) = delete;
  TBlockData& operator=(const TBlockData&) = delete;

  void Reset(std::uint32_t BlockSize);
  // Copies the header and the data, not where the dirty mark is kept.
  void CopyFrom(const TBlockData& Other);
  // Keeps the dirty mark in Flag (the cached block's own) instead of here.
  void BindDirtyFlag(bool* Flag) { Dirty = Flag; }
  std::uint32_t GetBlockSize() const { return BlockSize; }
  std::uint32_t GetUsableSize() const { return BlockSize > BlockHeaderSize ? BlockSize - BlockHeaderSize : 0; }

  bool IsDirty() const { return *Dirty; }
  void SetDirty(bool Value) { *Dirty = Value; }
  const TBlockHeader& Header() const { return Head; }

  std::uint16_t GetDataSize() const { return Head.DataSize; }
  void SetDataSize(std::uint16_t Value);
  std::int32_t GetBlobSize() const { return Head.BlobSize; }
  void SetBlobSize(std::int32_t Value);
  std::int32_t GetBlobVersion() const { return Head.BlobVersion; }
  void SetBlobVersion(std::int32_t Value);
  std::int32_t GetPriorBlock() const { return Head.PriorBlock; }
  void SetPriorBlock(std::int32_t Value);
  std::int32_t GetNextBlock() const { return Head.NextBlock; }
  void SetNextBlock(std::int32_t Value);

  // Copies up to Count of the used bytes from Offset; Count above the usable
  // size raises 10029 with Where. Returns the bytes copied.
  std::uint32_t ReadData(std::uint32_t Offset, std::uint32_t Count, std::uint8_t* Destination,
                         const TErrorArgs& Where) const;
  // Writes Count bytes at Offset; the block then uses Offset + Count bytes.
  // A write that does not fit the usable size raises 10029 with Where.
  std::uint32_t WriteData(std::uint32_t Offset, std::uint32_t Count, const std::uint8_t* Source,
                          const TErrorArgs& Where);
  const std::uint8_t* GetData() const { return Data.data(); }

  // Block image of B bytes (deciphered). Load returns false when the used
  // count exceeds the usable size.
  bool LoadFromFileImage(const std::uint8_t* Image);
  void SaveToFileImage(std::uint8_t* Image) const;

 private:
  std::uint32_t BlockSize = 0;
  bool OwnDirty = false;
  bool* Dirty = &OwnDirty;
  TBlockHeader Head;
  std::vector<std::uint8_t> Data;
};

}  // namespace tarn

/*
 * Converts the BLOB file's header and blocks between byte images and structs, and edits one block
 * in memory. A TBlockData gets its size from Reset, is filled from an image or by WriteData and
 * the setters, and goes back out through SaveToFileImage. Edits raise a dirty mark through a
 * pointer, so the mark may live outside the object; Reset and loading lower it, while saving
 * leaves it as it is.
 */
#include "engine/storage/BlobBlock.h"

#include <algorithm>
#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {
constexpr std::size_t kFreeBlockHead = 25;
constexpr std::size_t kNextBlockNumber = 29;
constexpr std::size_t kChanged = 33;

// The fields lie packed, 4 + 4 + 2 + 4 + 4 = 18 bytes, so each is read and written on its own
// rather than as a struct.
constexpr std::size_t kPrior = 0;
constexpr std::size_t kNext = 4;
constexpr std::size_t kUsed = 8;
constexpr std::size_t kVersion = 10;
constexpr std::size_t kTotal = 14;
}  // namespace

void ReadBlobHeader(const std::uint8_t* Image, TBlobHeader& Header) {
  Header.ChangeCount = ReadI32LE(Image + HeaderChangeCountOffset);
  Header.Version = Image[HeaderVersionOffset];
  std::memcpy(Header.Signature.data(), Image + HeaderSignatureOffset, Header.Signature.size());
  Header.FreeBlockHead = ReadI32LE(Image + kFreeBlockHead);
  Header.NextBlockNumber = ReadI32LE(Image + kNextBlockNumber);
  Header.Changed = false;
}

void WriteBlobHeader(const TBlobHeader& Header, std::uint8_t* Image) {
  // Zeroes the bytes no field covers, so Image must have room for the whole header.
  std::memset(Image, 0, BlobHeaderSize);
  WriteI32LE(Image + HeaderChangeCountOffset, Header.ChangeCount);
  Image[HeaderVersionOffset] = Header.Version;
  std::memcpy(Image + HeaderSignatureOffset, Header.Signature.data(), Header.Signature.size());
  WriteI32LE(Image + kFreeBlockHead, Header.FreeBlockHead);
  WriteI32LE(Image + kNextBlockNumber, Header.NextBlockNumber);
  Image[kChanged] = Header.Changed ? 1 : 0;
}

void TBlockData::Reset(std::uint32_t BlockSize_) {
  BlockSize = BlockSize_;
  *Dirty = false;
  Head = TBlockHeader{};
  Data.assign(GetUsableSize(), 0);
}

void TBlockData::CopyFrom(const TBlockData& Other) {
  BlockSize = Other.BlockSize;
  Head = Other.Head;
  Data = Other.Data;
}

// Like the setters below, raises the mark only when the value differs: storing the same value
// again leaves a clean block clean.
void TBlockData::SetDataSize(std::uint16_t Value) {
  if (Head.DataSize != Value) *Dirty = true;
  Head.DataSize = Value;
}

void TBlockData::SetBlobSize(std::int32_t Value) {
  if (Head.BlobSize != Value) *Dirty = true;
  Head.BlobSize = Value;
}

void TBlockData::SetBlobVersion(std::int32_t Value) {
  if (Head.BlobVersion != Value) *Dirty = true;
  Head.BlobVersion = Value;
}

void TBlockData::SetPriorBlock(std::int32_t Value) {
  if (Head.PriorBlock != Value) *Dirty = true;
  Head.PriorBlock = Value;
}

void TBlockData::SetNextBlock(std::int32_t Value) {
  if (Head.NextBlock != Value) *Dirty = true;
  Head.NextBlock = Value;
}

std::uint32_t TBlockData::ReadData(std::uint32_t Offset, std::uint32_t Count, std::uint8_t* Destination,
                                   const TErrorArgs& Where) const {
  if (Count > GetUsableSize()) RaiseError(err::InvalidBlobLength, Where);
  // Loading keeps a used count above the usable size, so it is cut here to stay inside Data. With
  // 494 usable bytes, 100 of them used, Offset 90 and Count 50 copy 10 bytes.
  const std::uint32_t used = std::min<std::uint32_t>(Head.DataSize, GetUsableSize());
  const std::uint32_t available = Offset < used ? used - Offset : 0;
  Count = std::min(Count, available);
  if (Count > 0) std::memcpy(Destination, Data.data() + Offset, Count);
  return Count;
}

std::uint32_t TBlockData::WriteData(std::uint32_t Offset, std::uint32_t Count, const std::uint8_t* Source,
                                    const TErrorArgs& Where) {
  // Count is tested first, so the subtraction cannot wrap below zero.
  if (Count > GetUsableSize() || Offset > GetUsableSize() - Count) RaiseError(err::InvalidBlobLength, Where);
  // The end of this write becomes the used count even when it was higher: 10 bytes written at 0
  // into a block using 400 leave it using 10.
  Head.DataSize = static_cast<std::uint16_t>(Offset + Count);
  if (Count > 0) std::memcpy(Data.data() + Offset, Source, Count);
  *Dirty = true;
  return Count;
}

TBlockHeader ReadBlockHeader(const std::uint8_t* Image) {
  return {.PriorBlock = ReadI32LE(Image + kPrior),
          .NextBlock = ReadI32LE(Image + kNext),
          .DataSize = ReadU16LE(Image + kUsed),
          .BlobVersion = ReadI32LE(Image + kVersion),
          .BlobSize = ReadI32LE(Image + kTotal)};
}

bool TBlockData::LoadFromFileImage(const std::uint8_t* Image) {
  Head = ReadBlockHeader(Image);
  // BlockSize must already be set, as it decides how many bytes are taken. Header and data are
  // replaced even when the result is false.
  Data.assign(Image + BlockHeaderSize, Image + BlockHeaderSize + GetUsableSize());
  *Dirty = false;
  return Head.DataSize <= GetUsableSize();
}

void TBlockData::SaveToFileImage(std::uint8_t* Image) const {
  WriteI32LE(Image + kPrior, Head.PriorBlock);
  WriteI32LE(Image + kNext, Head.NextBlock);
  WriteU16LE(Image + kUsed, Head.DataSize);
  WriteI32LE(Image + kVersion, Head.BlobVersion);
  WriteI32LE(Image + kTotal, Head.BlobSize);
  std::memcpy(Image + BlockHeaderSize, Data.data(), GetUsableSize());
}

}  // namespace tarn

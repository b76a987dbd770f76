#include "engine/storage/BlobFile.h"

#include <algorithm>
#include <vector>

#include "engine/base/NumberHelpers.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

// ---------------------------------------------------------------------------
// TBlock

TBlock::TBlock(TBlobFile& Owner) : TBuffer(Owner), File(Owner) { BlockData.BindDirtyFlag(&Dirty); }

void TBlock::Assign(const TBuffer& Other) {
  TBuffer::Assign(Other);
  if (const auto* block = dynamic_cast<const TBlock*>(&Other)) BlockData.CopyFrom(block->BlockData);
}

void TBlock::Clear(std::int32_t Kind) {
  TBuffer::Clear(Kind);
  BlockData.Reset(static_cast<std::uint32_t>(File.GetBlockSize()));
  Dirty = false;
}

void TBlock::LoadFromFileImage(const std::uint8_t* Image) {
  const std::size_t size = static_cast<std::size_t>(File.GetBlockSize());
  bool sound;
  if (TTableCipher* cipher = File.GetCipher()) {
    std::vector<std::uint8_t> plain(Image, Image + size);
    cipher->DecryptBuffer(plain.data(), size);
    sound = BlockData.LoadFromFileImage(plain.data());
  } else {
    sound = BlockData.LoadFromFileImage(Image);
  }
  if (!sound) File.RaiseBuffersCorrupt();
  Dirty = false;
}

void TBlock::SaveToFileImage(std::uint8_t* Image) const {
  BlockData.SaveToFileImage(Image);
  if (TTableCipher* cipher = File.GetCipher()) {
    cipher->EncryptBuffer(Image, static_cast<std::size_t>(File.GetBlockSize()));
  }
}

// ---------------------------------------------------------------------------
// TBlobFile

TBlobFile::TBlobFile(TDataEngine& Engine_, TTableFileOwner* Table_) : TBufferedFile(Engine_, Table_) {}

void TBlobFile::Open() {
  const TErrorArgs where = ErrorArgs();
  if (!RepairOpen && !IsValidBlobBlockSize(BlockSize)) RaiseError(err::HeaderCorrupt, where);
  TBufferedFile::Open();
  Header = TBlobHeader{};
  // A verify or repair refuses a file too short for its header as none of
  // this engine's; any other open fails to read it.
  if (RepairOpen && GetSize() < static_cast<std::int64_t>(BlobHeaderSize)) RaiseError(err::InvalidFile, where);
  ReadHeader();
  DamagedVersion = false;
  DamagedSignature = false;
  if (RepairOpen) {
    // The table's data file is this engine's: a BLOB header that says
    // otherwise lost bytes, and the header repair gives them back. The
    // block size may be damaged in the data header: the blocks tell the
    // size they were written with. The header repair counts the blocks.
    DamagedVersion = Header.Version != TableFormatVersion;
    DamagedSignature = !IsEngineSignature(Engine, Header.Signature.data());
    BlockSize = SolveBlockSize();
  } else {
    CheckVersionAndSignature(Engine, Header.Version, Header.Signature.data(), where);
    if (Header.NextBlockNumber < 1) RaiseError(err::HeaderCorrupt, where);
  }
  AfterOpen();
}

void TBlobFile::CreateNew() {
  if (!IsValidBlobBlockSize(BlockSize)) RaiseError(err::BlobFieldLimits, ErrorArgs());
  TBufferedFile::CreateNew();
  Header = TBlobHeader{};
  Header.Version = TableFormatVersion;
  const TDigest digest = CurrentSignatureDigest(Engine);
  std::copy(digest.begin(), digest.end(), Header.Signature.begin());
  Header.NextBlockNumber = 1;
  Header.Changed = true;
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }

void TBlobFile::RaiseBuffersCorrupt() { RaiseError(err::BlobBuffersCorrupt, ErrorArgs()); }

void TBlobFile::CheckGrowth() {
  if (GetEndOffset() > Engine.LockLayout().MaxTableFileSize) RaiseError(err::TableFull, ErrorArgs());
}

void TBlobFile::AfterGrowth() {
  ++Header.NextBlockNumber;
  Header.Changed = true;
}

std::int32_t TBlobFile::GetMaxBuffers() {
  const TEngineSettings& settings = Engine.Settings();
  return MaxBuffersFor(settings.MaxTableBlobBufferSize, settings.MaxTableBlobBufferCount, GetDataSize());
}

std::uint32_t TBlobFile::GetBufferCount() {
  return Header.NextBlockNumber > 0 ? static_cast<std::uint32_t>(Header.NextBlockNumber - 1) : 0;
}

std::int32_t TBlobFile::GetReadAheadCount(TCacheCursor* Cursor, std::int32_t) {
  if (Cursor == nullptr) return 1;
  return std::min(Cursor->GetBlobReadAheadCount(ReadAheadSize), ReadAheadSize);
}

void TBlobFile::ReadHeader() {
  std::uint8_t image[BlobHeaderSize];
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Read(image, BlobHeaderSize);
  }
  if (Cipher != nullptr) Cipher->DecryptBuffer(image, BlobHeaderSize);
  ReadBlobHeader(image, Header);
}

bool TBlobFile::WriteHeader(bool Force) {
  if (!Force && !Header.Changed) return false;
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.Changed = false;
  std::uint8_t image[BlobHeaderSize];
  WriteBlobHeader(Header, image);
  if (Cipher != nullptr) Cipher->EncryptBuffer(image, BlobHeaderSize);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, 0);
    Write(image, BlobHeaderSize);
  }
  if (Table != nullptr) Table->MarkFilesWritten();
  return true;
}

void TBlobFile::MarkHeaderChanged() {
  Header.ChangeCount = NextSequenceNumber(Header.ChangeCount);
  Header.Changed = true;
  if (Table != nullptr) Table->MarkFilesWritten();
}

void TBlobFile::ResetToHeader() {
  TBufferedFile::ResetToHeader();
  Header.Version = TableFormatVersion;
  Header.ChangeCount = 0;
  Header.NextBlockNumber = 1;
  Header.FreeBlockHead = 0;
  Header.Changed = true;
}

bool TBlobFile::RereadHeader() {
  const std::int32_t counter = Header.ChangeCount;
  ReadHeader();
  if (Header.NextBlockNumber < 1) RaiseError(err::HeaderCorrupt, ErrorArgs());
  return Header.ChangeCount != counter;
}

void TBlobFile::VerifyHeader() {
  if (!IsValidBlockNumber(Header.FreeBlockHead)) RaiseError(err::HeaderCorrupt, ErrorArgs());
}

std::int32_t TBlobFile::GetFreeBlockNumber() const {
  return Header.FreeBlockHead != 0 ? Header.FreeBlockHead : Header.NextBlockNumber;
}

void TBlobFile::SetFreeBlockNumber(std::int32_t Number) {
  if (Header.FreeBlockHead == Number) return;
  Header.FreeBlockHead = Number;
  Header.Changed = true;
}

bool TBlobFile::IsValidBlockNumber(std::int32_t Number) const {
  return Number == 0 || (Number >= 1 && Number < Header.NextBlockNumber);
}

void TBlobFile::OverwriteRefusedBlock(std::int32_t Number, const TBlockData& Block) {
  TBlock image(*this);
  image.Contents().CopyFrom(Block);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BlockSize));
  image.SaveToFileImage(bytes.data());
  TFileSectionGuard guard(*this);
  Seek(kSeekStart, GetUnitOffset(static_cast<std::uint32_t>(Number)));
  Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// ---------------------------------------------------------------------------
// TBlobFileStore

std::int32_t TBlobFileStore::GetBlockCount() const {
  return static_cast<std::int32_t>(File.GetBufferCount());
}

TBlock& TBlobFileStore::Fetch(std::int32_t Number) {
  if (Number < 1 || Number > GetBlockCount() + 1) File.RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  // The chains are walked under the table's read or write lock, so the
  // cache never asks for a restart here; if it does, the value changed.
  if (!File.GetBuffer(Cursor, 0, static_cast<std::uint32_t>(Number), false, 0, buffer)) {
    RaiseError(err::RecordChanged, File.ErrorArgs());
  }
  return static_cast<TBlock&>(*buffer);
}

void TBlobFileStore::ReadBlock(std::int32_t Number, TBlockData& Block) {
  if (Number < 1 || Number > GetBlockCount()) File.RaiseBuffersCorrupt();
  TBlock& block = Fetch(Number);
  Block.CopyFrom(block.Contents());
  File.ReleaseBuffer(&block);
}

void TBlobFileStore::WriteBlock(std::int32_t Number, const TBlockData& Block) {
  if (Number >= 1 && Number <= GetBlockCount()) {
    // A block whose stored header the cache refuses (a used count past the
    // block) can still be replaced whole: repair frees such blocks.
    try {
      TBlock& block = Fetch(Number);
      block.Contents().CopyFrom(Block);
      block.Dirty = true;
      File.ReleaseBuffer(&block);
    } catch (const ETarnEngineError& error) {
      // Only a block the cache does not hold goes to the file directly: a
      // cached copy (refused for a pin count at its limit) would later be
      // written over it.
      const bool cached = File.CachedBuffer(static_cast<std::uint32_t>(Number)) != nullptr;
      if (error.ErrorCode != err::BlobBuffersCorrupt || cached) throw;
      File.OverwriteRefusedBlock(Number, Block);
    }
    return;
  }
  TBlock& block = Fetch(Number);
  block.Contents().CopyFrom(Block);
  block.Dirty = true;
  File.ReleaseBuffer(&block);
}

}  // namespace tarn

// A table's BLOB file: its header and its blocks, each value a chain of
// blocks, and the chain of free blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/BlobBlock.h"
#include "engine/storage/BlobBlockSizeSolver.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/BufferedFile.h"
#include "engine/storage/HeaderRepairReport.h"
#include "engine/storage/TableCipher.h"

namespace tarn {

class TBlobFile;

// One cached block.
class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& Owner);

  void Assign(const TBuffer& Other) override;
  void Clear(std::int32_t Kind) override;
  // A block whose used count exceeds the block raises 8963.
  void LoadFromFileImage(const std::uint8_t* Image) override;
  void SaveToFileImage(std::uint8_t* Image) const override;

  TBlockData& Contents() { return BlockData; }
  const TBlockData& Contents() const { return BlockData; }

 private:
  TBlobFile& File;
  TBlockData BlockData;
};

class TBlobFile : public TBufferedFile {
 public:
  TBlobFile(TDataEngine& Engine, TTableFileOwner* Table);

  // The table's BLOB block size (from its data file) and its cipher, set
  // before the file is opened or created.
  void SetBlockSize(std::int32_t Value) {
    BlockSize = Value;
    DeclaredBlockSize = Value;
  }
  // Opened for a verify or repair: a file too short for its header is
  // refused as invalid (12036) rather than failing to read; a version or
  // signature that is not this engine's is left for the header repair to
  // report and mend (the data file beside it is this engine's, so the BLOB
  // header is damaged, not foreign); and the block size is the one the
  // file's blocks were written with (SolveBlobBlockSize, weighing the values
  // the sampler gives; the header repair reports a change).
  void SetRepairOpen(bool Value) { RepairOpen = Value; }
  using TReferenceSampler = std::function<std::vector<TBlobValueReference>()>;
  void SetReferenceSampler(TReferenceSampler Sampler) { ReferenceSampler = std::move(Sampler); }
  std::int32_t GetBlockSize() const { return BlockSize; }
  void SetCipher(TTableCipher* Value) { Cipher = Value; }
  TTableCipher* GetCipher() const { return Cipher; }

  void Open() override;
  void CreateNew() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckGrowth() override;
  void AfterGrowth() override;
  std::int32_t GetMaxBuffers() override;
  std::int32_t GetReadAheadSize() override { return 1; }
  std::int32_t GetBufferSize() override { return BlockSize; }
  std::int32_t GetDataSize() override { return BlockSize - static_cast<std::int32_t>(BlockHeaderSize); }
  std::int64_t GetHeaderSize() override { return static_cast<std::int64_t>(BlobHeaderSize); }
  std::uint32_t GetBufferCount() override;
  std::int32_t GetChangeCount() override { return Header.ChangeCount; }
  std::int32_t GetMRUScanDepth() override { return 4; }
  std::int32_t GetGrowthStep() override { return 32; }
  std::int32_t GetReadAheadCount(TCacheCursor* Cursor, std::int32_t Direction) override;
  void ReadHeader() override;
  bool WriteHeader(bool Force) override;
  void MarkHeaderChanged() override;
  void ResetToHeader() override;
  bool RereadHeader() override;
  // Raises 8961 unless the free-block head is 0 or a block of the file.
  void VerifyHeader();
  // Examines the header against the file's length and writes each fault to
  // Log. When repairing, fixes the counts in memory (the next flush writes
  // them) and cuts a partial block off the file's end. Verifying, it takes
  // the count of the blocks the file holds in memory only, for the walk of
  // the values (the verify's close drops it).
  THeaderRepairResult RepairHeader(TRepairLog& Log, THeaderRepairMode Mode);

  const TBlobHeader& GetHeader() const { return Header; }
  std::int32_t GetFreeBlockNumber() const;
  void SetFreeBlockNumber(std::int32_t Number);
  bool IsValidBlockNumber(std::int32_t Number) const;
  // Gives back block Number, which no value uses any more: it joins the
  // free chain in the second phase of the next flush, once the record that
  // dropped it is on disk.
  void ReleaseBlock(std::int32_t Number, TCacheCursor* Cursor);
  // Writes Block as block Number straight to the file, for a block whose
  // stored image the cache refuses to load and so never holds.
  void OverwriteRefusedBlock(std::int32_t Number, const TBlockData& Block);

 protected:
  void LinkFreeUnit(std::uint32_t Number) override;

 private:
  // The block size the repair open reads the file with.
  std::int32_t SolveBlockSize();

  TBlobHeader Header;
  std::int32_t BlockSize = 0;
  // The block size the data file's header gives.
  std::int32_t DeclaredBlockSize = 0;
  TTableCipher* Cipher = nullptr;
  bool RepairOpen = false;
  TReferenceSampler ReferenceSampler;
  // Found by a repair open: the header's version or signature is not this
  // engine's.
  bool DamagedVersion = false;
  bool DamagedSignature = false;
};

// The blocks of a BLOB file as the value chains read and write them, through
// the file's cache on behalf of a cursor.
class TBlobFileStore : public TBlobBlockStore {
 public:
  explicit TBlobFileStore(TBlobFile& File, TCacheCursor* Cursor = nullptr) : File(File), Cursor(Cursor) {}

  std::uint32_t GetBlockSize() const override { return static_cast<std::uint32_t>(File.GetBlockSize()); }
  std::int32_t GetBlockCount() const override;
  std::int32_t GetFreeBlockNumber() const override { return File.GetFreeBlockNumber(); }
  void SetFreeBlockNumber(std::int32_t Number) override { File.SetFreeBlockNumber(Number); }
  void ReadBlock(std::int32_t Number, TBlockData& Block) override;
  void WriteBlock(std::int32_t Number, const TBlockData& Block) override;
  void NoteTaken(std::int32_t Number) override { File.NoteTakenFromChain(static_cast<std::uint32_t>(Number)); }
  void ReleaseBlock(std::int32_t Number) override { File.ReleaseBlock(Number, Cursor); }
  TErrorArgs ErrorArgs() const override { return File.ErrorArgs(); }

 private:
  TBlock& Fetch(std::int32_t Number);

  TBlobFile& File;
  TCacheCursor* Cursor;
};

}  // namespace tarn

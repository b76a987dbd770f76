// Reading and writing one BLOB value as a chain of blocks, and the chain of
// free blocks, over any store of blocks (the BLOB file's cache, or a plain
// list in tests).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/BlobBlock.h"

namespace tarn {

class TBlobBlockStore {
 public:
  virtual ~TBlobBlockStore() = default;
  virtual std::uint32_t GetBlockSize() const = 0;
  // Blocks in the file (next block number - 1).
  virtual std::int32_t GetBlockCount() const = 0;
  // The free-chain head, or the next block number when the chain is empty.
  virtual std::int32_t GetFreeBlockNumber() const = 0;
  virtual void SetFreeBlockNumber(std::int32_t Number) = 0;
  // Copies block Number (1 .. block count) into Block.
  virtual void ReadBlock(std::int32_t Number, TBlockData& Block) = 0;
  // Stores Block as block Number; Number = block count + 1 appends it.
  virtual void WriteBlock(std::int32_t Number, const TBlockData& Block) = 0;
  // Names the table in errors.
  virtual TErrorArgs ErrorArgs() const = 0;
};

enum class TBlobReadResult { Read, VersionChanged };

// Reads the stored bytes of the value whose chain starts at FirstBlock
// (0 = empty) and whose record carries Version. A block number outside the
// file, a chain that loops or a total size the file cannot hold raises 8963;
// a chain that ends before the total size raises 8711. A block stamped with
// another version means the value was rewritten since the record was read.
TBlobReadResult ReadBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                              std::vector<std::uint8_t>& Stored);

// Writes Stored over the chain starting at FirstBlock (0 = none), stamping
// every block with Version; takes blocks from the free chain or appends them,
// and frees the blocks the value no longer needs. Returns the first block
// number (0 for an empty value).
std::int32_t WriteBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                            const std::vector<std::uint8_t>& Stored);

// Releases every block of the chain to the free chain.
void FreeBlobChain(TBlobBlockStore& Store, std::int32_t FirstBlock);

// Puts one block at the head of the free chain.
void FreeBlock(TBlobBlockStore& Store, std::int32_t Number);
// Takes the head of the free chain, or appends a block when it is empty;
// the block comes back cleared.
std::int32_t TakeFreeBlock(TBlobBlockStore& Store, TBlockData& Block);

}  // namespace tarn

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
  // Block Number, left the free chain for a value: the BLOB file writes the
  // header that no longer lists it before the block itself.
  virtual void NoteTaken(std::int32_t Number) {}
  // Gives back a block no value uses any more. The store puts it on the
  // free chain (FreeBlock) only once nothing on disk points at it: the BLOB
  // file in the second phase of the flush that writes the record dropping it.
  virtual void ReleaseBlock(std::int32_t Number) = 0;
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

// Writes Stored to blocks taken for it, from the free chain first, then
// appended, every block stamped with Version, and gives back the old chain
// starting at FirstBlock (0 = none) through the store's ReleaseBlock. The
// old value stays whole on disk until the record no longer points at it, so
// a crash leaves the value old or new. Returns the new first block number (0
// for an empty value). A block met twice across the old chain and the blocks
// taken (a looping chain, or a free chain that holds a block in use) raises
// 8963 before anything is written.
std::int32_t WriteBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                            const std::vector<std::uint8_t>& Stored);

// Gives back every block of the chain through the store's ReleaseBlock; a
// chain that loops or leaves the file raises 8963 before any is given back.
void FreeBlobChain(TBlobBlockStore& Store, std::int32_t FirstBlock);

// Puts one block at the head of the free chain now: for the store to link
// the blocks given back once it may.
void FreeBlock(TBlobBlockStore& Store, std::int32_t Number);

}  // namespace tarn

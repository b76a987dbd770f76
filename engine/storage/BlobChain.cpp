#include "engine/storage/BlobChain.h"

#include <algorithm>
#include <unordered_set>

namespace tarn {

namespace {

bool IsBlockInFile(const TBlobBlockStore& Store, std::int32_t Number) {
  return Number >= 1 && Number <= Store.GetBlockCount();
}

void CheckBlockNumber(const TBlobBlockStore& Store, std::int32_t Number) {
  if (!IsBlockInFile(Store, Number)) RaiseError(err::BlobBuffersCorrupt, Store.ErrorArgs());
}

}  // namespace

TBlobReadResult ReadBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                              std::vector<std::uint8_t>& Stored) {
  Stored.clear();
  if (FirstBlock == 0) return TBlobReadResult::Read;
  CheckBlockNumber(Store, FirstBlock);
  const TErrorArgs where = Store.ErrorArgs();
  TBlockData block(Store.GetBlockSize());
  Store.ReadBlock(FirstBlock, block);
  if (block.GetBlobVersion() != Version) return TBlobReadResult::VersionChanged;
  const std::int64_t total = block.GetBlobSize();
  const std::int64_t usable = block.GetUsableSize();
  if (total < 0 || usable == 0 || total > static_cast<std::int64_t>(Store.GetBlockCount()) * usable) {
    RaiseError(err::BlobBuffersCorrupt, where);
  }
  // The buffer grows block by block: a damaged total, or a header claiming
  // more blocks than the file holds, never sizes an allocation by itself.
  std::int64_t done = 0;
  std::unordered_set<std::int32_t> visited;
  std::int32_t number = FirstBlock;
  while (true) {
    // A block met twice means the chain loops back on itself.
    if (!visited.insert(number).second) RaiseError(err::BlobBuffersCorrupt, where);
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(total - done, usable));
    Stored.resize(static_cast<std::size_t>(done) + want);
    const std::uint32_t got = block.ReadData(0, want, Stored.data() + done, where);
    done += got;
    Stored.resize(static_cast<std::size_t>(done));
    if (done >= total) break;
    const std::int32_t next = block.GetNextBlock();
    if (next == 0) RaiseError(err::EndOfBlob, where);
    CheckBlockNumber(Store, next);
    number = next;
    Store.ReadBlock(number, block);
    if (block.GetBlobVersion() != Version) return TBlobReadResult::VersionChanged;
  }
  return TBlobReadResult::Read;
}

void FreeBlock(TBlobBlockStore& Store, std::int32_t Number) {
  CheckBlockNumber(Store, Number);
  TBlockData block(Store.GetBlockSize());
  const std::int32_t head = Store.GetFreeBlockNumber();
  block.SetNextBlock(head == Store.GetBlockCount() + 1 ? 0 : head);
  Store.WriteBlock(Number, block);
  Store.SetFreeBlockNumber(Number);
}

std::int32_t TakeFreeBlock(TBlobBlockStore& Store, TBlockData& Block) {
  const std::int32_t number = Store.GetFreeBlockNumber();
  Block.Reset(Store.GetBlockSize());
  if (number == Store.GetBlockCount() + 1) return number;
  CheckBlockNumber(Store, number);
  TBlockData freed(Store.GetBlockSize());
  Store.ReadBlock(number, freed);
  const std::int32_t next = freed.GetNextBlock();
  // The new head must be a block of the file, or the end of the chain.
  if (next != 0) CheckBlockNumber(Store, next);
  if (next == number) RaiseError(err::BlobBuffersCorrupt, Store.ErrorArgs());
  Store.SetFreeBlockNumber(next);
  return number;
}

void FreeBlobChain(TBlobBlockStore& Store, std::int32_t FirstBlock) {
  std::int32_t number = FirstBlock;
  // A block met twice means the chain loops: freeing it again would put it
  // on the free chain twice. Counting against the header's block count alone
  // would miss that when the header claims more blocks than the file holds.
  std::unordered_set<std::int32_t> visited;
  TBlockData block(Store.GetBlockSize());
  while (number != 0) {
    if (!visited.insert(number).second) RaiseError(err::BlobBuffersCorrupt, Store.ErrorArgs());
    CheckBlockNumber(Store, number);
    Store.ReadBlock(number, block);
    const std::int32_t next = block.GetNextBlock();
    FreeBlock(Store, number);
    number = next;
  }
}

std::int32_t WriteBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                            const std::vector<std::uint8_t>& Stored) {
  const TErrorArgs where = Store.ErrorArgs();
  if (Stored.size() > static_cast<std::size_t>(INT32_MAX)) RaiseError(err::InvalidBlobLength, where);
  if (Stored.empty()) {
    FreeBlobChain(Store, FirstBlock);
    return 0;
  }
  const std::uint32_t usable = TBlockData(Store.GetBlockSize()).GetUsableSize();
  if (usable == 0) RaiseError(err::BlobBuffersCorrupt, where);

  // The blocks of the old chain, reused in order.
  std::vector<std::int32_t> oldChain;
  std::unordered_set<std::int32_t> seen;
  TBlockData block(Store.GetBlockSize());
  for (std::int32_t number = FirstBlock; number != 0;) {
    CheckBlockNumber(Store, number);
    if (!seen.insert(number).second) RaiseError(err::BlobBuffersCorrupt, where);
    oldChain.push_back(number);
    Store.ReadBlock(number, block);
    number = block.GetNextBlock();
  }

  const std::size_t needed = (Stored.size() + usable - 1) / usable;
  std::vector<std::int32_t> chain;
  for (std::size_t i = 0; i < needed; ++i) {
    if (i < oldChain.size()) {
      chain.push_back(oldChain[i]);
    } else {
      TBlockData fresh(Store.GetBlockSize());
      const std::int32_t number = TakeFreeBlock(Store, fresh);
      // Reserve the number now: an appended block exists once written.
      if (number == Store.GetBlockCount() + 1) Store.WriteBlock(number, fresh);
      chain.push_back(number);
    }
  }
  for (std::size_t i = 0; i < needed; ++i) {
    block.Reset(Store.GetBlockSize());
    const std::size_t offset = i * usable;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(usable, Stored.size() - offset));
    block.WriteData(0, count, Stored.data() + offset, where);
    block.SetPriorBlock(i == 0 ? 0 : chain[i - 1]);
    block.SetNextBlock(i + 1 < needed ? chain[i + 1] : 0);
    block.SetBlobVersion(Version);
    block.SetBlobSize(i == 0 ? static_cast<std::int32_t>(Stored.size()) : 0);
    Store.WriteBlock(chain[i], block);
  }
  for (std::size_t i = needed; i < oldChain.size(); ++i) FreeBlock(Store, oldChain[i]);
  return chain.front();
}

}  // namespace tarn

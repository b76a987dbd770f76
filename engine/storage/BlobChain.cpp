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

namespace {

// The blocks of the chain starting at FirstBlock, each added to Seen; a
// block outside the file or met twice raises 8963.
std::vector<std::int32_t> WalkChain(TBlobBlockStore& Store, std::int32_t FirstBlock,
                                    std::unordered_set<std::int32_t>& Seen) {
  std::vector<std::int32_t> chain;
  TBlockData block(Store.GetBlockSize());
  for (std::int32_t number = FirstBlock; number != 0;) {
    CheckBlockNumber(Store, number);
    // Counting against the header's block count alone would miss a loop
    // when the header claims more blocks than the file holds.
    if (!Seen.insert(number).second) RaiseError(err::BlobBuffersCorrupt, Store.ErrorArgs());
    chain.push_back(number);
    Store.ReadBlock(number, block);
    number = block.GetNextBlock();
  }
  return chain;
}

}  // namespace

void FreeBlobChain(TBlobBlockStore& Store, std::int32_t FirstBlock) {
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t number : WalkChain(Store, FirstBlock, seen)) Store.ReleaseBlock(number);
}

std::int32_t WriteBlobValue(TBlobBlockStore& Store, std::int32_t FirstBlock, std::int32_t Version,
                            const std::vector<std::uint8_t>& Stored) {
  const TErrorArgs where = Store.ErrorArgs();
  if (Stored.size() > static_cast<std::size_t>(INT32_MAX)) RaiseError(err::InvalidBlobLength, where);
  const std::uint32_t usable = TBlockData(Store.GetBlockSize()).GetUsableSize();
  if (usable == 0) RaiseError(err::BlobBuffersCorrupt, where);

  std::unordered_set<std::int32_t> seen;
  const std::vector<std::int32_t> oldChain = WalkChain(Store, FirstBlock, seen);

  // Every block the value needs is chosen before anything changes: from the
  // free chain while it lasts, checked against the old chain and each other
  // (only the blocks of this write, never the whole free chain), then
  // appended after the last block.
  const std::size_t needed = (Stored.size() + usable - 1) / usable;
  const std::int32_t count = Store.GetBlockCount();
  std::vector<std::int32_t> chain;
  std::int32_t head = Store.GetFreeBlockNumber();
  TBlockData block(Store.GetBlockSize());
  while (chain.size() < needed && head != count + 1 && head != 0) {
    CheckBlockNumber(Store, head);
    if (!seen.insert(head).second) RaiseError(err::BlobBuffersCorrupt, where);
    chain.push_back(head);
    Store.ReadBlock(head, block);
    head = block.GetNextBlock();
    if (head != 0) CheckBlockNumber(Store, head);
  }
  const std::size_t fromFreeChain = chain.size();
  for (std::int32_t appended = count + 1; chain.size() < needed; ++appended) chain.push_back(appended);

  if (fromFreeChain > 0) {
    Store.SetFreeBlockNumber(head);
    for (std::size_t i = 0; i < fromFreeChain; ++i) Store.NoteTaken(chain[i]);
  }
  for (std::size_t i = 0; i < needed; ++i) {
    block.Reset(Store.GetBlockSize());
    const std::size_t offset = i * usable;
    const std::uint32_t used = static_cast<std::uint32_t>(std::min<std::size_t>(usable, Stored.size() - offset));
    block.WriteData(0, used, Stored.data() + offset, where);
    block.SetPriorBlock(i == 0 ? 0 : chain[i - 1]);
    block.SetNextBlock(i + 1 < needed ? chain[i + 1] : 0);
    block.SetBlobVersion(Version);
    block.SetBlobSize(i == 0 ? static_cast<std::int32_t>(Stored.size()) : 0);
    Store.WriteBlock(chain[i], block);
  }
  for (std::int32_t number : oldChain) Store.ReleaseBlock(number);
  return chain.empty() ? 0 : chain.front();
}

}  // namespace tarn

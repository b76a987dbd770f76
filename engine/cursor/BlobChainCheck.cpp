#include "engine/cursor/BlobChainCheck.h"

#include <algorithm>
#include <unordered_set>

namespace tarn {

namespace {

// One walk of a chain: the lines it writes and what it may change.
class TChainWalk {
 public:
  explicit TChainWalk(const TBlobChainCheck& check) : FCheck(check), FBlockSize(check.Store.GetBlockSize()) {}

  bool Run(std::int32_t& first) {
    TBlockData head(FBlockSize);
    if (!Read(first, head)) {
      Report("Invalid BLOB offset in BLOB file for physical record # ");
      if (!FCheck.VerifyOnly) first = 0;
      return false;
    }
    if (head.GetBlobVersion() != FCheck.Stamp) {
      if (FCheck.Upgrading) {
        head.SetBlobVersion(FCheck.Stamp);
        FCheck.Store.WriteBlock(first, head);
      } else {
        Report("Invalid BLOB offset in BLOB file for physical record # ");
        if (!FCheck.VerifyOnly) first = 0;
        return false;
      }
    }
    bool linksBack = head.GetPriorBlock() == 0;
    if (!FCheck.VerifyOnly && !linksBack) {
      head.SetPriorBlock(0);
      FCheck.Store.WriteBlock(first, head);
    }
    const std::int64_t size = head.GetBlobSize();
    if (size <= 0) {
      Report("BLOB size mismatch in BLOB file for physical record # ");
      if (!FCheck.VerifyOnly) first = 0;
      return false;
    }
    Keep(first);
    const std::int64_t usable = head.GetUsableSize();
    std::int64_t done = 0;
    std::unordered_set<std::int32_t> held{first};
    std::int32_t number = first;
    TBlockData block(FBlockSize);
    block.CopyFrom(head);
    bool sound = true;
    while (block.GetNextBlock() != 0) {
      if (block.GetDataSize() != std::min(usable, size - done)) {
        Report("Invalid block size in BLOB file for physical record # ");
        Cut(number, block);
        sound = false;
        break;
      }
      const std::int32_t next = block.GetNextBlock();
      if (next < 1 || next > FCheck.Store.GetBlockCount()) {
        Report("Invalid intra-block pointer in BLOB file for physical record # ");
        Cut(number, block);
        sound = false;
        break;
      }
      if (!held.insert(next).second) {
        Report("Recursive intra-block pointer in BLOB file for physical record # ");
        Cut(number, block);
        sound = false;
        break;
      }
      TBlockData following(FBlockSize);
      if (!Read(next, following)) {
        Report("Invalid intra-block pointer in BLOB file for physical record # ");
        Cut(number, block);
        sound = false;
        break;
      }
      if (following.GetBlobVersion() != FCheck.Stamp) {
        if (FCheck.Upgrading) {
          following.SetBlobVersion(FCheck.Stamp);
          FCheck.Store.WriteBlock(next, following);
        } else {
          Report("Invalid intra-block pointer in BLOB file for physical record # ");
          Cut(number, block);
          sound = false;
          break;
        }
      }
      Keep(next);
      done += block.GetDataSize();
      linksBack = linksBack && following.GetPriorBlock() == number;
      if (!FCheck.VerifyOnly && following.GetPriorBlock() != number) {
        following.SetPriorBlock(number);
        FCheck.Store.WriteBlock(next, following);
      }
      number = next;
      block.CopyFrom(following);
    }
    // Each block names the one before it: the links a value is walked
    // backwards with.
    if (sound && !linksBack) {
      Report("Invalid intra-block pointer in BLOB file for physical record # ");
      sound = false;
    }
    done += block.GetDataSize();
    if (done != size) {
      // A chain cut short above has been reported already.
      if (sound) Report("BLOB size mismatch in BLOB file for physical record # ");
      if (!FCheck.VerifyOnly) {
        TBlockData first_block(FBlockSize);
        FCheck.Store.ReadBlock(first, first_block);
        first_block.SetBlobSize(static_cast<std::int32_t>(done));
        FCheck.Store.WriteBlock(first, first_block);
      }
      sound = false;
    }
    return sound;
  }

 private:
  void Report(const std::string& text) const {
    if (FCheck.Log) FCheck.Log(text + std::to_string(FCheck.RecordNumber));
  }

  // False for a block whose header the cache cannot take (a used count
  // past the block).
  bool Read(std::int32_t number, TBlockData& block) const {
    try {
      FCheck.Store.ReadBlock(number, block);
      return true;
    } catch (const ETarnEngineError& error) {
      if (error.ErrorCode != err::BlobBuffersCorrupt) throw;
      return false;
    }
  }

  void Keep(std::int32_t number) const {
    if (FCheck.Blocks != nullptr) FCheck.Blocks->push_back(number);
  }

  // The chain ends at block number.
  void Cut(std::int32_t number, TBlockData& block) const {
    if (FCheck.VerifyOnly) return;
    block.SetNextBlock(0);
    FCheck.Store.WriteBlock(number, block);
  }

  const TBlobChainCheck& FCheck;
  std::uint32_t FBlockSize;
};

}  // namespace

bool CheckBlobChain(const TBlobChainCheck& check, std::int32_t& first) {
  if (first == 0) return true;
  return TChainWalk(check).Run(first);
}

}  // namespace tarn

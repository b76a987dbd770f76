/*
 * Walks a BLOB value's chain without writing and records which blocks it keeps and what is wrong
 * with them; a separate call then rewrites the blocks that differ from that record. The walk
 * checks a link before it keeps the block behind it, so the kept list holds blocks within the
 * bound, each once. A fault on the first block empties the value, while a later bad link or block
 * size cuts the chain after the last good block. Mending works from the survey alone, so the chain
 * must not change between the two calls.
 */
#include "engine/cursor/BlobChainCheck.h"

#include <algorithm>
#include <unordered_set>

namespace tarn {

namespace {

constexpr const char* kOffsetLine = "Invalid BLOB offset in BLOB file for physical record # ";
constexpr const char* kSizeLine = "BLOB size mismatch in BLOB file for physical record # ";
constexpr const char* kBlockSizeLine = "Invalid block size in BLOB file for physical record # ";
constexpr const char* kPointerLine = "Invalid intra-block pointer in BLOB file for physical record # ";
constexpr const char* kLoopLine = "Recursive intra-block pointer in BLOB file for physical record # ";

// False for a block whose header the cache cannot take (a used count past
// the block).
bool ReadChainBlock(TBlobBlockStore& store, std::int32_t number, TBlockData& block) {
  try {
    store.ReadBlock(number, block);
    return true;
  } catch (const ETarnEngineError& error) {
    // Only a refused header is a finding about the block; other errors say nothing about the chain
    // and go on to the caller.
    if (error.ErrorCode != err::BlobBuffersCorrupt) throw;
    return false;
  }
}

}  // namespace

bool TBlobChainSurvey::NeedsMending() const {
  if (Empties || Blocks.empty()) return false;
  return Cut || SizeDiffers || !Restamp.empty() ||
         std::find(LinkedBack.begin(), LinkedBack.end(), false) != LinkedBack.end();
}

TBlobChainSurvey SurveyBlobChain(const TBlobChainWalk& walk, std::int32_t first) {
  TBlobChainSurvey survey;
  if (first == 0) return survey;
  const auto emptied = [&survey](const char* line) {
    survey.Fault = line;
    survey.Empties = true;
    return survey;
  };
  const std::uint32_t blockSize = walk.Store.GetBlockSize();
  TBlockData block(blockSize);
  if (first < 1 || first > walk.BlockBound || !ReadChainBlock(walk.Store, first, block)) return emptied(kOffsetLine);
  if (block.GetBlobVersion() != walk.Stamp) {
    if (!walk.Upgrading) return emptied(kOffsetLine);
    // Noted before the size is checked: if that check empties the value, the entry has no effect,
    // since NeedsMending is then false.
    survey.Restamp.push_back(first);
  }
  const std::int64_t size = block.GetBlobSize();
  if (size <= 0) return emptied(kSizeLine);
  survey.Blocks.push_back(first);
  survey.LinkedBack.push_back(block.GetPriorBlock() == 0);

  const std::int64_t usable = block.GetUsableSize();
  std::int64_t done = 0;
  std::unordered_set<std::int32_t> held{first};
  std::int32_t number = first;
  TBlockData following(blockSize);
  while (block.GetNextBlock() != 0) {
    const std::int32_t next = block.GetNextBlock();
    const char* fault = nullptr;
    // A block with a successor must be full: with 100 usable bytes and a size of 250, the first
    // two blocks must hold 100 each. The last block is not tested here but through the total
    // below.
    if (block.GetDataSize() != std::min(usable, size - done)) {
      fault = kBlockSizeLine;
    } else if (next < 1 || next > walk.BlockBound) {
      fault = kPointerLine;
    } else if (!held.insert(next).second) {
      fault = kLoopLine;
    } else if (!ReadChainBlock(walk.Store, next, following)) {
      fault = kPointerLine;
    } else if (following.GetBlobVersion() != walk.Stamp) {
      if (walk.Upgrading) {
        survey.Restamp.push_back(next);
      } else {
        fault = kPointerLine;
      }
    }
    if (fault != nullptr) {
      survey.Fault = fault;
      survey.Cut = true;
      break;
    }
    done += block.GetDataSize();
    survey.Blocks.push_back(next);
    survey.LinkedBack.push_back(following.GetPriorBlock() == number);
    number = next;
    // Moves on only once the next block has passed, so after a break block is still the last one
    // kept.
    block.CopyFrom(following);
  }
  // Each block names the one before it: the links a value is walked
  // backwards with.
  if (survey.Sound() && std::find(survey.LinkedBack.begin(), survey.LinkedBack.end(), false) != survey.LinkedBack.end()) {
    survey.Fault = kPointerLine;
  }
  // The loop adds a block's bytes only on leaving it, so the last kept block is still to be
  // counted. With size 250 and a bad link in the second full block of 100, done becomes 200, which
  // is then the Counted size.
  done += block.GetDataSize();
  if (done != size) {
    // A chain cut short above has been reported already.
    if (survey.Sound()) survey.Fault = kSizeLine;
    survey.SizeDiffers = true;
    survey.Stored = static_cast<std::int32_t>(size);
    survey.Counted = static_cast<std::int32_t>(done);
  }
  return survey;
}

void MendBlobChain(TBlobBlockStore& store, const TBlobChainSurvey& survey, std::int32_t stamp) {
  if (!survey.NeedsMending()) return;
  TBlockData block(store.GetBlockSize());
  for (std::size_t i = 0; i < survey.Blocks.size(); ++i) {
    const std::int32_t number = survey.Blocks[i];
    store.ReadBlock(number, block);
    bool changed = false;
    // Taken from the kept list, not from the stored link, so it is right even where that link is
    // damaged.
    const std::int32_t prior = i == 0 ? 0 : survey.Blocks[i - 1];
    if (block.GetPriorBlock() != prior) {
      block.SetPriorBlock(prior);
      changed = true;
    }
    if (block.GetBlobVersion() != stamp &&
        std::find(survey.Restamp.begin(), survey.Restamp.end(), number) != survey.Restamp.end()) {
      block.SetBlobVersion(stamp);
      changed = true;
    }
    if (i + 1 == survey.Blocks.size() && survey.Cut && block.GetNextBlock() != 0) {
      block.SetNextBlock(0);
      changed = true;
    }
    if (i == 0 && survey.SizeDiffers && block.GetBlobSize() != survey.Counted) {
      block.SetBlobSize(survey.Counted);
      changed = true;
    }
    if (changed) store.WriteBlock(number, block);
  }
}

}  // namespace tarn

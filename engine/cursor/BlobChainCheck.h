// The block chain of one stored BLOB value, examined without writing
// (stamps, used counts, links inside the file, no loops, the value's size
// in its first block, each block's link back), and mended afterwards once
// the run has decided that the value keeps its blocks. A value that loses
// a block to another value is never mended: its walk must not rewrite a
// block another value owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/BlobChain.h"

namespace tarn {

// What one walk of a chain found.
struct TBlobChainSurvey {
  // The line of the chain's fault, up to and without the record number
  // ("Invalid block size in BLOB file for physical record # "); empty when
  // the chain is sound.
  std::string Fault;
  // The first block is not the value's (another stamp, no size, a header
  // the cache refuses): the value becomes empty and keeps no block.
  bool Empties = false;
  // The blocks the value keeps, in chain order.
  std::vector<std::int32_t> Blocks;
  // Per kept block: its link back names the block before it (0 for the
  // first). A block another value's chain reached with a link back that
  // agrees is that value's.
  std::vector<bool> LinkedBack;
  // The chain ends early: the last kept block's next link becomes 0.
  bool Cut = false;
  // The bytes the kept blocks hold differ from the first block's size
  // (Stored): the first block takes Counted.
  bool SizeDiffers = false;
  std::int32_t Stored = 0;
  std::int32_t Counted = 0;
  // Kept blocks stamped otherwise (an upgrade gives them the value's stamp).
  std::vector<std::int32_t> Restamp;

  bool Sound() const { return Fault.empty(); }
  // Whether mending writes anything.
  bool NeedsMending() const;
};

struct TBlobChainWalk {
  TBlobBlockStore& Store;
  // The blocks the file holds: a link past them is a fault even where the
  // header counts more (verify reads the file as it stands).
  std::int32_t BlockBound = 0;
  // Blocks stamped otherwise take the record's stamp instead of being
  // reported.
  bool Upgrading = false;
  // The version stamp the record carries for the value.
  std::int32_t Stamp = 0;
};

// Walks the chain from first (0: no value, sound); reads only.
TBlobChainSurvey SurveyBlobChain(const TBlobChainWalk& walk, std::int32_t first);

// Writes what the survey of a value that keeps its blocks calls for: the
// stamp (upgrading), each block's link back, the end of a cut chain and
// the counted size. Writes nothing for a value that empties.
void MendBlobChain(TBlobBlockStore& store, const TBlobChainSurvey& survey, std::int32_t stamp);

}  // namespace tarn

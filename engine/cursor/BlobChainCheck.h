// Checking, and when asked mending, the block chain of one stored BLOB
// value: stamps, block sizes, links inside the file, no loops, and the
// value's size in its first block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/BlobChain.h"

namespace tarn {

struct TBlobChainCheck {
  TBlobBlockStore& Store;
  // Report only; otherwise each fault is mended as its line says.
  bool VerifyOnly = true;
  // Blocks stamped otherwise take the record's stamp instead of being
  // reported.
  bool Upgrading = false;
  // The version stamp the record carries for the value.
  std::int32_t Stamp = 0;
  // Receives each finding's line up to the record number; the caller adds
  // the record's ID and what was done.
  std::function<void(const std::string&)> Log;
  std::int32_t RecordNumber = 0;
  // When given, receives the blocks the value keeps, in chain order.
  std::vector<std::int32_t>* Blocks = nullptr;
};

// True when the chain from first (0: no value, sound) is sound. Mending
// may cut the chain or, when its first block is not the value's, set first
// to 0 (the value becomes empty). Blocks cut off the chain are left to the
// caller.
bool CheckBlobChain(const TBlobChainCheck& check, std::int32_t& first);

}  // namespace tarn

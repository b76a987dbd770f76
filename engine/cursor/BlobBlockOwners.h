// Which value keeps a BLOB block that the chains of several values hold. A
// change of one such value would overwrite the other, so all but one lose
// the block, and a value that loses any block is emptied whole. Deciding
// comes before any chain is mended: a losing chain's walk must never
// rewrite a block the keeper owns.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "engine/cursor/BlobChainCheck.h"

namespace tarn {

// A BLOB value of a stored record: physical record number and table field
// number.
struct TBlobValueOwner {
  std::int32_t Record = 0;
  std::int16_t Field = 0;
  auto operator<=>(const TBlobValueOwner&) const = default;
};

// One value's claim on the blocks its chain reaches.
struct TBlobClaim {
  TBlobValueOwner Owner;
  // The record's digest held: its fields, BLOB references among them, are
  // as they were written.
  bool DigestHeld = true;
  const TBlobChainSurvey* Chain = nullptr;
};

// A value that loses, and the first block of its chain that a value kept
// holds.
struct TLostBlobValue {
  TBlobValueOwner Owner;
  std::int32_t Block = 0;
};

// The values that lose a block, in the order of their owners. Values are
// weighed in turn, strongest first: a record whose digest held, then a
// chain found sound (stamps, sizes and links back agree), then the lower
// record and field. A value keeps its blocks when none of them is held by
// a value weighed before it.
std::vector<TLostBlobValue> DecideBlobOwners(std::vector<TBlobClaim> claims);

}  // namespace tarn

/*
 * Sorts the claims strongest first and walks them once, gathering the blocks of the values that
 * keep theirs; a claim that meets a gathered block loses and adds nothing, so a later claim may
 * still keep blocks it shares only with a loser.
 */
#include "engine/cursor/BlobBlockOwners.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace tarn {

std::vector<TLostBlobValue> DecideBlobOwners(std::vector<TBlobClaim> claims) {
  // False sorts before true, hence the negations: a held digest with a faulty chain (false, true)
  // goes before a failed digest with a sound chain (true, false).
  const auto weight = [](const TBlobClaim& claim) {
    return std::make_tuple(!claim.DigestHeld, !claim.Chain->Sound(), claim.Owner);
  };
  std::sort(claims.begin(), claims.end(),
            [&](const TBlobClaim& a, const TBlobClaim& b) { return weight(a) < weight(b); });
  std::unordered_set<std::int32_t> kept;
  std::vector<TLostBlobValue> lost;
  for (const TBlobClaim& claim : claims) {
    const std::vector<std::int32_t>& blocks = claim.Chain->Blocks;
    const auto held = std::find_if(blocks.begin(), blocks.end(), [&](std::int32_t n) { return kept.count(n) != 0; });
    if (held != blocks.end()) {
      lost.push_back({claim.Owner, *held});
    } else {
      kept.insert(blocks.begin(), blocks.end());
    }
  }
  std::sort(lost.begin(), lost.end(),
            [](const TLostBlobValue& a, const TLostBlobValue& b) { return a.Owner < b.Owner; });
  return lost;
}

}  // namespace tarn

// Gives every page of one index's B-tree back to the free-page chain, for
// an index that is being deleted.
#pragma once

#include <cstdint>

#include "engine/cursor/IndexPageStore.h"

namespace tarn {

// Frees the tree under rootPage (0: an empty index, nothing to free),
// children before their parent. The whole tree is walked first: a child
// link outside the file, a page met twice (a loop, or a page shared by two
// branches), a page of another index or a descent deeper than the B-tree's
// limit raises 8965 before any page is freed, so a damaged index never puts
// a page on the free chain twice or frees a page another tree still uses.
// Runs under the table write lock or on a table opened exclusively: a
// store that asks for a restart here means damage.
void FreeIndexPages(TIndexPageStore& store, std::int32_t rootPage);

}  // namespace tarn

/*
 * Searches, steps through, counts and verifies a B-tree index whose pages are pinned through a
 * page store. A descent runs from the root to a leaf, choosing one entry per page and adding up
 * key counts, so that it ends with both an entry and its position in the index. Seeks commit that
 * result to a cursor position, and steps move it on through the sibling links. A page that cannot
 * be pinned gives Restart, or false from the visiting and verifying methods, while damage found on
 * the way raises the store's corruption error. Entries count from 1, and page number 0 means no
 * page.
 */
#include "engine/cursor/BTreeSearch.h"

#include <limits>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarn {

namespace {

// Roots have page types of their own, so a root type met lower down, or a plain type at the top,
// shows a damaged tree.
bool IsRootPage(const TIndexPageData& page) {
  return page.GetPageType() == pt::RootBranch || page.GetPageType() == pt::RootLeaf;
}

}  // namespace

void RaiseKeyViolation(const std::string& indexName, TErrorArgs args) {
  // args is passed by value, so the caller's copy keeps its own index name. An empty name stands
  // for the primary index.
  args.Index = indexName.empty() ? "Primary" : indexName;
  RaiseError(err::DuplicateKey, args);
}

TBTreeSearch::TBTreeSearch(TIndexPageStore& store, const TIndexKeyComparer& keys) : FStore(store), FKeys(keys) {}

// ---- Descents ------------------------------------------------------------------

std::uint32_t TBTreeSearch::SearchPage(const TIndexPageData& page, TPageSearch search, const std::uint8_t* key,
                                       std::uint32_t length, bool& found) const {
  // Halves the entries 1 to the key count. With keys 10, 20, 30 and a wanted 25, mid is 2 and then
  // 3, leaving low at 3 and high at 2: AtOrAfter on a leaf returns entry 3, any other search entry
  // 2. If several entries match over length, the one the halving meets first is returned, not
  // necessarily the leftmost.
  std::uint32_t low = 1;
  std::uint32_t high = page.GetKeyCount();
  found = false;
  while (low <= high) {
    const std::uint32_t mid = (low + high) / 2;
    const int order = FKeys.Compare(page.GetEntryKey(mid), key, length);
    if (order < 0) {
      low = mid + 1;
    } else if (order > 0) {
      // mid is at least 1, so the unsigned high can fall to 0, which ends the loop, but cannot
      // wrap.
      high = mid - 1;
    } else {
      found = true;
      return mid;
    }
  }
  // Now high is the last entry below the key and low the first above it.
  if (search == TPageSearch::AtOrAfter && page.IsLeaf()) return low <= page.GetKeyCount() ? low : page.GetKeyCount();
  // Branches come here even for AtOrAfter, since the wanted key belongs under the last entry not
  // above it. A key below every entry gets entry 1, and on a leaf AtOrAfter falls back to the last
  // entry, so without found the caller must compare the entry again to know its side.
  return high >= 1 ? high : 1;
}

void TBTreeSearch::CheckChildPage(const TIndexPageData& page) const {
  const std::uint8_t type = page.GetPageType();
  // An empty page would leave the next choice without an entry to return.
  if ((type != pt::Branch && type != pt::Leaf) || page.GetKeyCount() == 0) FStore.RaiseCorrupt();
}

template <typename TChoose>
TBTreeSearch::TDescent TBTreeSearch::DescendBy(TChoose&& choose, bool checkFirstKeys) {
  TDescent descent;
  const std::int32_t root = FStore.GetRootPage();
  // An index without a root page is empty, which is a normal state and not damage.
  if (root == 0) {
    descent.Empty = true;
    return descent;
  }
  TPinnedIndexPage page;
  if (!FStore.PinPage(root, page)) {
    descent.Restart = true;
    return descent;
  }
  if (!IsRootPage(*page) || page->GetKeyCount() == 0) FStore.RaiseCorrupt();
  for (int depth = 1;; ++depth) {
    bool found = false;
    const std::uint32_t entry = choose(*page, found);
    // Each level adds the keys its page counts ahead of the chosen entry: taking the second of two
    // children that hold 100 and 80 keys adds 100.
    descent.Position += page->GetKeyCountBefore(entry);
    if (page->IsLeaf()) {
      descent.Leaf = std::move(page);
      descent.Entry = entry;
      descent.Found = found;
      return descent;
    }
    // The limit also ends a descent whose references run in a circle.
    if (depth >= MaxBTreeDepth) FStore.RaiseCorrupt();
    TPinnedIndexPage child;
    if (!FStore.PinPage(page->GetEntryReference(entry), child)) {
      descent.Restart = true;
      return descent;
    }
    CheckChildPage(*child);
    // Both pages must still be pinned for this comparison, so the child replaces its parent only
    // afterwards. A mismatch is noted rather than raised; KeyHasRecord turns it into a miss.
    if (checkFirstKeys && FKeys.Compare(page->GetEntryKey(entry), child->GetEntryKey(1)) != 0) {
      descent.FirstKeysMatch = false;
    }
    page = std::move(child);
  }
}

TBTreeSearch::TDescent TBTreeSearch::Descend(TPageSearch search, const std::uint8_t* key, std::uint32_t length,
                                             bool checkFirstKeys) {
  return DescendBy([&](const TIndexPageData& page, bool& found) { return SearchPage(page, search, key, length, found); },
                   checkFirstKeys);
}

TBTreeSearch::TDescent TBTreeSearch::DescendToEdge(bool last) {
  return DescendBy(
      [last](const TIndexPageData& page, bool& found) {
        // An edge entry exists on any page that gets this far, because empty pages have been
        // refused before the choice.
        found = true;
        return last ? static_cast<std::uint32_t>(page.GetKeyCount()) : 1u;
      },
      false);
}

TBTreeSearch::TDescent TBTreeSearch::DescendToPosition(std::int64_t n) {
  // remaining: the wanted key's number within the current page's subtree.
  std::int64_t remaining = n;
  // The choice is made once per level from the root down. remaining is captured by reference, so
  // each page starts from what the level above has left.
  return DescendBy(
      [&](const TIndexPageData& page, bool& found) {
        const std::uint32_t count = page.GetKeyCount();
        if (page.IsLeaf()) {
          // The counts above promised this many keys: a leaf short of them
          // is damaged.
          if (remaining < 1 || remaining > count) FStore.RaiseCorrupt();
          found = true;
          return static_cast<std::uint32_t>(remaining);
        }
        // With children of 100, 80 and 50 keys and 150 remaining, the first child takes off 100
        // and the other 50 fall within the second. The loop stops before the last entry, which
        // takes whatever is left; a number too large for it shows up at the leaf.
        std::uint32_t entry = 1;
        for (; entry < count; ++entry) {
          const std::int64_t below = page.GetEntryKeyCount(entry);
          if (remaining <= below) break;
          remaining -= below;
        }
        return entry;
      },
      false);
}

std::int32_t TBTreeSearch::CheckedPosition(std::int64_t position) const {
  // Without counts a position means nothing; it only has to stay in range.
  if (FStore.GetKeyParams().NoKeyCounts) {
    if (position < 1) return 1;
    if (position > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(position);
  }
  // With counts kept, a position outside 1 to the 32-bit maximum can only come from wrong counts,
  // so it is raised and not clamped.
  if (position < 1 || position > std::numeric_limits<std::int32_t>::max()) FStore.RaiseCorrupt();
  return static_cast<std::int32_t>(position);
}

void TBTreeSearch::Commit(TCursorPosition& position, const TDescent& descent, bool atBOF, bool atEOF) const {
  // Seeks get here only when nothing more can ask for a restart, so a seek that returns Restart
  // leaves the position as it was.
  position.Commit(descent.Leaf.Number(), *descent.Leaf, descent.Entry, CheckedPosition(descent.Position), atBOF,
                  atEOF);
}

// ---- Positioning ----------------------------------------------------------------

TSeekResult TBTreeSearch::MoveToFirst(TCursorPosition& position) {
  TDescent descent = DescendToEdge(false);
  if (descent.Restart) return {.Restart = true};
  // An empty index changes the position too, to the empty state, and reports neither Found nor
  // Restart.
  if (descent.Empty) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  Commit(position, descent, false, false);
  return {.Found = true};
}

TSeekResult TBTreeSearch::MoveToLast(TCursorPosition& position) {
  TDescent descent = DescendToEdge(true);
  if (descent.Restart) return {.Restart = true};
  if (descent.Empty) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  Commit(position, descent, false, false);
  return {.Found = true};
}

// Looks for the whole key. On a miss without NearestAfter the position is left untouched; with it
// the position moves to the first key above, and Found then tells only whether that key agrees
// over MatchLength.
TSeekResult TBTreeSearch::SeekKey(const std::uint8_t* key, const TSeekKeyOptions& options,
                                  TCursorPosition& position) {
  TDescent descent = Descend(options.NearestAfter ? TPageSearch::AtOrAfter : TPageSearch::AtOrBelow, key,
                             FKeys.GetKeyLength());
  if (descent.Restart) return {.Restart = true};
  if (descent.Empty) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  if (descent.Found) {
    Commit(position, descent, false, false);
    return {.Found = true};
  }
  if (!options.NearestAfter) return {};
  const TIndexPageData& leaf = *descent.Leaf;
  bool atEOF = false;
  if (FKeys.Compare(leaf.GetEntryKey(descent.Entry), key) < 0) {
    // Every key of the leaf is below the wanted one: the next leaf starts
    // above it, or the index ends here.
    TPinnedIndexPage next;
    if (!PinSibling(descent.Leaf.Number(), leaf, true, next)) return {.Restart = true};
    if (next.IsPinned()) {
      // With leaves 10, 20 and 30, 40 and a wanted 25, the descent ends on 20 and moves on to 30.
      // That is one key further, so the position grows by one.
      descent.Leaf = std::move(next);
      descent.Entry = 1;
      descent.Position += 1;
    } else {
      // The position then stays on the last key, which lies below the wanted one, and the end flag
      // tells the caller so.
      atEOF = true;
    }
  }
  Commit(position, descent, false, atEOF);
  // A MatchLength of 0 asks for no partial match: Found is false although the position has moved.
  return {.Found = options.MatchLength != 0 &&
                   FKeys.Compare(position.GetCurrentKey(), key, options.MatchLength) == 0};
}

TSeekResult TBTreeSearch::SeekExactKey(const std::uint8_t* key, TCursorPosition& position) {
  // Compares over the length of the fields alone, so whatever follows them in a stored key does
  // not matter. If several keys share the same fields, any of them may be the one landed on. A
  // miss leaves the position unchanged.
  TDescent descent = Descend(TPageSearch::AtOrBelow, key, FKeys.GetFieldsLength());
  if (descent.Restart) return {.Restart = true};
  if (descent.Empty) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  if (!descent.Found) return {};
  Commit(position, descent, false, false);
  return {.Found = true};
}

TSeekResult TBTreeSearch::SeekPosition(std::int64_t n, TCursorPosition& position) {
  const TCountResult total = CountKeys();
  if (total.Restart) return {.Restart = true};
  if (total.Count == 0) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  // Of 5 keys, n = 0 lands on the first with the BOF flag and n = 6 on the last with the EOF flag,
  // both without Found. The flags are set after the move because the move itself clears them.
  if (n < 1 || n > total.Count) {
    const bool before = n < 1;
    const TSeekResult edge = before ? MoveToFirst(position) : MoveToLast(position);
    if (edge.Restart) return edge;
    position.SetAtBOF(before);
    position.SetAtEOF(!before);
    return {};
  }
  // The root was pinned only while counting, so this descent has to test for a restart and an
  // empty index again.
  TDescent descent = DescendToPosition(n);
  if (descent.Restart) return {.Restart = true};
  if (descent.Empty) {
    position.SetEmpty(FStore.GetPageSize(), FStore.GetKeyParams());
    return {};
  }
  Commit(position, descent, false, false);
  return {.Found = true};
}

// ---- Steps ---------------------------------------------------------------------------

bool TBTreeSearch::PinSibling(std::int32_t self, const TIndexPageData& page, bool next, TPinnedIndexPage& sibling) {
  // A true result with nothing pinned is how callers learn that the chain ends here, so the handle
  // is emptied first and they must test IsPinned. False asks for a restart.
  sibling.Release();
  const std::int32_t number = next ? page.GetNextPage() : page.GetPriorPage();
  if (number == 0) return true;
  if (number == self) FStore.RaiseCorrupt();
  if (!FStore.PinPage(number, sibling)) return false;
  const TIndexPageData& other = *sibling;
  // Siblings lie on the same level, so a leaf must link to a leaf and a branch to a branch.
  if (other.GetPageType() != page.GetPageType() || other.GetKeyCount() == 0) FStore.RaiseCorrupt();
  // The pages must link back to each other, and keys never run backwards
  // from one page to the next: a loop of links cannot pass both.
  if ((next ? other.GetPriorPage() : other.GetNextPage()) != self) FStore.RaiseCorrupt();
  const TIndexPageData& left = next ? page : other;
  const TIndexPageData& right = next ? other : page;
  // Equal keys are allowed here, so a run of duplicates may cross from one page to the next.
  if (FKeys.Compare(left.GetEntryKey(left.GetKeyCount()), right.GetEntryKey(1)) > 0) FStore.RaiseCorrupt();
  return true;
}

TStepResult TBTreeSearch::StepNext(TCursorPosition& position, const TStepOptions& options) {
  if (!position.HasEntry()) return {};
  const TIndexPageData& page = position.GetPage();
  const std::uint32_t entry = position.GetEntryIndex();
  // The sum is made in 64 bits, so it cannot overflow before CheckedPosition judges it.
  const std::int64_t next = static_cast<std::int64_t>(position.GetPosition()) + 1;
  // Inside the page no other page is pinned, so this branch can never ask for a restart.
  if (entry < page.GetKeyCount()) {
    // The bound is inclusive: a key equal to it is still stepped to. Beyond it the position stays
    // where it is and Moved is false.
    if (options.Bound != nullptr && FKeys.Compare(page.GetEntryKey(entry + 1), options.Bound) > 0) return {};
    position.MoveToEntry(entry + 1, CheckedPosition(next), false, false);
    return {.Moved = true};
  }
  TPinnedIndexPage sibling;
  if (!PinSibling(position.GetPageNumber(), page, true, sibling)) return {.Restart = true};
  if (!sibling.IsPinned()) return {};
  if (options.Bound != nullptr && FKeys.Compare(sibling->GetEntryKey(1), options.Bound) > 0) return {};
  position.Commit(sibling.Number(), *sibling, 1, CheckedPosition(next), false, false);
  return {.Moved = true};
}

TStepResult TBTreeSearch::StepPrior(TCursorPosition& position, const TStepOptions& options) {
  if (!position.HasEntry()) return {};
  const TIndexPageData& page = position.GetPage();
  const std::uint32_t entry = position.GetEntryIndex();
  const std::int64_t prior = static_cast<std::int64_t>(position.GetPosition()) - 1;
  if (entry > 1) {
    // Here the bound is the lowest key allowed, again inclusive.
    if (options.Bound != nullptr && FKeys.Compare(page.GetEntryKey(entry - 1), options.Bound) < 0) return {};
    position.MoveToEntry(entry - 1, CheckedPosition(prior), false, false);
    return {.Moved = true};
  }
  TPinnedIndexPage sibling;
  if (!PinSibling(position.GetPageNumber(), page, false, sibling)) return {.Restart = true};
  if (!sibling.IsPinned()) return {};
  // Going backwards enters the prior page at its last entry, and the bound is tested against that
  // key before anything is committed.
  const std::uint32_t last = sibling->GetKeyCount();
  if (options.Bound != nullptr && FKeys.Compare(sibling->GetEntryKey(last), options.Bound) < 0) return {};
  position.Commit(sibling.Number(), *sibling, last, CheckedPosition(prior), false, false);
  return {.Moved = true};
}

// ---- Counting and existence --------------------------------------------------------

TCountResult TBTreeSearch::CountKeys() {
  const std::int32_t root = FStore.GetRootPage();
  if (root == 0) return {};
  TPinnedIndexPage page;
  if (!FStore.PinPage(root, page)) return {.Restart = true};
  if (!IsRootPage(*page) || page->GetKeyCount() == 0) FStore.RaiseCorrupt();
  // The total is read from the root alone; no leaf is visited.
  const std::int64_t total = page->GetTotalKeyCount();
  if (total < 0) FStore.RaiseCorrupt();
  return {.Count = total};
}

TRangeBounds TBTreeSearch::CountRangeBounds(const std::uint8_t* startKey, const std::uint8_t* endKey) {
  // Start becomes the position of the first key not below startKey and End that of the last key
  // not above endKey. For keys 10, 20, 30, 40 the range 15 to 35 gives 2 and 3. The range 21 to 29
  // gives 3 and 2, which the last test turns into 0 and 0, the answer for no keys.
  TRangeBounds bounds;
  if (FKeys.Compare(startKey, endKey) > 0) return bounds;

  TDescent low = Descend(TPageSearch::AtOrAfter, startKey, FKeys.GetKeyLength());
  if (low.Restart) return {.Restart = true};
  if (low.Empty) return bounds;
  const TIndexPageData& lowLeaf = *low.Leaf;
  if (FKeys.Compare(lowLeaf.GetEntryKey(low.Entry), startKey) >= 0) {
    bounds.Start = CheckedPosition(low.Position);
  } else {
    // The whole leaf lies below the start: the range can only begin on the
    // next leaf.
    TPinnedIndexPage next;
    if (!PinSibling(low.Leaf.Number(), lowLeaf, true, next)) return {.Restart = true};
    if (next.IsPinned() && FKeys.Compare(next->GetEntryKey(1), startKey) >= 0) {
      // The next leaf's first key directly follows the last key of this one, hence one position
      // more.
      bounds.Start = CheckedPosition(low.Position + 1);
    }
  }
  // Given back now so that this leaf is not kept pinned through the second descent.
  low.Leaf.Release();

  TDescent high = Descend(TPageSearch::AtOrBelow, endKey, FKeys.GetKeyLength());
  if (high.Restart) return {.Restart = true};
  // The start found by the first descent means nothing if the second finds no tree, so fresh
  // bounds are returned.
  if (high.Empty) return {};
  const TIndexPageData& highLeaf = *high.Leaf;
  if (FKeys.Compare(highLeaf.GetEntryKey(high.Entry), endKey) <= 0) {
    bounds.End = CheckedPosition(high.Position);
  } else {
    // Every key of the leaf lies above the end: the range ends on the
    // prior leaf, if anywhere.
    TPinnedIndexPage prior;
    if (!PinSibling(high.Leaf.Number(), highLeaf, false, prior)) return {.Restart = true};
    if (prior.IsPinned() && FKeys.Compare(prior->GetEntryKey(prior->GetKeyCount()), endKey) <= 0) {
      bounds.End = CheckedPosition(high.Position - 1);
    }
  }
  // A range between two neighbouring keys ends before it starts.
  if (bounds.Start == 0 || bounds.End < bounds.Start) bounds.Start = bounds.End = 0;
  return bounds;
}

TSeekResult TBTreeSearch::KeyExists(const std::uint8_t* key) {
  TDescent descent = Descend(TPageSearch::AtOrBelow, key, FKeys.GetKeyLength());
  if (descent.Restart) return {.Restart = true};
  return {.Found = descent.Found};
}

TSeekResult TBTreeSearch::KeyHasRecord(const std::uint8_t* key, std::int32_t recordNumber) {
  TDescent descent = Descend(TPageSearch::AtOrBelow, key, FKeys.GetKeyLength(), true);
  // A hit needs the key itself, branch keys equal to the first key of the child at every level of
  // the path, and a leaf entry that refers to recordNumber. If one of them is missing the answer
  // is a plain miss, not an error.
  if (descent.Restart) return {.Restart = true};
  if (descent.Empty || !descent.Found || !descent.FirstKeysMatch) return {};
  return {.Found = descent.Leaf->GetEntryReference(descent.Entry) == recordNumber};
}

bool TBTreeSearch::MarkKeyRange(const TCursorPosition& position, const std::uint8_t* highKey,
                                TRecordsBitmap& bitmap, const TKeyTest& accept) {
  return VisitKeyRange(position, highKey, accept, [&](std::int32_t record) {
    // The walk has already refused numbers below 1, so the cast is exact and only numbers past the
    // end of the bitmap are left to catch.
    if (static_cast<std::uint32_t>(record) > bitmap.Size()) FStore.RaiseCorrupt();
    bitmap.SetBit(record);
  });
}

bool TBTreeSearch::VisitKeyRange(const TCursorPosition& position, const std::uint8_t* highKey,
                                 const TKeyTest& accept, const std::function<void(std::int32_t record)>& visit) {
  // A position without an entry has nothing to visit, which counts as a finished walk. False can
  // come after visit has run for earlier leaves, so a caller that starts over meets those records
  // again.
  if (!position.HasEntry()) return true;
  // The first page belongs to the position, so no pin is handed over. The position must not move
  // while the walk is on that page.
  return VisitLeavesFrom(TPinnedIndexPage(), &position.GetPage(), position.GetPageNumber(), position.GetEntryIndex(),
                         highKey, accept, visit);
}

bool TBTreeSearch::VisitKeysFrom(const std::uint8_t* lowKey, const std::uint8_t* highKey, const TKeyTest& accept,
                                 const std::function<void(std::int32_t record)>& visit) {
  TDescent descent = Descend(TPageSearch::AtOrAfter, lowKey, FKeys.GetKeyLength());
  if (descent.Restart) return false;
  if (descent.Empty) return true;
  TPinnedIndexPage leaf = std::move(descent.Leaf);
  std::uint32_t entry = descent.Entry;
  if (!descent.Found && FKeys.Compare(leaf->GetEntryKey(entry), lowKey) < 0) {
    // Every key of the leaf lies below lowKey: the next leaf starts above
    // it, or the index ends here.
    TPinnedIndexPage next;
    if (!PinSibling(leaf.Number(), *leaf, true, next)) return false;
    if (!next.IsPinned()) return true;
    leaf = std::move(next);
    entry = 1;
  }
  if (FKeys.Compare(leaf->GetEntryKey(entry), lowKey) < 0) return true;
  // Page and number are read before the call, because the order in which arguments are evaluated
  // is not fixed and leaf is moved from in the same call. The pointer relies on the page keeping
  // its address while its pin changes hands.
  const TIndexPageData* page = &*leaf;
  const std::int32_t number = leaf.Number();
  return VisitLeavesFrom(std::move(leaf), page, number, entry, highKey, accept, visit);
}

bool TBTreeSearch::VisitLeavesFrom(TPinnedIndexPage pinned, const TIndexPageData* page, std::int32_t number,
                                   std::uint32_t entry, const std::uint8_t* highKey, const TKeyTest& accept,
                                   const std::function<void(std::int32_t record)>& visit) {
  for (;;) {
    for (; entry <= page->GetKeyCount(); ++entry) {
      // highKey itself is still part of the range.
      if (FKeys.Compare(page->GetEntryKey(entry), highKey) > 0) return true;
      const std::int32_t record = page->GetEntryReference(entry);
      // Record numbers start at 1, so a lower reference in a leaf is damage.
      if (record < 1) FStore.RaiseCorrupt();
      // Without a test every key in the range is visited.
      if (!accept || accept(page->GetEntryKey(entry))) visit(record);
    }
    TPinnedIndexPage next;
    if (!PinSibling(number, *page, true, next)) return false;
    if (!next.IsPinned()) return true;
    // PinSibling has compared both leaves by now, so the old one can be let go. Page and number
    // must follow the new pin together, as the next sibling check uses both.
    pinned = std::move(next);
    page = &*pinned;
    number = pinned.Number();
    entry = 1;
  }
}

std::int32_t TBTreeSearch::CountConsecutiveRecords(const TCursorPosition& position, std::int32_t maximum,
                                                   bool forwards) {
  if (!position.HasEntry() || maximum < 1) return 0;
  const TIndexPageData& page = position.GetPage();
  std::uint32_t entry = position.GetEntryIndex();
  // Counts the entries whose record numbers run on one by one from the current entry, which is
  // included. References 7, 8, 9, 12 read forwards from the first give 3, or 2 if maximum is 2.
  // The run stops at the edge of the page even if the next page would continue it, so the true run
  // may be longer.
  std::int64_t expected = page.GetEntryReference(entry);
  std::int32_t count = 1;
  while (count < maximum) {
    if (forwards ? entry >= page.GetKeyCount() : entry <= 1) break;
    entry = forwards ? entry + 1 : entry - 1;
    expected += forwards ? 1 : -1;
    if (page.GetEntryReference(entry) != expected) break;
    ++count;
  }
  return count;
}

// ---- Verification ------------------------------------------------------------------------

struct TBTreeSearch::TVerifyState {
  TIndexVerifyOptions Options;
  // Pages already entered; meeting one again means that two references share it or that they form
  // a circle.
  std::unordered_set<std::int32_t> Seen;
  // Stays 0 until the first leaf is reached; the leaves after it must lie at the same depth.
  int LeafDepth = 0;
  // Per depth, the pages met in key order with their links.
  struct TLinks {
    std::int32_t Number;
    std::int32_t Prior;
    std::int32_t Next;
  };
  std::map<int, std::vector<TLinks>> Levels;
};

bool TBTreeSearch::VerifyIndexPage(std::int32_t pageNumber, const std::uint8_t* firstKey, std::int64_t keyCount,
                                   const TIndexVerifyOptions& options) {
  // Checks one subtree and treats its top as depth 1, where a root page type is accepted. Sibling
  // links are collected but not compared, since the outer pages of a subtree may link to pages
  // beyond it.
  TVerifyState state{.Options = options};
  return VerifyPage(pageNumber, firstKey, keyCount, 1, state);
}

bool TBTreeSearch::VerifyIndex(const TIndexVerifyOptions& options) {
  const std::int32_t root = FStore.GetRootPage();
  // A missing root fits an expected count of 0, or a negative one, which means that no count is
  // expected.
  if (root == 0) return options.KeyCount <= 0;
  {
    // The block ends this pin before VerifyPage pins the root again.
    TPinnedIndexPage page;
    if (!FStore.PinPage(root, page) || !IsRootPage(*page)) return false;
  }
  TVerifyState state{.Options = options};
  if (!VerifyPage(root, nullptr, options.KeyCount, 1, state)) return false;
  for (const auto& [depth, pages] : state.Levels) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // At each depth the pages must form one chain with 0 at both ends: if 4, 9 and 6 are met in
      // that order, page 9 must link back to 4 and on to 6.
      const std::int32_t prior = i == 0 ? 0 : pages[i - 1].Number;
      const std::int32_t next = i + 1 == pages.size() ? 0 : pages[i + 1].Number;
      if (pages[i].Prior != prior || pages[i].Next != next) return false;
    }
  }
  // The caller's set is added to only after every check has passed, so a failed verification
  // leaves it alone.
  if (options.Pages != nullptr) options.Pages->insert(state.Seen.begin(), state.Seen.end());
  return true;
}

bool TBTreeSearch::VerifyPage(std::int32_t pageNumber, const std::uint8_t* firstKey, std::int64_t keyCount, int depth,
                              TVerifyState& state) {
  // A page seen before is raised as damage instead of answered with false. Together with the depth
  // limit this keeps the recursion finite.
  if (depth > MaxBTreeDepth || !state.Seen.insert(pageNumber).second) FStore.RaiseCorrupt();
  TPinnedIndexPage pinned;
  if (!FStore.PinPage(pageNumber, pinned)) return false;
  const TIndexPageData& page = *pinned;
  const std::uint32_t count = page.GetKeyCount();
  if (count == 0) return false;
  if (depth > 1 && IsRootPage(page)) return false;
  // The key by which the parent refers to this page must equal the page's first key. A null
  // firstKey, as for the root, skips the test.
  if (firstKey != nullptr && FKeys.Compare(page.GetEntryKey(1), firstKey) != 0) return false;
  for (std::uint32_t i = 1; i < count; ++i) {
    // Equal neighbours pass; only a falling key fails.
    if (FKeys.Compare(page.GetEntryKey(i), page.GetEntryKey(i + 1)) > 0) return false;
  }
  // Children are entered from left to right, so the pages of each depth are recorded in key order,
  // which the chain test in VerifyIndex depends on.
  state.Levels[depth].push_back({pageNumber, page.GetPriorPage(), page.GetNextPage()});

  const bool counted = !FStore.GetKeyParams().NoKeyCounts;
  std::int64_t total = 0;
  if (page.IsLeaf()) {
    if (state.LeafDepth == 0) state.LeafDepth = depth;
    if (depth != state.LeafDepth) return false;
    // A negative RecordCount turns the range test for record numbers off.
    if (state.Options.RecordCount >= 0) {
      for (std::uint32_t i = 1; i <= count; ++i) {
        const std::int32_t record = page.GetEntryReference(i);
        if (record < 1 || record > state.Options.RecordCount) return false;
      }
    }
    total = count;
  } else {
    for (std::uint32_t i = 1; i <= count; ++i) {
      // Without key counts the child is given -1, which switches its comparison off. The total is
      // then meaningless, and the final test ignores it.
      const std::int64_t below = counted ? page.GetEntryKeyCount(i) : -1;
      if (!VerifyPage(page.GetEntryReference(i), page.GetEntryKey(i), below, depth + 1, state)) return false;
      total += below;
    }
  }
  // Every counted subtree is compared with what its parent claims: leaves of 3 and 4 keys make a
  // total of 7, and the entry above them must say 7.
  return !counted || keyCount < 0 || total == keyCount;
}

}  // namespace tarn

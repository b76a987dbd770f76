// Reading one index's B-tree: seeking a key exactly or to the nearest entry,
// seeking the n-th entry, stepping entry by entry across leaves, counting
// the positions of range bounds, existence tests and verification.
//
// Pages: a root (type 0 root branch or 3 root leaf) over branches (1) and
// leaves (2), every page of a level linked to its prior and next sibling.
// A branch entry holds the first key of its child, the child's page number
// and (unless the index keeps no counts) the number of keys below it; a leaf
// entry holds a record number. The position of an entry is 1 + the keys
// before it in the whole index, summed from the counts on the way down, so
// record numbers within a range never need a scan.
//
// Every operation pins pages only while it reads them. One that answers
// Restart found the table changed underneath (the page store said so): it
// committed nothing and is run again from the start. A page that cannot be
// part of a sound tree (wrong type, no keys, a sibling that does not link
// back or whose keys run backwards, counts that lead past a page's entries
// or out of the position range, a descent deeper than 64 levels) raises
// 8965.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "engine/base/RecordsBitmap.h"
#include "engine/cursor/CursorPosition.h"
#include "engine/cursor/IndexKey.h"
#include "engine/cursor/IndexPageStore.h"

namespace tarn {

// 9729 "Duplicate key found in the index ..." naming indexName, or
// "Primary" for the primary index, whose name is empty.
[[noreturn]] void RaiseKeyViolation(const std::string& indexName, TErrorArgs args);

// A test of one entry's key.
using TKeyTest = std::function<bool(const std::uint8_t* key)>;

struct TSeekResult {
  bool Found = false;
  bool Restart = false;
};

struct TStepResult {
  bool Moved = false;
  bool Restart = false;
};

struct TCountResult {
  std::int64_t Count = 0;
  bool Restart = false;
};

struct TSeekKeyOptions {
  // When the key is absent, stand on the first entry above it (the last
  // entry, with EOF, when every entry is below it) instead of staying put.
  bool NearestAfter = false;
  // Not 0: the key is a partial one, its first MatchLength bytes given and
  // the rest padded with the lowest values, and Found means the entry
  // reached equals it over those bytes (an entry merely below it, at EOF,
  // is not found).
  std::uint32_t MatchLength = 0;
};

struct TStepOptions {
  // A key the step may not pass, compared over the key length: entries
  // above it going forwards, below it going backwards. Null: none.
  const std::uint8_t* Bound = nullptr;
};

// The positions of the first and last entry of a key range; 0 when the
// range holds no entry.
struct TRangeBounds {
  std::int32_t Start = 0;
  std::int32_t End = 0;
  bool Restart = false;
  // Entries in the range, never below 0.
  std::int32_t Count() const { return Start > 0 && End >= Start ? End - Start + 1 : 0; }
};

struct TIndexVerifyOptions {
  // Leaf entries must name records 1 .. RecordCount; below 0: not checked.
  std::int32_t RecordCount = -1;
  // The keys the index must hold; below 0: not checked.
  std::int64_t KeyCount = -1;
  // When given, receives the pages of a sound index.
  std::set<std::int32_t>* Pages = nullptr;
};

class TBTreeSearch {
 public:
  // REQUIRES: store and keys describe the same index and outlive this.
  TBTreeSearch(TIndexPageStore& store, const TIndexKeyComparer& keys);

  // The first (last) entry of the index, BOF and EOF clear. Found false:
  // the index is empty and position is the empty position.
  TSeekResult MoveToFirst(TCursorPosition& position);
  TSeekResult MoveToLast(TCursorPosition& position);

  // Found: stands on an entry equal to key over the key length (over
  // options.MatchLength when given). Absent, with NearestAfter: stands on
  // the first entry above the key, or on the last entry with EOF set when
  // none is above; without: position is left as it was. An empty index
  // gives the empty position.
  TSeekResult SeekKey(const std::uint8_t* key, const TSeekKeyOptions& options, TCursorPosition& position);

  // Stands on an entry whose field values equal key's (the RecordID suffix
  // of an index that is not unique plays no part); position is left as it
  // was when there is none.
  TSeekResult SeekExactKey(const std::uint8_t* key, TCursorPosition& position);

  // Stands on the entry at position n (1-based in the whole index) in one
  // descent. Below 1: the first entry with BOF; past the last: the last
  // entry with EOF; neither is Found. REQUIRES: an index that keeps counts.
  TSeekResult SeekPosition(std::int64_t n, TCursorPosition& position);

  // One entry forwards (backwards), across to the sibling leaf at the end
  // of the page. Not Moved, position unchanged, at the end of the index or
  // when the next entry lies beyond options.Bound. Moving clears BOF and EOF.
  TStepResult StepNext(TCursorPosition& position, const TStepOptions& options = {});
  TStepResult StepPrior(TCursorPosition& position, const TStepOptions& options = {});

  // Positions of the first entry not below startKey and the last not above
  // endKey; 0 and 0 when no entry lies between them (startKey above endKey,
  // an empty index).
  TRangeBounds CountRangeBounds(const std::uint8_t* startKey, const std::uint8_t* endKey);

  // Keys in the index.
  TCountResult CountKeys();

  // An entry equal to key over the key length exists.
  TSeekResult KeyExists(const std::uint8_t* key);
  // An entry equal to key names recordNumber, and every branch passed on
  // the way holds the first key of the child it leads to.
  TSeekResult KeyHasRecord(const std::uint8_t* key, std::int32_t recordNumber);

  // Sets the bit of the record of every entry from the one position holds
  // on, across leaves, up to the last entry not above highKey. False when
  // the store asked for a restart: the bits set so far stay, so a caller
  // starting again starts from a cleared bitmap. A record number outside
  // the bitmap raises 8965.
  // With accept, only entries whose keys it accepts are marked.
  bool MarkKeyRange(const TCursorPosition& position, const std::uint8_t* highKey, TRecordsBitmap& bitmap,
                    const TKeyTest& accept = {});
  // The same walk, handing visit the record number of each entry (with
  // accept, of each entry whose key it accepts), in index order; a number
  // below 1 raises 8965. False when the store asked for a restart.
  bool VisitKeyRange(const TCursorPosition& position, const std::uint8_t* highKey, const TKeyTest& accept,
                     const std::function<void(std::int32_t record)>& visit);
  // The same walk from the first entry at or after lowKey, without a
  // position: the leaves are read where they are cached, not copied, as a
  // join's probe for each of its rows wants. True, nothing visited, when
  // no entry lies at or after lowKey.
  bool VisitKeysFrom(const std::uint8_t* lowKey, const std::uint8_t* highKey, const TKeyTest& accept,
                     const std::function<void(std::int32_t record)>& visit);

  // Records whose numbers run on by exactly 1 (down by 1 backwards) from
  // the entry held, on its page, at most maximum; 0 without an entry.
  static std::int32_t CountConsecutiveRecords(const TCursorPosition& position, std::int32_t maximum, bool forwards);

  // The subtree under page pageNumber is sound: every page has keys in
  // order, its first key equals firstKey (when given), branch entries hold
  // their child's first key and its count of keys, leaves lie all at one
  // depth, and keyCount (when 0 or more, and counts are kept) is the number
  // of keys below. False when it is not, or a page cannot be read now. A
  // page met twice, or more than 64 levels, raises 8965.
  bool VerifyIndexPage(std::int32_t pageNumber, const std::uint8_t* firstKey, std::int64_t keyCount,
                       const TIndexVerifyOptions& options);
  // The whole index is sound: the root is a root page, VerifyIndexPage
  // holds for it, and every level's sibling links chain its pages in key
  // order from none to none. An empty index is sound.
  bool VerifyIndex(const TIndexVerifyOptions& options);

 private:
  struct TDescent {
    TPinnedIndexPage Leaf;
    std::uint32_t Entry = 0;
    std::int64_t Position = 1;
    bool Found = false;
    bool Empty = false;
    bool Restart = false;
    bool FirstKeysMatch = true;
  };
  // Where an in-page search ends when the key is absent: on the last entry
  // below it (entry 1 when none is), or, on a leaf, on the first entry
  // above it (the last entry when none is). An equal entry ends either.
  enum class TPageSearch { AtOrBelow, AtOrAfter };
  struct TVerifyState;

  // From the root to a leaf, choosing on every page the entry the search
  // ends on for key over length.
  TDescent Descend(TPageSearch search, const std::uint8_t* key, std::uint32_t length, bool checkFirstKeys = false);
  // Along the first (last) entry of every page.
  TDescent DescendToEdge(bool last);
  // Along the entry whose subtree holds the n-th key.
  TDescent DescendToPosition(std::int64_t n);
  template <typename TChoose>
  TDescent DescendBy(TChoose&& choose, bool checkFirstKeys);

  std::uint32_t SearchPage(const TIndexPageData& page, TPageSearch search, const std::uint8_t* key,
                           std::uint32_t length, bool& found) const;
  // The next (prior) sibling of page, whose number is self, checked to link
  // back and to keep key order; false when the store asks for a restart,
  // an unpinned handle when there is none.
  bool PinSibling(std::int32_t self, const TIndexPageData& page, bool next, TPinnedIndexPage& sibling);
  // The walk of VisitKeyRange from entry of page (page number, held by
  // pinned when it is a cached one).
  bool VisitLeavesFrom(TPinnedIndexPage pinned, const TIndexPageData* page, std::int32_t number, std::uint32_t entry,
                       const std::uint8_t* highKey, const TKeyTest& accept,
                       const std::function<void(std::int32_t record)>& visit);
  void CheckChildPage(const TIndexPageData& page) const;
  std::int32_t CheckedPosition(std::int64_t position) const;
  void Commit(TCursorPosition& position, const TDescent& descent, bool atBOF, bool atEOF) const;
  bool VerifyPage(std::int32_t pageNumber, const std::uint8_t* firstKey, std::int64_t keyCount, int depth,
                  TVerifyState& state);

  TIndexPageStore& FStore;
  const TIndexKeyComparer& FKeys;
};

}  // namespace tarn

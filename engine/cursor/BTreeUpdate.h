// Changing one index's B-tree: inserting and deleting keys, splitting pages
// that overflow, freeing pages left empty, merging or sharing out branch
// pages left under half full, and growing or shrinking the tree at the
// root.
//
// What holds after every operation (and what TBTreeSearch::VerifyIndex
// checks): every branch entry holds its child's first key and, unless the
// index keeps no counts, the exact number of keys below it; every level's
// pages are chained by their sibling links in key order; all leaves lie at
// one depth; no page of the tree is without keys: a page left without keys
// is unlinked and freed, and its entry leaves its parent. A root branch
// keeps at least two entries (with one left its child becomes the root);
// an index without keys has root 0.
//
// Runs under the table write lock or on a table opened exclusively: a page
// store that asks for a restart here means the index is damaged (8965), as
// do a descent deeper than 64 levels, a page met twice on one descent, and
// pages whose links, types or counts do not fit together.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cursor/IndexKey.h"
#include "engine/cursor/IndexPageStore.h"

namespace tarn {

class TBTreeUpdate {
 public:
  // REQUIRES: store and keys describe the same index and outlive this.
  TBTreeUpdate(TIndexPageStore& store, const TIndexKeyComparer& keys);

  // Where an insert of a key goes, found ahead of the insert: a unique
  // index's check for the key walks the way the insert then takes, and the
  // insert need not walk it again. The pages on the way stay pinned while
  // the place is held; nothing may change the index between the two.
  class TInsertPlace;

  // Adds key with recordNumber, beside any equal keys (the caller refuses
  // duplicates of a unique index beforehand). The pages a split may need are
  // taken first: when that fails, the index is unchanged.
  void InsertKey(const std::uint8_t* key, std::int32_t recordNumber);
  // Finds the place of key into place; true when an entry equal to key
  // over the key length is there already.
  bool FindInsertPlace(const std::uint8_t* key, TInsertPlace& place);
  // InsertKey at the place FindInsertPlace found for key in this index;
  // the place is given up.
  void InsertKeyAt(const std::uint8_t* key, std::int32_t recordNumber, TInsertPlace& place);
  // Removes an entry equal to key over the key length; 8965, with the index
  // unchanged, when there is none.
  void DeleteKey(const std::uint8_t* key);
  // Removes oldKey and adds newKey with recordNumber. When oldKey is
  // missing (8965) or the pages the insert needs cannot be had, the index
  // is unchanged.
  void ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber);

 private:
  // One page of a descent and the entry taken on it: on a branch the entry
  // followed down; on a leaf the entry to delete, or the entry to insert
  // after (0: in front).
  struct TLevel {
    TPinnedIndexPage Page;
    std::uint32_t Position = 0;
  };
  using TPath = std::vector<TLevel>;  // [0] is the root
  class TPageReserve;

 public:
  class TInsertPlace {
   public:
    // Unpins the pages on the way.
    void Clear() { FPath.clear(); }

   private:
    friend class TBTreeUpdate;
    TPath FPath;  // empty for an index without keys
  };

 private:
  enum class TSearch { ForInsert, ForDelete };
  void Descend(const std::uint8_t* key, TSearch search, TPath& path);
  // Descends for a delete of key; true when the leaf reached holds it.
  bool Contains(const std::uint8_t* key, TPath& path);
  std::uint32_t SearchPage(const TIndexPageData& page, const std::uint8_t* key, TSearch search) const;
  // Pages of the path that may overflow on an insert, from the leaf up;
  // one more when all of them may (the root splits too).
  std::size_t PagesForInsert(const TPath& path) const;
  bool MayOverflow(const TIndexPageData& page) const;

  // Inserts key along path (empty for an empty index), taking the pages
  // it needs from reserve.
  void Insert(const std::uint8_t* key, std::int32_t recordNumber, TPath& path, TPageReserve& reserve);
  void InsertEntryOnPath(TPath& path, std::size_t depth, const std::uint8_t* key, std::int32_t count,
                         std::int32_t reference, TPageReserve& reserve);
  void SplitPage(TPinnedIndexPage& left, TPinnedIndexPage& right);
  // The first key of path[depth]'s page changed: so does its parent entry,
  // and up while the entry is the first of its page.
  void UpdateParentKeys(TPath& path, std::size_t depth);

  void DeleteEntryOnPath(TPath& path, std::size_t depth);
  void RemoveEmptyPage(TPath& path, std::size_t depth);
  void CollapseRoot(TPinnedIndexPage root);
  void Rebalance(TPath& path, std::size_t depth);
  void MergeIntoPrior(TPinnedIndexPage& page, TPinnedIndexPage& prior);
  void MergeIntoNext(TPinnedIndexPage& page, TPinnedIndexPage& next);
  void RedistributeWithPrior(TIndexPageData& page, TIndexPageData& prior);
  void RedistributeWithNext(TIndexPageData& page, TIndexPageData& next);

  // Pins a page the operation must have: a restart means damage here.
  void PinPage(std::int32_t number, TPinnedIndexPage& page);
  // The sibling of page at the other end of its prior (next) link, which
  // must link back to it; an unpinned handle when the link is 0.
  void PinSibling(const TPinnedIndexPage& page, bool next, TPinnedIndexPage& sibling);
  // Takes page out of its level's chain of sibling links.
  void Unlink(TPinnedIndexPage& page);

  TIndexPageStore& FStore;
  const TIndexKeyComparer& FKeys;
};

}  // namespace tarn

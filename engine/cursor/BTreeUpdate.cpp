#include "engine/cursor/BTreeUpdate.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarn {

namespace {

constexpr std::size_t kUsualDepth = 8;

bool IsRootPage(const TIndexPageData& page) {
  return page.GetPageType() == pt::RootBranch || page.GetPageType() == pt::RootLeaf;
}

bool IsInnerPage(const TIndexPageData& page) {
  return page.GetPageType() == pt::Branch || page.GetPageType() == pt::Leaf;
}

// Copies entry i of from (key, reference and count) into to after position
// at (0: in front), keeping to's compression counts and data size right.
void CopyEntry(const TIndexPageData& from, std::uint32_t i, TIndexPageData& to, std::uint32_t at) {
  std::uint32_t position = at;
  to.InsertEntry(from.GetEntryKey(i), position);
  to.SetEntryReference(position, from.GetEntryReference(i));
  to.SetEntryKeyCount(position, from.GetEntryKeyCount(i));
  to.UpdateEntryCompression(position, true);
}

void RemoveEntry(TIndexPageData& page, std::uint32_t i) {
  page.UpdateEntryCompression(i, false);
  page.DeleteEntry(i);
}

}  // namespace

// The pages an insert may split into, taken before anything changes so that
// a full table or a damaged free chain leaves the index as it was. What the
// insert does not use is given back in the reverse order it came, so that
// pages appended last leave the file again one after the other.
class TBTreeUpdate::TPageReserve {
 public:
  explicit TPageReserve(TIndexPageStore& store) : FStore(store) {}
  ~TPageReserve() {
    try {
      GiveBack();
    } catch (...) {
      // Already on an error's way out: that error is the one to report.
    }
  }
  TPageReserve(const TPageReserve&) = delete;
  TPageReserve& operator=(const TPageReserve&) = delete;

  void Take(std::size_t count) {
    FPages.reserve(count);
    while (FPages.size() < count) {
      TPinnedIndexPage page;
      FStore.NewPage(page);
      FPages.push_back(std::move(page));
    }
  }
  TPinnedIndexPage Next() {
    if (FUsed >= FPages.size()) FStore.RaiseCorrupt();
    return std::move(FPages[FUsed++]);
  }
  void GiveBack() {
    while (FPages.size() > FUsed) {
      TPinnedIndexPage page = std::move(FPages.back());
      FPages.pop_back();
      FStore.ReturnNewPage(page);
    }
  }

 private:
  TIndexPageStore& FStore;
  std::vector<TPinnedIndexPage> FPages;
  std::size_t FUsed = 0;
};

TBTreeUpdate::TBTreeUpdate(TIndexPageStore& store, const TIndexKeyComparer& keys) : FStore(store), FKeys(keys) {}

// ---- Pages ---------------------------------------------------------------------------

void TBTreeUpdate::PinPage(std::int32_t number, TPinnedIndexPage& page) {
  if (!FStore.PinPage(number, page)) FStore.RaiseCorrupt();
}

void TBTreeUpdate::PinSibling(const TPinnedIndexPage& page, bool next, TPinnedIndexPage& sibling) {
  sibling.Release();
  const std::int32_t number = next ? page->GetNextPage() : page->GetPriorPage();
  if (number == 0) return;
  if (number == page.Number()) FStore.RaiseCorrupt();
  PinPage(number, sibling);
  const std::int32_t back = next ? sibling->GetPriorPage() : sibling->GetNextPage();
  if (back != page.Number() || !IsInnerPage(*sibling) || sibling->IsLeaf() != page->IsLeaf()) FStore.RaiseCorrupt();
}

void TBTreeUpdate::Unlink(TPinnedIndexPage& page) {
  TPinnedIndexPage prior;
  TPinnedIndexPage next;
  PinSibling(page, false, prior);
  PinSibling(page, true, next);
  if (prior.IsPinned()) prior->SetNextPage(page->GetNextPage());
  if (next.IsPinned()) next->SetPriorPage(page->GetPriorPage());
  page->SetPriorPage(0);
  page->SetNextPage(0);
}

namespace {

std::int32_t Total(const TIndexPageStore& store, const TIndexPageData& page) {
  const std::int64_t total = page.GetTotalKeyCount();
  if (total < 0 || total > std::numeric_limits<std::int32_t>::max()) store.RaiseCorrupt();
  return static_cast<std::int32_t>(total);
}

}  // namespace

// ---- Descent -------------------------------------------------------------------------

std::uint32_t TBTreeUpdate::SearchPage(const TIndexPageData& page, const std::uint8_t* key, TSearch search) const {
  std::uint32_t low = 1;
  std::uint32_t high = page.GetKeyCount();
  // Keys that come in order (a result table filled in its sort order, a
  // counter) all go past the last entry of the pages on the tree's right
  // edge: one comparison finds the place the search below would.
  if (high > 0 && page.GetNextPage() == 0 && FKeys.Compare(page.GetEntryKey(high), key) < 0) return high;
  while (low <= high) {
    const std::uint32_t mid = (low + high) / 2;
    const int order = FKeys.Compare(page.GetEntryKey(mid), key);
    if (order < 0) {
      low = mid + 1;
    } else if (order > 0) {
      high = mid - 1;
    } else {
      return mid;
    }
  }
  // high: the last entry below the key, 0 when every entry is above it.
  return search == TSearch::ForInsert ? high : std::max<std::uint32_t>(high, 1);
}

void TBTreeUpdate::Descend(const std::uint8_t* key, TSearch search, TPath& path) {
  path.clear();
  // Deeper trees than this are rare: the path then grows once or twice.
  path.reserve(kUsualDepth);
  const std::int32_t root = FStore.GetRootPage();
  if (root == 0) FStore.RaiseCorrupt();
  const bool counted = !FStore.GetKeyParams().NoKeyCounts;
  TLevel level;
  PinPage(root, level.Page);
  if (!IsRootPage(*level.Page) || level.Page->GetKeyCount() == 0) FStore.RaiseCorrupt();
  for (;;) {
    const TIndexPageData& page = *level.Page;
    const std::uint32_t position = SearchPage(page, key, search);
    if (page.IsLeaf()) {
      level.Position = position;
      path.push_back(std::move(level));
      return;
    }
    // A key below every entry goes down the first one.
    const std::uint32_t entry = std::max<std::uint32_t>(position, 1);
    // The count on the way is raised (lowered) by one afterwards: it must
    // stay a count.
    const std::int32_t below = page.GetEntryKeyCount(entry);
    if (counted && (search == TSearch::ForInsert ? below < 0 || below == std::numeric_limits<std::int32_t>::max()
                                                 : below < 1)) {
      FStore.RaiseCorrupt();
    }
    const std::int32_t child = page.GetEntryReference(entry);
    level.Position = entry;
    path.push_back(std::move(level));
    if (path.size() >= static_cast<std::size_t>(MaxBTreeDepth)) FStore.RaiseCorrupt();
    for (const TLevel& passed : path) {
      if (passed.Page.Number() == child) FStore.RaiseCorrupt();
    }
    level = TLevel{};
    PinPage(child, level.Page);
    if (!IsInnerPage(*level.Page) || level.Page->GetKeyCount() == 0) FStore.RaiseCorrupt();
  }
}

// ---- Insert ----------------------------------------------------------------------------

bool TBTreeUpdate::MayOverflow(const TIndexPageData& page) const {
  if (page.IsCompressedLeaf()) {
    // An entry takes at most the key, its reference and two count bytes;
    // the entry after it only gets shorter.
    const std::int64_t largest = static_cast<std::int64_t>(page.GetParams().KeyLength) + 6;
    return page.GetDataSize() + largest > static_cast<std::int64_t>(page.GetUsableSize());
  }
  return page.GetKeyCount() + 1u > page.GetMaxKeyCount();
}

std::size_t TBTreeUpdate::PagesForInsert(const TPath& path) const {
  std::size_t pages = 0;
  for (std::size_t depth = path.size(); depth-- > 0;) {
    if (!MayOverflow(*path[depth].Page)) return pages;
    ++pages;
  }
  return pages + 1;
}

void TBTreeUpdate::InsertKey(const std::uint8_t* key, std::int32_t recordNumber) {
  TInsertPlace place;
  FindInsertPlace(key, place);
  InsertKeyAt(key, recordNumber, place);
}

bool TBTreeUpdate::FindInsertPlace(const std::uint8_t* key, TInsertPlace& place) {
  place.Clear();
  if (FStore.GetRootPage() == 0) return false;
  Descend(key, TSearch::ForInsert, place.FPath);
  // The search ends on an equal entry wherever the leaf holds one, else on
  // the last entry below the key.
  const TLevel& leaf = place.FPath.back();
  return leaf.Position >= 1 && FKeys.Compare(leaf.Page->GetEntryKey(leaf.Position), key) == 0;
}

void TBTreeUpdate::InsertKeyAt(const std::uint8_t* key, std::int32_t recordNumber, TInsertPlace& place) {
  TPath path = std::move(place.FPath);
  place.Clear();
  TPageReserve reserve(FStore);
  reserve.Take(path.empty() ? 1 : PagesForInsert(path));
  Insert(key, recordNumber, path, reserve);
  reserve.GiveBack();
}

void TBTreeUpdate::Insert(const std::uint8_t* key, std::int32_t recordNumber, TPath& path, TPageReserve& reserve) {
  if (path.empty()) {
    TPinnedIndexPage page = reserve.Next();
    page->SetPageType(pt::RootLeaf);
    std::uint32_t position = 0;
    page->InsertEntry(key, position);
    page->SetEntryReference(position, recordNumber);
    page->UpdateEntryCompression(position, true);
    FStore.SetRootPage(page.Number());
    return;
  }
  for (std::size_t depth = 0; depth + 1 < path.size(); ++depth) {
    path[depth].Page->IncEntryKeyCount(path[depth].Position);
  }
  InsertEntryOnPath(path, path.size() - 1, key, 0, recordNumber, reserve);
}

void TBTreeUpdate::InsertEntryOnPath(TPath& path, std::size_t depth, const std::uint8_t* key, std::int32_t count,
                                     std::int32_t reference, TPageReserve& reserve) {
  TLevel& level = path[depth];
  TIndexPageData& page = *level.Page;
  std::uint32_t position = level.Position;
  page.InsertEntry(key, position);
  page.SetEntryReference(position, reference);
  page.SetEntryKeyCount(position, count);
  page.UpdateEntryCompression(position, true);
  level.Position = position;
  if (position == 1) UpdateParentKeys(path, depth);
  if (!page.IsOverfull()) return;

  const bool wasRoot = IsRootPage(page);
  TPinnedIndexPage right = reserve.Next();
  SplitPage(level.Page, right);
  if (wasRoot) {
    // The tree grows by one level: a new root over the two halves.
    TPinnedIndexPage root = reserve.Next();
    root->SetPageType(pt::RootBranch);
    CopyEntry(page, 1, *root, 0);
    root->SetEntryReference(1, level.Page.Number());
    root->SetEntryKeyCount(1, Total(FStore, page));
    CopyEntry(*right, 1, *root, 1);
    root->SetEntryReference(2, right.Number());
    root->SetEntryKeyCount(2, Total(FStore, *right));
    FStore.SetRootPage(root.Number());
    return;
  }
  TLevel& parent = path[depth - 1];
  parent.Page->SetEntryKeyCount(parent.Position, Total(FStore, page));
  InsertEntryOnPath(path, depth - 1, right->GetEntryKey(1), Total(FStore, *right), right.Number(), reserve);
}

void TBTreeUpdate::SplitPage(TPinnedIndexPage& left, TPinnedIndexPage& right) {
  TIndexPageData& l = *left;
  TIndexPageData& r = *right;
  const std::uint32_t n = l.GetKeyCount();
  if (n < 2) FStore.RaiseCorrupt();
  TPinnedIndexPage after;
  PinSibling(left, true, after);

  const std::uint8_t type = l.IsBranch() ? pt::Branch : pt::Leaf;
  l.SetPageType(type);
  r.SetPageType(type);
  // The left page keeps the larger half.
  const std::uint32_t keep = n - n / 2;
  for (std::uint32_t i = keep + 1; i <= n; ++i) CopyEntry(l, i, r, r.GetKeyCount());
  for (std::uint32_t i = n; i > keep; --i) RemoveEntry(l, i);

  if (after.IsPinned()) after->SetPriorPage(right.Number());
  r.SetNextPage(l.GetNextPage());
  r.SetPriorPage(left.Number());
  l.SetNextPage(right.Number());

  // Compressed leaves fill by bytes, not by entries.
  if (l.IsCompressedLeaf()) {
    while (l.IsOverfull() && l.GetKeyCount() > 1) {
      CopyEntry(l, l.GetKeyCount(), r, 0);
      RemoveEntry(l, l.GetKeyCount());
    }
    while (r.IsOverfull() && r.GetKeyCount() > 1) {
      CopyEntry(r, 1, l, l.GetKeyCount());
      RemoveEntry(r, 1);
    }
  }
  if (l.IsOverfull() || r.IsOverfull()) FStore.RaiseCorrupt();
}

void TBTreeUpdate::UpdateParentKeys(TPath& path, std::size_t depth) {
  for (; depth > 0 && path[depth].Position == 1; --depth) {
    TLevel& parent = path[depth - 1];
    parent.Page->SetEntryKey(path[depth].Page->GetEntryKey(1), parent.Position);
  }
}

// ---- Delete ----------------------------------------------------------------------------

bool TBTreeUpdate::Contains(const std::uint8_t* key, TPath& path) {
  if (FStore.GetRootPage() == 0) return false;
  Descend(key, TSearch::ForDelete, path);
  const TLevel& leaf = path.back();
  return FKeys.Compare(leaf.Page->GetEntryKey(leaf.Position), key) == 0;
}

void TBTreeUpdate::DeleteKey(const std::uint8_t* key) {
  TPath path;
  if (!Contains(key, path)) FStore.RaiseCorrupt();
  for (std::size_t depth = 0; depth + 1 < path.size(); ++depth) {
    path[depth].Page->DecEntryKeyCount(path[depth].Position);
  }
  DeleteEntryOnPath(path, path.size() - 1);
}

void TBTreeUpdate::ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber) {
  {
    TPath path;
    if (!Contains(oldKey, path)) FStore.RaiseCorrupt();
    if (FKeys.Compare(oldKey, newKey) == 0) {
      // The entry keeps its place; only its record may change.
      path.back().Page->SetEntryReference(path.back().Position, recordNumber);
      return;
    }
  }
  // The insert first: it fails, if at all, before it changes anything,
  // and the delete after it needs no pages.
  InsertKey(newKey, recordNumber);
  DeleteKey(oldKey);
}

void TBTreeUpdate::DeleteEntryOnPath(TPath& path, std::size_t depth) {
  TLevel& level = path[depth];
  TIndexPageData& page = *level.Page;
  const std::uint32_t removed = level.Position;
  if (removed < 1 || removed > page.GetKeyCount()) FStore.RaiseCorrupt();
  RemoveEntry(page, removed);
  if (page.GetKeyCount() == 0) {
    RemoveEmptyPage(path, depth);
    return;
  }
  if (removed == 1) {
    level.Position = 1;
    UpdateParentKeys(path, depth);
  }
  if (page.IsLeaf()) return;
  if (depth == 0) {
    if (page.GetKeyCount() == 1) CollapseRoot(std::move(level.Page));
    return;
  }
  if (page.GetKeyCount() < page.GetMaxKeyCount() / 2) Rebalance(path, depth);
}

void TBTreeUpdate::RemoveEmptyPage(TPath& path, std::size_t depth) {
  TPinnedIndexPage& page = path[depth].Page;
  if (depth == 0) {
    // The last key is gone: the index is empty.
    FStore.SetRootPage(0);
    page->SetPriorPage(0);
    page->SetNextPage(0);
    FStore.FreePage(page);
    return;
  }
  Unlink(page);
  FStore.FreePage(page);
  DeleteEntryOnPath(path, depth - 1);
}

void TBTreeUpdate::CollapseRoot(TPinnedIndexPage root) {
  // A root branch with one entry is a level too many: its child takes over,
  // as often as the new root has but one entry itself.
  while (root->IsBranch() && root->GetKeyCount() == 1) {
    const std::int32_t number = root->GetEntryReference(1);
    if (number == root.Number()) FStore.RaiseCorrupt();
    TPinnedIndexPage child;
    PinPage(number, child);
    if (!IsInnerPage(*child) || child->GetKeyCount() == 0 || child->GetPriorPage() != 0 ||
        child->GetNextPage() != 0) {
      FStore.RaiseCorrupt();
    }
    child->SetPageType(child->IsLeaf() ? pt::RootLeaf : pt::RootBranch);
    FStore.SetRootPage(child.Number());
    root->SetPriorPage(0);
    root->SetNextPage(0);
    FStore.FreePage(root);
    root = std::move(child);
  }
}

void TBTreeUpdate::Rebalance(TPath& path, std::size_t depth) {
  TPinnedIndexPage& page = path[depth].Page;
  TLevel& parentLevel = path[depth - 1];
  TIndexPageData& parent = *parentLevel.Page;
  const std::uint32_t at = parentLevel.Position;
  // An only child has no partner under its own parent, and a page under
  // another parent is no partner: it stays as it is.
  if (parent.GetKeyCount() < 2) return;
  if (parent.GetEntryReference(at) != page.Number()) FStore.RaiseCorrupt();
  const std::uint32_t max = page->GetMaxKeyCount();

  if (at > 1) {
    TPinnedIndexPage prior;
    PinSibling(page, false, prior);
    if (!prior.IsPinned() || prior.Number() != parent.GetEntryReference(at - 1)) FStore.RaiseCorrupt();
    if (prior->GetKeyCount() + page->GetKeyCount() < max) {
      MergeIntoPrior(page, prior);
      parent.SetEntryKeyCount(at - 1, Total(FStore, *prior));
      FStore.FreePage(page);
      DeleteEntryOnPath(path, depth - 1);
    } else {
      RedistributeWithPrior(*page, *prior);
      parent.SetEntryKey(page->GetEntryKey(1), at);
      parent.SetEntryKeyCount(at, Total(FStore, *page));
      parent.SetEntryKeyCount(at - 1, Total(FStore, *prior));
    }
    return;
  }
  TPinnedIndexPage next;
  PinSibling(page, true, next);
  if (!next.IsPinned() || next.Number() != parent.GetEntryReference(2)) FStore.RaiseCorrupt();
  if (next->GetKeyCount() + page->GetKeyCount() < max) {
    MergeIntoNext(page, next);
    parent.SetEntryKey(next->GetEntryKey(1), 2);
    parent.SetEntryKeyCount(2, Total(FStore, *next));
    FStore.FreePage(page);
    DeleteEntryOnPath(path, depth - 1);
  } else {
    RedistributeWithNext(*page, *next);
    parent.SetEntryKeyCount(1, Total(FStore, *page));
    parent.SetEntryKey(next->GetEntryKey(1), 2);
    parent.SetEntryKeyCount(2, Total(FStore, *next));
  }
}

void TBTreeUpdate::MergeIntoPrior(TPinnedIndexPage& page, TPinnedIndexPage& prior) {
  TPinnedIndexPage after;
  PinSibling(page, true, after);
  for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) CopyEntry(*page, i, *prior, prior->GetKeyCount());
  page->SetKeyCount(0);
  prior->SetNextPage(page->GetNextPage());
  if (after.IsPinned()) after->SetPriorPage(prior.Number());
  page->SetPriorPage(0);
  page->SetNextPage(0);
}

void TBTreeUpdate::MergeIntoNext(TPinnedIndexPage& page, TPinnedIndexPage& next) {
  TPinnedIndexPage before;
  PinSibling(page, false, before);
  for (std::uint32_t i = page->GetKeyCount(); i >= 1; --i) CopyEntry(*page, i, *next, 0);
  page->SetKeyCount(0);
  next->SetPriorPage(page->GetPriorPage());
  if (before.IsPinned()) before->SetNextPage(next.Number());
  page->SetPriorPage(0);
  page->SetNextPage(0);
}

void TBTreeUpdate::RedistributeWithPrior(TIndexPageData& page, TIndexPageData& prior) {
  // The prior page takes the larger half of both pages' entries.
  const std::uint32_t total = prior.GetKeyCount() + page.GetKeyCount();
  const std::uint32_t target = total - total / 2;
  while (prior.GetKeyCount() > target) {
    CopyEntry(prior, prior.GetKeyCount(), page, 0);
    RemoveEntry(prior, prior.GetKeyCount());
  }
  while (prior.GetKeyCount() < target) {
    CopyEntry(page, 1, prior, prior.GetKeyCount());
    RemoveEntry(page, 1);
  }
}

void TBTreeUpdate::RedistributeWithNext(TIndexPageData& page, TIndexPageData& next) {
  // The page takes the smaller half, the next page the larger.
  const std::uint32_t total = page.GetKeyCount() + next.GetKeyCount();
  const std::uint32_t target = total / 2;
  while (page.GetKeyCount() < target) {
    CopyEntry(next, 1, page, page.GetKeyCount());
    RemoveEntry(next, 1);
  }
  while (page.GetKeyCount() > target) {
    CopyEntry(page, page.GetKeyCount(), next, 0);
    RemoveEntry(page, page.GetKeyCount());
  }
}

}  // namespace tarn

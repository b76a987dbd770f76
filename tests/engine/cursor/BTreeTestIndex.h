// One index in memory with its search and update, keys made from an
// integer value and a RecordID, and the checks a test runs on its pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "tests/engine/cursor/MemoryPageStore.h"

namespace tarn::testing {

using TEntry = std::pair<std::int32_t, std::int32_t>;  // value, RecordID

class TTestIndex {
 public:
  // One key field of keyLength - 1 (- 4 for the RecordID suffix) bytes
  // holding the value in its first 4 bytes.
  explicit TTestIndex(std::uint16_t keyLength, std::uint8_t compression = 0, bool unique = false,
                      std::uint32_t pageSize = 1024)
      : Store(pageSize, TPageKeyParams{keyLength, unique, false, compression}),
        Keys({{static_cast<std::uint32_t>(keyLength - 1 - (unique ? 0 : 4)), false, false}}, keyLength, unique, 0),
        Search(Store, Keys),
        Update(Store, Keys) {}

  // The key of value for record recordID: the value as an integer key, then
  // a run of value % 97 'Z' bytes where the field has room (so compressed
  // keys differ in length), zeros, and the RecordID unless unique.
  std::vector<std::uint8_t> Key(std::int32_t value, std::int32_t recordID = 0) const {
    const std::uint32_t length = Keys.GetKeyLength();
    const std::uint32_t field = Keys.GetFieldsLength() - 1;
    std::vector<std::uint8_t> key(length, 0);
    key[0] = 1;
    EncodeIntegerKey(value, key.data() + 1);
    if (field > 4) {
      const std::uint32_t run = std::min<std::uint32_t>(static_cast<std::uint32_t>(value) % 97u, field - 4);
      std::memset(key.data() + 5, 'Z', run);
    }
    if (!Keys.IsUnique()) EncodeIntegerKey(recordID, key.data() + length - 4);
    return key;
  }
  // The field bytes of value, the rest padded with zeros (the lowest).
  std::vector<std::uint8_t> LowKey(std::int32_t value) const {
    std::vector<std::uint8_t> key = Key(value, 0);
    std::memset(key.data() + Keys.GetFieldsLength(), 0, Keys.GetKeyLength() - Keys.GetFieldsLength());
    return key;
  }
  std::vector<std::uint8_t> HighKey(std::int32_t value) const {
    std::vector<std::uint8_t> key = Key(value, 0);
    std::memset(key.data() + Keys.GetFieldsLength(), 0xFF, Keys.GetKeyLength() - Keys.GetFieldsLength());
    return key;
  }
  static std::int32_t ValueOf(const std::uint8_t* key) {
    const std::uint32_t raw = (static_cast<std::uint32_t>(key[1]) << 24 | static_cast<std::uint32_t>(key[2]) << 16 |
                               static_cast<std::uint32_t>(key[3]) << 8 | key[4]) ^
                              0x80000000u;
    return static_cast<std::int32_t>(raw);
  }

  void Insert(std::int32_t value, std::int32_t recordID) { Update.InsertKey(Key(value, recordID).data(), recordID); }
  void Delete(std::int32_t value, std::int32_t recordID) { Update.DeleteKey(Key(value, recordID).data()); }

  // Every entry from the first to the last, as (value, record number).
  std::vector<TEntry> Walk() {
    std::vector<TEntry> entries;
    TCursorPosition position;
    if (!Search.MoveToFirst(position).Found) return entries;
    do {
      entries.emplace_back(ValueOf(position.GetCurrentKey()), position.GetCurrentRecordNumber());
      if (static_cast<std::int32_t>(entries.size()) != position.GetPosition()) {
        ADD_FAILURE() << "entry " << entries.size() << " stands at position " << position.GetPosition();
        break;
      }
    } while (Search.StepNext(position).Moved);
    return entries;
  }

  // The pages reachable from the root.
  std::set<std::int32_t> TreePages() {
    std::set<std::int32_t> pages;
    std::vector<std::int32_t> pending;
    if (Store.Root != 0) pending.push_back(Store.Root);
    while (!pending.empty()) {
      const std::int32_t number = pending.back();
      pending.pop_back();
      if (!pages.insert(number).second) continue;
      auto page = Store.ReadPage(number);
      if (page == nullptr || page->IsLeaf()) continue;
      for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) pending.push_back(page->GetEntryReference(i));
    }
    return pages;
  }

  // Writes a tree of the given shape into an empty store: leaves holds the
  // values of each leaf (value v names record v); groups[k] the number of
  // children of each page on the k-th level above the leaves, the last
  // level being the root's. Counts, first keys and links as they belong.
  // Returns the page numbers level by level, leaves first.
  std::vector<std::vector<std::int32_t>> Build(const std::vector<std::vector<std::int32_t>>& leaves,
                                               const std::vector<std::vector<int>>& groups) {
    struct TMade {
      std::int32_t Number;
      std::vector<std::uint8_t> FirstKey;
      std::int32_t Total;
    };
    std::vector<std::vector<std::int32_t>> numbers;
    std::vector<TMade> level;
    auto make = [&](std::uint8_t type, const auto& fill) {
      TPinnedIndexPage page;
      Store.NewPage(page);
      page->SetPageType(type);
      fill(*page);
      const std::int32_t number = page.Number();
      level.push_back({number, std::vector<std::uint8_t>(page->GetEntryKey(1), page->GetEntryKey(1) + Keys.GetKeyLength()),
                       static_cast<std::int32_t>(page->GetTotalKeyCount())});
    };
    auto append = [](TIndexPageData& page, const std::uint8_t* key, std::int32_t reference, std::int32_t count) {
      std::uint32_t position = page.GetKeyCount();
      page.InsertEntry(key, position);
      page.SetEntryReference(position, reference);
      page.SetEntryKeyCount(position, count);
      page.UpdateEntryCompression(position, true);
    };
    const bool rootLeaf = groups.empty();
    for (const auto& values : leaves) {
      make(rootLeaf ? pt::RootLeaf : pt::Leaf, [&](TIndexPageData& page) {
        for (std::int32_t v : values) append(page, Key(v, v).data(), v, 0);
      });
    }
    for (std::size_t k = 0; k <= groups.size(); ++k) {
      numbers.emplace_back();
      for (std::size_t i = 0; i < level.size(); ++i) {
        numbers.back().push_back(level[i].Number);
        TPinnedIndexPage page;
        Store.PinPage(level[i].Number, page);
        page->SetPriorPage(i == 0 ? 0 : level[i - 1].Number);
        page->SetNextPage(i + 1 == level.size() ? 0 : level[i + 1].Number);
      }
      if (k == groups.size()) break;
      std::vector<TMade> children;
      children.swap(level);
      std::size_t next = 0;
      for (int count : groups[k]) {
        make(k + 1 == groups.size() ? pt::RootBranch : pt::Branch, [&](TIndexPageData& page) {
          for (int c = 0; c < count; ++c, ++next) {
            append(page, children.at(next).FirstKey.data(), children[next].Number, children[next].Total);
          }
        });
      }
    }
    Store.Root = level.at(0).Number;
    return numbers;
  }

  // The tree verifies holding keyCount keys, nothing stays pinned, the
  // pages outside the tree are exactly the free chain, and a root branch
  // has more than one entry.
  ::testing::AssertionResult Sound(std::int64_t keyCount) {
    if (Store.PinnedCount() != 0) return ::testing::AssertionFailure() << Store.PinnedCount() << " pages left pinned";
    if (Store.Root != 0) {
      auto root = Store.ReadPage(Store.Root);
      if (root != nullptr && root->IsBranch() && root->GetKeyCount() == 1) {
        return ::testing::AssertionFailure() << "the root branch has one entry";
      }
    }
    if (Store.SaveFailures != 0) return ::testing::AssertionFailure() << "a page no longer fits its image";
    if (!Search.VerifyIndex({.KeyCount = keyCount})) return ::testing::AssertionFailure() << "the tree does not verify";
    const std::set<std::int32_t> tree = TreePages();
    const std::vector<std::int32_t> chain = Store.FreeChain();
    std::set<std::int32_t> all(tree);
    for (std::int32_t n : chain) {
      if (!all.insert(n).second) return ::testing::AssertionFailure() << "page " << n << " is in use and free";
    }
    if (static_cast<std::int32_t>(all.size()) != Store.PageCount()) {
      return ::testing::AssertionFailure() << Store.PageCount() - static_cast<std::int32_t>(all.size())
                                           << " pages are neither in the tree nor free";
    }
    return ::testing::AssertionSuccess();
  }

  // The levels of the tree (0 when empty).
  int Depth() {
    int depth = 0;
    for (std::int32_t n = Store.Root; n != 0; ++depth) {
      auto page = Store.ReadPage(n);
      n = page->IsLeaf() ? 0 : page->GetEntryReference(1);
    }
    return depth;
  }

  TMemoryPageStore Store;
  TIndexKeyComparer Keys;
  TBTreeSearch Search;
  TBTreeUpdate Update;
};

}  // namespace tarn::testing

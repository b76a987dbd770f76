#include "engine/cursor/IndexFilePageStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BTreeUpdate.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTypes.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableFilesSupport.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::TTestTable;

// An index file with the built-in RecordID primary index (unique 5-byte
// keys) and one secondary index on the Integer field Code (9-byte keys
// with the RecordID suffix), over 1,024-byte pages.
class IndexFilePageStoreTest : public ::testing::Test {
 protected:
  IndexFilePageStoreTest() {
    Code.FieldNumber = 1;
    Code.DataType = dt::Integer;
    SetFieldPhysicalSize(Code);
    ByCode.Name = "ByCode";
    ByCode.KeyFieldCount = 1;
    ByCode.KeyFields[0] = 1;
    ByCode.KeyLength = 9;
  }

  void Create() {
    File.FileName = Dir.File("customer.idx");
    File.SetPageSize(1024);
    File.CreateNew();
    File.SetIndexDef(0, MakeRecordIDPrimaryIndex());
    File.SetIndexDef(1, ByCode);
    File.SetSecondaryIndexCount(1);
  }
  void FlushAndReopen() {
    File.WriteDirtyBuffers(false);
    File.WriteHeader(true);
    File.WriteIndexDefs(true);
    File.Close();
    File.Open();
  }

  TIndexKeyComparer Keys(std::uint8_t index) {
    return TIndexKeyComparer::ForIndex(index, File.GetIndexDef(index),
                                       [this](std::int16_t n) { return n == 1 ? &Code : nullptr; }, 0);
  }
  static std::vector<std::uint8_t> PrimaryKey(std::int32_t id) {
    std::vector<std::uint8_t> key(5, 1);
    EncodeIntegerKey(id, key.data() + 1);
    return key;
  }
  static std::vector<std::uint8_t> CodeKey(std::int32_t code, std::int32_t id) {
    std::vector<std::uint8_t> key(9, 1);
    EncodeIntegerKey(code, key.data() + 1);
    EncodeIntegerKey(id, key.data() + 5);
    return key;
  }
  // Record numbers in key order.
  static std::vector<std::int32_t> Walk(TBTreeSearch& search) {
    std::vector<std::int32_t> records;
    TCursorPosition position;
    if (!search.MoveToFirst(position).Found) return records;
    do records.push_back(position.GetCurrentRecordNumber());
    while (search.StepNext(position).Moved);
    return records;
  }
  std::set<std::int32_t> FreeChain() {
    std::set<std::int32_t> chain;
    TIndexFilePageStore store(File, 0, nullptr);
    for (std::int32_t n = File.GetHeader().FreePageHead; n != 0 && chain.insert(n).second;) {
      TBuffer* buffer = nullptr;
      EXPECT_TRUE(File.GetBuffer(nullptr, 0, static_cast<std::uint32_t>(n), false, 0, buffer));
      n = static_cast<TPage*>(buffer)->Contents().GetNextPage();
      File.ReleaseBuffer(buffer);
    }
    return chain;
  }

  TempDir Dir;
  TDataEngine Engine;
  TTestTable Table;
  TIndexFile File{Engine, &Table};
  TFieldDescriptor Code;
  TIndexDescriptor ByCode;
};

TEST_F(IndexFilePageStoreTest, TwoIndexesShareTheFileAndItsFreePages) {
  Create();
  const TIndexKeyComparer primaryKeys = Keys(0);
  const TIndexKeyComparer codeKeys = Keys(1);
  std::vector<std::int32_t> ids(1500);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int32_t>(i + 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  auto code = [](std::int32_t id) { return id % 37; };
  {
    TIndexFilePageStore primary(File, 0, nullptr);
    TIndexFilePageStore byCode(File, 1, nullptr);
    TBTreeUpdate primaryUpdate(primary, primaryKeys);
    TBTreeUpdate codeUpdate(byCode, codeKeys);
    for (std::int32_t id : ids) {
      primaryUpdate.InsertKey(PrimaryKey(id).data(), id);
      codeUpdate.InsertKey(CodeKey(code(id), id).data(), id);
    }
  }
  FlushAndReopen();

  std::vector<std::int32_t> byID(ids);
  std::sort(byID.begin(), byID.end());
  std::vector<std::int32_t> byCodeOrder(ids);
  std::sort(byCodeOrder.begin(), byCodeOrder.end(),
            [&](std::int32_t a, std::int32_t b) { return std::pair(code(a), a) < std::pair(code(b), b); });
  TIndexFilePageStore primary(File, 0, nullptr);
  TIndexFilePageStore byCode(File, 1, nullptr);
  TBTreeSearch primarySearch(primary, primaryKeys);
  TBTreeSearch codeSearch(byCode, codeKeys);
  EXPECT_EQ(Walk(primarySearch), byID);
  EXPECT_EQ(Walk(codeSearch), byCodeOrder);
  EXPECT_TRUE(primarySearch.VerifyIndex({.RecordCount = 1500, .KeyCount = 1500}));
  EXPECT_TRUE(codeSearch.VerifyIndex({.RecordCount = 1500, .KeyCount = 1500}));
  const std::int32_t pages = File.GetHeader().NextPageNumber - 1;

  // Emptying the primary index frees its pages; the other index takes
  // them back before the file grows.
  TBTreeUpdate primaryUpdate(primary, primaryKeys);
  for (std::int32_t id : ids) primaryUpdate.DeleteKey(PrimaryKey(id).data());
  EXPECT_EQ(File.GetIndexRoot(0), 0);
  // Freed pages join the chain only in the second phase of a flush.
  EXPECT_TRUE(FreeChain().empty());
  File.WriteChanges(false, false);
  File.LinkPendingFrees();
  const std::set<std::int32_t> freed = FreeChain();
  EXPECT_GT(freed.size(), 10u);
  TBTreeUpdate codeUpdate(byCode, codeKeys);
  std::int32_t id = 1500;
  while (File.GetHeader().FreePageHead != 0) {
    ++id;
    codeUpdate.InsertKey(CodeKey(code(id), id).data(), id);
  }
  EXPECT_EQ(File.GetHeader().NextPageNumber - 1, pages);
  FlushAndReopen();
  TIndexFilePageStore reopened(File, 1, nullptr);
  TBTreeSearch reopenedSearch(reopened, codeKeys);
  EXPECT_TRUE(reopenedSearch.VerifyIndex({.KeyCount = id}));
  EXPECT_EQ(static_cast<std::int32_t>(Walk(reopenedSearch).size()), id);
}

// The pages a tree of keys inserted in key order (Ascending) or against it
// takes, worked out from the counts of entries alone: a leaf holds
// LeafEntries, a branch BranchEntries; a full page that takes one more
// splits in two, the left half keeping the larger part; the edge the keys
// arrive at keeps its half and goes on filling, and a split root gets a new
// root above its two halves.
std::int32_t ModelPages(std::int32_t keys, std::int32_t leafEntries, std::int32_t branchEntries, bool ascending) {
  // Entries of the pages on the edge the keys arrive at, leaf first.
  std::vector<std::int32_t> edge;
  std::int32_t pages = 0;
  for (std::int32_t key = 0; key < keys; ++key) {
    if (edge.empty()) {
      edge.push_back(0);
      ++pages;
    }
    ++edge[0];
    for (std::size_t level = 0; level < edge.size(); ++level) {
      const std::int32_t most = level == 0 ? leafEntries : branchEntries;
      if (edge[level] <= most) break;
      const std::int32_t n = edge[level];
      edge[level] = ascending ? n / 2 : n - n / 2;
      ++pages;
      if (level + 1 == edge.size()) {
        edge.push_back(2);
        ++pages;
        break;
      }
      ++edge[level + 1];
    }
  }
  return pages;
}

TEST_F(IndexFilePageStoreTest, AnIndexOfCompressedKeysTakesOnlyThePagesItsTreeUses) {
  Create();
  // A unique index of one 40-byte text whose values are 7 characters long:
  // with trailing zeros dropped each leaf entry takes 13 bytes on disk, far
  // fewer than the 47 an insert must allow for before it knows the key.
  constexpr std::uint32_t kFieldSize = 40;
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.KeyFieldCount = 1;
  byName.KeyFields[0] = 1;
  byName.KeyLength = kFieldSize + 1;
  byName.Unique = true;
  byName.Compression = kc::Trailing;
  File.SetIndexDef(2, byName);
  File.SetSecondaryIndexCount(2);
  const TIndexKeyComparer keys({{kFieldSize, false, false}}, byName.KeyLength, true, 0);
  auto key = [&](std::int32_t n) {
    std::vector<std::uint8_t> bytes(byName.KeyLength, 0);
    bytes[0] = 1;
    char text[8];
    std::snprintf(text, sizeof text, "N%06d", n);
    std::memcpy(bytes.data() + 1, text, 7);
    return bytes;
  };
  constexpr std::int32_t kKeys = 6'000;
  const std::int32_t usable = 1024 - 13;
  const std::int32_t leafEntries = usable / (1 + 7 + 4 + 1);
  const std::int32_t branchEntries = usable / (byName.KeyLength + 8);

  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    const std::int32_t before = File.GetHeader().NextPageNumber - 1;
    {
      TIndexFilePageStore store(File, 2, nullptr);
      TBTreeUpdate update(store, keys);
      for (std::int32_t i = 0; i < kKeys; ++i) {
        const std::int32_t n = ascending ? i : kKeys - i;
        update.InsertKey(key(n).data(), n);
      }
    }
    EXPECT_EQ(File.GetHeader().NextPageNumber - 1 - before, ModelPages(kKeys, leafEntries, branchEntries, ascending));
    // Nothing waits to join the free chain either.
    File.WriteChanges(false, false);
    File.LinkPendingFrees();
    EXPECT_TRUE(FreeChain().empty());
    TIndexFilePageStore store(File, 2, nullptr);
    TBTreeSearch search(store, keys);
    EXPECT_TRUE(search.VerifyIndex({.KeyCount = kKeys}));
    EXPECT_EQ(static_cast<std::int32_t>(Walk(search).size()), kKeys);
    // The next run starts on an empty index.
    File.SetIndexRoot(2, 0);
  }
}

TEST_F(IndexFilePageStoreTest, AFreeChainHeadStillHoldingKeysIsNotTaken) {
  Create();
  const TIndexKeyComparer keys = Keys(0);
  TIndexFilePageStore store(File, 0, nullptr);
  TBTreeUpdate update(store, keys);
  for (std::int32_t id = 1; id <= 300; ++id) update.InsertKey(PrimaryKey(id).data(), id);
  const std::int32_t live = File.GetIndexRoot(0);
  // A damaged header names the root, a page full of keys, as free.
  File.SetFreePageNumber(live);
  TPinnedIndexPage page;
  EXPECT_EQ(ErrorCodeOf([&] { store.NewPage(page); }), err::IndexBuffersCorrupt);
  EXPECT_FALSE(page.IsPinned());
  EXPECT_EQ(File.GetHeader().FreePageHead, live);
  // Nor does an insert that needs a page take it: the index is unchanged.
  TBTreeSearch search(store, keys);
  std::int32_t id = 300;
  int code = 0;
  while (code == 0 && id < 2000) code = ErrorCodeOf([&] { ++id; update.InsertKey(PrimaryKey(id).data(), id); });
  EXPECT_EQ(code, err::IndexBuffersCorrupt);
  EXPECT_TRUE(search.VerifyIndex({.KeyCount = id - 1}));
  EXPECT_FALSE(search.KeyExists(PrimaryKey(id).data()).Found);
  EXPECT_EQ(File.GetHeader().FreePageHead, live);
}

TEST_F(IndexFilePageStoreTest, PagesOutsideTheTreeAreRefused) {
  Create();
  TIndexFilePageStore primary(File, 0, nullptr);
  TPinnedIndexPage page;
  primary.NewPage(page);
  page->SetPageType(pt::Parameters);
  page.Release();
  // A page of another key layout (cached for the secondary index).
  TIndexFilePageStore byCode(File, 1, nullptr);
  byCode.NewPage(page);
  page->SetPageType(pt::Leaf);
  page.Release();
  EXPECT_EQ(ErrorCodeOf([&] { primary.PinPage(1, page); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { primary.PinPage(2, page); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { primary.PinPage(3, page); }), err::IndexBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { primary.PinPage(0, page); }), err::IndexBuffersCorrupt);
  EXPECT_TRUE(byCode.PinPage(2, page));
  EXPECT_EQ(page.Number(), 2);
  page.Release();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

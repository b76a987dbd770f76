// A flush stopped between any two of its writes, as a killed process stops
// it, leaves files in which no unit has two owners, nothing points at a free
// or unwritten unit, and every value is the old one or the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "engine/base/ChildProcess.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/IndexFile.h"
#include "support/TempDir.h"
#include "tests/engine/storage/CutFiles.h"
#include "tests/engine/storage/NotesTable.h"
#include "tests/engine/storage/TableFileCheck.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using testing::CheckTableFiles;
using testing::FileBytes;
using testing::kCode;
using testing::Notes;
using testing::TFileCut;
using testing::TNotesShop;
using testing::TNotesWriter;
using testing::TTableFileCheck;
using testing::Value;
using testing::WriteBytes;

// Pages of index 0 linked from its root through their next links, each
// holding one entry whose reference labels it: they point at each other as
// B-tree pages do.
class TPageList {
 public:
  explicit TPageList(TDataTable& table) : Table(table) {}

  // Takes a page for Label and links it after the page labelled After (0:
  // in front, as the root).
  void Insert(std::int32_t label, std::int32_t after) {
    TPage* page = nullptr;
    ASSERT_TRUE(Table.AllocIndexPage(nullptr, 0, page));
    page->Contents().SetPageType(pt::Leaf);
    const std::uint8_t key[5] = {};
    std::uint32_t position = 0;
    page->Contents().InsertEntry(key, position);
    page->Contents().SetEntryReference(position, label);
    if (after == 0) {
      page->Contents().SetNextPage(Table.GetIndexRoot(0));
      Table.SetIndexRoot(0, static_cast<std::int32_t>(page->Number));
    } else {
      TPage* prior = Fetch(Find(after).first);
      page->Contents().SetNextPage(prior->Contents().GetNextPage());
      prior->Contents().SetNextPage(static_cast<std::int32_t>(page->Number));
      Table.ReleaseIndexPage(prior);
    }
    Table.ReleaseIndexPage(page);
  }

  void Remove(std::int32_t label) {
    const auto [number, prior] = Find(label);
    TPage* page = Fetch(number);
    if (prior == 0) {
      Table.SetIndexRoot(0, page->Contents().GetNextPage());
    } else {
      TPage* before = Fetch(prior);
      before->Contents().SetNextPage(page->Contents().GetNextPage());
      Table.ReleaseIndexPage(before);
    }
    Table.AddPageToFreeList(*page);
    Table.ReleaseIndexPage(page);
  }

 private:
  TPage* Fetch(std::int32_t number) {
    TPage* page = nullptr;
    EXPECT_TRUE(Table.GetIndexPage(nullptr, 0, static_cast<std::uint32_t>(number), page));
    return page;
  }

  // The page holding Label and the page before it (0 for the root).
  std::pair<std::int32_t, std::int32_t> Find(std::int32_t label) {
    std::int32_t prior = 0;
    for (std::int32_t n = Table.GetIndexRoot(0); n != 0;) {
      TPage* page = Fetch(n);
      const bool found = page->Contents().GetEntryReference(1) == label;
      const std::int32_t next = page->Contents().GetNextPage();
      Table.ReleaseIndexPage(page);
      if (found) return {n, prior};
      prior = n;
      n = next;
    }
    ADD_FAILURE() << "no page " << label;
    throw std::logic_error("missing page");
  }

  TDataTable& Table;
};

// The labels of the page list as the index file on disk holds it, walked
// by an engine of its own; a fault for every page reached that lies past
// the file, is listed free, is met twice or holds no label.
std::vector<std::int32_t> ReadPageList(const std::string& path, std::vector<std::string>& faults) {
  TDataEngine engine;
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  TDataDirectory& folder = session.OpenDataDirectory("Check", path, false, false);
  TDataTable& table = folder.OpenTable("notes", "", true, false, false, false, false, false);
  const std::int32_t count = static_cast<std::int32_t>(table.GetIndexPageCount());
  auto pageAt = [&](std::int32_t n) -> TPage* {
    TPage* page = nullptr;
    if (n < 1 || n > count) return nullptr;
    try {
      table.GetIndexPage(nullptr, 0, static_cast<std::uint32_t>(n), page);
    } catch (const ETarnEngineError& error) {
      faults.push_back("page " + std::to_string(n) + " cannot be read: " + std::to_string(error.ErrorCode));
    }
    return page;
  };
  std::set<std::int32_t> free;
  for (std::int32_t n = table.GetIndexHeader().FreePageHead; n != 0;) {
    TPage* page = pageAt(n);
    if (page == nullptr || !free.insert(n).second || page->Contents().GetKeyCount() != 0) {
      faults.push_back("the free-page chain is broken at page " + std::to_string(n));
      table.ReleaseIndexPage(page);
      break;
    }
    n = page->Contents().GetNextPage();
    table.ReleaseIndexPage(page);
  }
  std::vector<std::int32_t> labels;
  std::set<std::int32_t> seen;
  for (std::int32_t n = table.GetIndexRoot(0); n != 0;) {
    const std::string where = "page " + std::to_string(n);
    if (free.count(n) != 0) faults.push_back(where + " is in the list and free");
    if (!seen.insert(n).second) faults.push_back(where + " is met twice");
    TPage* page = pageAt(n);
    if (page == nullptr || page->Contents().GetKeyCount() != 1) {
      faults.push_back(where + " is not a written page of the list");
      table.ReleaseIndexPage(page);
      break;
    }
    labels.push_back(page->Contents().GetEntryReference(1));
    n = page->Contents().GetNextPage();
    table.ReleaseIndexPage(page);
    if (!faults.empty()) break;
  }
  folder.CloseTable(table, false, false, false, false);
  return labels;
}

// Record id -> generation; a record that does not exist has none.
using TGenerations = std::map<std::int32_t, std::int32_t>;

// Every record on disk holds the generation it had before the change or
// the one after it, and its value is that generation's.
void ExpectOldOrNew(const TTableFileCheck& check, const TGenerations& before, const TGenerations& after) {
  auto generation = [](const TGenerations& states, std::int32_t id) {
    auto it = states.find(id);
    return it != states.end() ? it->second : 0;
  };
  std::set<std::int32_t> ids;
  for (const auto& [id, unused] : before) ids.insert(id);
  for (const auto& [id, unused] : after) ids.insert(id);
  for (const auto& [id, unused] : check.Records) ids.insert(id);
  for (std::int32_t id : ids) {
    auto it = check.Records.find(id);
    const std::int32_t found = it == check.Records.end() ? 0 : ReadI32LE(it->second.Image.data() + kCode + 1);
    EXPECT_TRUE(found == generation(before, id) || found == generation(after, id))
        << "record " << id << " holds generation " << found;
    if (it != check.Records.end() && found != 0) {
      EXPECT_EQ(it->second.Blobs.at(0), Value(id, found)) << "record " << id;
    }
  }
}

class FlushOrderTest : public ::testing::Test {
 protected:
  // Records 1-6, then record 2 deleted and record 3 rewritten shorter, and
  // index pages 1-5 in a list, then page 3 dropped: the files start with
  // free slots, free blocks and a free page.
  void SetUp() override {
    TNotesShop shop(Path());
    TDataTable& table = shop.folder->CreateTable("notes", MakeTableWriter(Notes()), false);
    TNotesWriter writer(table);
    ASSERT_FALSE(table.AcquireWriteLock());
    for (std::int32_t id = 1; id <= 6; ++id) ASSERT_EQ(writer.Append(1), id);
    table.FlushBuffers(false, false, false, false, false);
    writer.Delete(2);
    writer.Rewrite(3, 2);
    TPageList pages(table);
    for (std::int32_t label = 1; label <= 5; ++label) pages.Insert(label, label - 1);
    table.FlushBuffers(false, false, false, false, false);
    pages.Remove(3);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
    shop.folder->CloseTable(table, false, false, false, false);
    for (const char* extension : {".dat", ".idx", ".blb"}) Baseline[extension] = FileBytes(File(extension));
  }

  std::string Path() const { return Dir.Path().string(); }
  std::string File(const std::string& extension) const { return Dir.File("notes" + extension); }
  void RestoreBaseline() {
    for (const auto& [extension, bytes] : Baseline) WriteBytes(File(extension), bytes);
  }

  // Makes Change from the baseline files and flushes it, stopped after its
  // first write, then after its second, and so on, and lets Check look at
  // what each stop left on disk (Complete: nothing was stopped, the last
  // round). Returns the number of stops.
  std::int64_t StopAfterEveryWrite(const std::function<void(TDataTable&)>& change,
                                   const std::function<void(bool complete)>& check, bool smallCaches = false) {
    for (std::int64_t stop = 0;; ++stop) {
      SCOPED_TRACE("stopped after write " + std::to_string(stop));
      RestoreBaseline();
      TFileCut cut;
      cut.StopAfter = stop;
      {
        TNotesShop shop(Path(), &cut, smallCaches);
        TDataTable& table = shop.Open();
        EXPECT_FALSE(table.AcquireWriteLock());
        try {
          change(table);
          table.FlushBuffers(false, false, false, false, false);
        } catch (const ETarnEngineError& error) {
          EXPECT_EQ(error.ErrorCode, err::WriteError);
        }
      }
      check(!cut.Dead);
      if (!cut.Dead || ::testing::Test::HasFatalFailure()) return stop;
    }
  }

  // Record 3 rewritten twice, record 1 rewritten longer, record 4 emptied,
  // record 5 deleted, a record 7 appended and record 6 rewritten at the
  // same length.
  static void Change(TDataTable& table) {
    TNotesWriter writer(table);
    writer.Rewrite(3, 3);  // blocks from the free chain, given back again
    writer.Rewrite(3, 4);
    writer.Rewrite(1, 2);
    writer.Rewrite(4, 2);
    writer.Delete(5);
    EXPECT_EQ(writer.Append(1), 7);
    writer.Rewrite(6, 2);
  }

  // The writes and syncs of one forced flush of Change, each run of the same
  // step told once.
  // The writes and syncs of one forced flush of Change, then those of the
  // table's close, each run of the same step told once.
  std::pair<std::string, std::string> ForcedFlushSteps(bool journal) {
    TFileCut cut;
    std::vector<testing::TFileOp> flush;
    {
      TNotesShop shop(Path(), &cut);
      TDataTable& table = shop.Open();
      if (!journal) table.WriteWithoutJournal();
      EXPECT_FALSE(table.AcquireWriteLock());
      Change(table);
      cut.Log.clear();
      table.FlushBuffers(false, false, false, false, false);
      table.ReleaseWriteLock();
      flush = cut.Log;
      cut.Log.clear();
    }
    const auto steps = [](const std::vector<testing::TFileOp>& ops) {
      std::string text;
      for (const testing::TFileOp& op : ops) {
        const std::string step = op.Extension.substr(1) + (op.Kind == 's'      ? " sync"
                                                           : op.Offset != 0    ? " units"
                                                           : op.Length == 4    ? " counter"
                                                                               : " header");
        if (text.size() < step.size() || text.compare(text.size() - step.size(), step.size(), step) != 0) {
          text += (text.empty() ? "" : ", ") + step;
        }
      }
      return text;
    };
    return {steps(flush), steps(cut.Log)};
  }

  TempDir Dir;
  std::map<std::string, std::vector<std::uint8_t>> Baseline;
  const TGenerations Before = {{1, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 1}};
  const TGenerations After = {{1, 2}, {3, 4}, {4, 2}, {6, 2}, {7, 1}};
};

TEST_F(FlushOrderTest, AFlushStoppedAfterAnyWriteLeavesEveryValueOldOrNew) {
  {
    const TTableFileCheck start = CheckTableFiles(Path(), "notes");
    ASSERT_TRUE(start.Faults.empty()) << start.Report();
    ASSERT_GT(start.FreeSlots, 0u);
    ASSERT_GT(start.FreeBlocks, 0u);
  }
  const std::int64_t stops = StopAfterEveryWrite(Change, [&](bool complete) {
    const TTableFileCheck check = CheckTableFiles(Path(), "notes");
    EXPECT_TRUE(check.Faults.empty()) << check.Report();
    ExpectOldOrNew(check, Before, After);
    if (!complete) return;
    for (const auto& [id, generation] : After) {
      ASSERT_EQ(check.Records.count(id), 1u) << id;
      EXPECT_EQ(ReadI32LE(check.Records.at(id).Image.data() + kCode + 1), generation) << id;
    }
    EXPECT_EQ(check.Records.size(), After.size());
  });
  EXPECT_GE(stops, 8) << "the flush makes enough writes to stop between";
}

// Pages point at pages within one file: a new page goes to disk, and the
// header that hands it out, before the page that points at it, and a page
// dropped from the list joins the free chain only after that.
TEST_F(FlushOrderTest, IndexPagesStoppedAfterAnyWriteNeverPointAtAFreeOrUnwrittenPage) {
  std::vector<std::string> faults;
  ASSERT_EQ(ReadPageList(Path(), faults), (std::vector<std::int32_t>{1, 2, 4, 5}));
  ASSERT_TRUE(faults.empty());
  const std::int64_t stops = StopAfterEveryWrite(
      [](TDataTable& table) {
        TPageList pages(table);
        pages.Insert(6, 1);  // takes the free page that held 3
        pages.Insert(7, 4);  // appended
        pages.Remove(2);
      },
      [&](bool complete) {
        std::vector<std::string> found;
        const std::vector<std::int32_t> labels = ReadPageList(Path(), found);
        for (const std::string& fault : found) ADD_FAILURE() << fault;
        for (std::int32_t label : labels) EXPECT_NE(label, 3);
        if (complete) {
          EXPECT_EQ(labels, (std::vector<std::int32_t>{1, 6, 4, 7, 5}));
        }
      });
  EXPECT_GE(stops, 5);
}

// Another process stopped part way through its flush: whatever it wrote,
// the change counter on disk tells this one to drop what it cached, so its
// next write takes no block the other's records now own.
TEST_F(FlushOrderTest, AProcessStoppedPartWayThroughAFlushIsNoticedByTheNextWriter) {
  const std::string path = Path();
  for (std::int64_t stop = 0;; ++stop) {
    SCOPED_TRACE("the other process stopped after write " + std::to_string(stop));
    RestoreBaseline();
    TNotesShop shop(path);
    TDataTable& table = shop.Open();
    ASSERT_EQ(TNotesWriter(table).Generations().size(), 5u);  // every record cached
    // 0: stopped before the change's journal entry was whole, 3: after it,
    // 1: not stopped.
    const int completed = RunInChild([path, stop] {
      TFileCut cut;
      cut.StopAfter = stop;
      TNotesShop other(path, &cut);
      TDataTable& theirs = other.Open();
      if (theirs.AcquireWriteLock()) return 2;
      TNotesWriter(theirs).Rewrite(1, 2);
      try {
        theirs.FlushBuffers(false, false, false, false, false);
      } catch (const ETarnEngineError&) {
      }
      const bool entry = std::any_of(cut.Log.begin(), cut.Log.end(), [](const testing::TFileOp& op) {
        return op.Extension == ".jnl" && op.Kind == 'w' && op.Offset != 0;
      });
      return !cut.Dead ? 1 : entry ? 3 : 0;
    });
    ASSERT_TRUE(completed == 0 || completed == 1 || completed == 3) << completed;
    EXPECT_EQ(table.AcquireWriteLock(), completed != 0) << "a change is noticed once its journal entry is whole";
    TNotesWriter(table).Rewrite(6, 2);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
    shop.folder->CloseTable(table, false, false, false, false);

    const TTableFileCheck check = CheckTableFiles(path, "notes");
    EXPECT_TRUE(check.Faults.empty()) << check.Report();
    TGenerations after = Before;
    after[1] = 2;
    after[6] = 2;
    TGenerations before = after;
    before[1] = 1;
    ExpectOldOrNew(check, before, after);
    if (completed == 1) break;
  }
}

// A change too large for the caches of a table written straight to its
// files (a swap's copy) writes some of it before the flush, to make room:
// in the same order, BLOB blocks and their header before the records that
// point at them.
TEST_F(FlushOrderTest, WritesMadeForRoomKeepTheOrderOfAFlush) {
  TGenerations after = Before;
  for (std::int32_t id = 7; id < 7 + 40; ++id) after[id] = 1;
  bool madeRoom = false;
  const std::int64_t stops = StopAfterEveryWrite(
      [&](TDataTable& table) {
        table.WriteWithoutJournal();
        TNotesWriter writer(table);
        for (std::int32_t id = 7; id < 7 + 40; ++id) writer.Append(1);
        madeRoom = table.FilesWritten;
      },
      [&](bool) {
        const TTableFileCheck check = CheckTableFiles(Path(), "notes");
        EXPECT_TRUE(check.Faults.empty()) << check.Report();
        ExpectOldOrNew(check, Before, after);
      },
      true);
  EXPECT_TRUE(madeRoom) << "the change wrote before its flush";
  EXPECT_GE(stops, 12);
}

// A table that writes through its journal keeps such a change in its
// caches, which grow, and writes it whole at the flush: stopped at any
// write, the table holds none of it or all of it.
TEST_F(FlushOrderTest, AChangeTooLargeForTheCachesReachesTheFilesWholeAtItsFlush) {
  TGenerations after = Before;
  for (std::int32_t id = 7; id < 7 + 40; ++id) after[id] = 1;
  bool madeRoom = true;
  const std::int64_t stops = StopAfterEveryWrite(
      [&](TDataTable& table) {
        TNotesWriter writer(table);
        for (std::int32_t id = 7; id < 7 + 40; ++id) writer.Append(1);
        madeRoom = table.FilesWritten;
      },
      [&](bool complete) {
        const TTableFileCheck check = CheckTableFiles(Path(), "notes");
        EXPECT_TRUE(check.Faults.empty()) << check.Report();
        EXPECT_TRUE(check.Records.size() == Before.size() || check.Records.size() == after.size())
            << check.Records.size() << " records";
        ExpectOldOrNew(check, Before, after);
        if (complete) {
          EXPECT_EQ(check.Records.size(), after.size());
        }
      },
      true);
  EXPECT_FALSE(madeRoom) << "the change wrote before its flush";
  EXPECT_GE(stops, 4);
}

TEST_F(FlushOrderTest, ATransactionKeepsWhatItGivesBackUntilCommitAndARollbackForgetsIt) {
  const TTableFileCheck start = CheckTableFiles(Path(), "notes");
  TNotesShop shop(Path());
  TDataTable& table = shop.Open();
  TBufferedFile& blob = table.File(TTableFileKind::Blob);
  TNotesWriter writer(table);

  shop.folder->StartTransaction({"notes"});
  writer.Delete(5);
  writer.Rewrite(1, 2);
  EXPECT_EQ(table.File(TTableFileKind::Data).PendingFreeCount(), 1u);
  EXPECT_EQ(blob.PendingFreeCount(), 4u + 2u);
  table.FlushBuffers(false, false, false, false, false);
  shop.folder->RollbackTransaction();
  EXPECT_EQ(blob.PendingFreeCount(), 0u) << "forgotten with the change";
  table.FlushBuffers(false, false, false, false, false);
  for (const auto& [extension, bytes] : Baseline) EXPECT_EQ(FileBytes(File(extension)), bytes) << extension;

  shop.folder->StartTransaction({"notes"});
  writer.Delete(5);
  shop.folder->CommitTransaction(false);
  const TTableFileCheck committed = CheckTableFiles(Path(), "notes");
  EXPECT_TRUE(committed.Faults.empty()) << committed.Report();
  EXPECT_EQ(committed.Records.count(5), 0u);
  EXPECT_EQ(committed.FreeSlots, start.FreeSlots + 1);
  EXPECT_EQ(committed.FreeBlocks, start.FreeBlocks + 4) << "record 5's value took four blocks";
}

// Units given back belong to a change; when another process changed the
// table meanwhile, the change is dropped with the caches, and so are they.
TEST_F(FlushOrderTest, AChangeByAnotherProcessDropsWhatWasGivenBack) {
  TNotesShop shop(Path());
  TDataTable& table = shop.Open();
  TNotesWriter(table).Delete(5);
  ASSERT_EQ(table.File(TTableFileKind::Data).PendingFreeCount(), 1u);
  const std::string path = Path();
  ASSERT_EQ(RunInChild([path] {
              TNotesShop other(path);
              TDataTable& theirs = other.Open();
              if (theirs.AcquireWriteLock()) return 1;
              TNotesWriter(theirs).Rewrite(6, 2);
              theirs.FlushBuffers(false, false, false, false, false);
              theirs.ReleaseWriteLock();
              return 0;
            }),
            0);
  ASSERT_TRUE(table.AcquireReadLock());
  table.ReleaseReadLock();
  EXPECT_EQ(table.File(TTableFileKind::Data).PendingFreeCount(), 0u);
  EXPECT_EQ(table.File(TTableFileKind::Blob).PendingFreeCount(), 0u);
  ASSERT_FALSE(table.AcquireWriteLock());
  table.FlushBuffers(false, false, false, false, false);
  table.ReleaseWriteLock();
  const TTableFileCheck check = CheckTableFiles(Path(), "notes");
  EXPECT_TRUE(check.Faults.empty()) << check.Report();
  ASSERT_EQ(check.Records.count(5), 1u) << "the dropped delete never reached the disk";
  EXPECT_EQ(check.Records.at(5).Blobs.at(0), Value(5, 1));
}

// Through the journal: the journal is made (its head synced) at the first
// flush; the whole entry is appended and synced before any table file is
// touched; the table files are not synced then, and the head notes the
// entry made without a sync. At the close every table file is synced (other
// processes' entries may wait in them too) before the journal starts over.
TEST_F(FlushOrderTest, AForcedFlushSyncsItsJournalEntryBeforeItWritesAFileAndTheCloseSyncsTheFiles) {
  const auto [flush, close] = ForcedFlushSteps(true);
  EXPECT_EQ(flush,
            "jnl header, jnl sync, jnl units, jnl sync, "
            "dat counter, blb units, blb header, blb units, dat header, dat units, dat header, dat units, "
            "dat header, blb units, blb header, "
            "jnl header");
  EXPECT_EQ(close, "dat sync, idx sync, blb sync, jnl header, jnl sync");
}

// Straight to the files (a swap's copy), each file is on disk before the
// next is written: the BLOB file before the records that point at its
// blocks, and the records that dropped a slot or blocks before these join
// the free chains.
TEST_F(FlushOrderTest, AForcedFlushSyncsEachFileBeforeTheNextIsWritten) {
  EXPECT_EQ(ForcedFlushSteps(false).first,
            // Before anything else, the change counter others compare.
            "dat counter, "
            // Blocks appended, the header that counts them and drops the
            // blocks taken from the free chain, then those blocks.
            "blb units, blb header, blb units, blb sync, "
            // The slot taken for the new record after the header that
            // drops it from the chain; the records rewritten after both.
            "dat header, dat units, dat sync, dat units, dat sync, "
            // Second phase: the deleted record's slot joins its chain, out
            // of use but still holding its BLOB references (it spans two
            // disk sectors), then without them; then the blocks of the
            // values dropped join theirs.
            "dat units, dat header, dat sync, dat units, dat header, dat sync, "
            "blb units, blb header, blb sync");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

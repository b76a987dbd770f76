// Record cursors of different processes on one table: change detection,
// record locks of the two lock protocols, and appends running at the same
// time. Every child starts its own engine after the fork.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::InEngineChild;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::kName;
using testing::TCursorShop;

using TBytes = std::vector<std::uint8_t>;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kAppendsPerChild = 40;  // the sanitizer build appends fewer
#else
constexpr int kAppendsPerChild = 200;
#endif
constexpr int kAppenders = 4;

// The exit code InEngineChild gives an engine error.
constexpr int ExitCodeOf(int errorCode) { return 100 + errorCode % 100; }

std::int32_t CodeOf(const TBytes& record) { return testing::CursorRecordCode(record); }

TBytes Image(const TDataCursor& cursor, const std::string& name, std::int32_t code) {
  return testing::CursorRecordImage(cursor.GetRecordSize(), name, code);
}

// Runs Work(k) for k = 0 .. count - 1 in as many children at once, each
// let go only when all are forked; their exit codes (as InEngineChild's).
std::vector<int> RunChildrenTogether(int count, const std::function<int(int)>& work) {
  int start[2];
  if (::pipe(start) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> children;
  for (int k = 0; k < count; ++k) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(start[1]);
      char ignored;
      (void)!::read(start[0], &ignored, 1);
      int code = 98;
      try {
        code = work(k);
      } catch (const ETarnEngineError& e) {
        code = ExitCodeOf(e.ErrorCode);
      } catch (...) {
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // every child's read returns: they start together
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 254);
  }
  return codes;
}

class CursorProcesses : public ::testing::Test {
 protected:
  void CreateTable(int records) {
    TCursorShop shop(Path());
    testing::TCursorTableWriter writer(shop.Create());
    for (int i = 1; i <= records; ++i) writer.Append("R", i);
  }
  std::string Path() const { return Dir.Path().string(); }

  // A cursor of this process on the table, on its first record.
  void OpenOnFirst(TCursorShop& shop, TDataCursor& cursor, TBytes& record, TLockProtocol protocol) {
    shop.session->SetLockProtocol(protocol);
    shop.session->SetLockRetryCount(1);
    shop.session->SetLockWaitTime(1);
    cursor.SetTableName("T");
    cursor.Open({.NaturalOrderOnOpen = true});
    record.assign(cursor.GetRecordSize(), 0);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
  }

  // In a child: edits the record numbered number under protocol and, when
  // post, stores it with Code newCode.
  int EditInChild(TLockProtocol protocol, std::int32_t number, bool post, std::int32_t newCode) {
    return InEngineChild([&] {
      TCursorShop other(Path());
      other.session->SetLockProtocol(protocol);
      other.session->SetLockRetryCount(1);
      other.session->SetLockWaitTime(1);
      TDataCursor cursor(*other.folder);
      cursor.SetTableName("T");
      cursor.Open({.NaturalOrderOnOpen = true});
      TBytes bookmark(4);
      WriteI32LE(bookmark.data(), number);
      if (!cursor.SetToBookmark(bookmark, false)) return 1;
      TBytes record(cursor.GetRecordSize());
      if (cursor.GetCurrentRecord(record.data()) != ReadOK) return 2;
      if (cursor.GetCurrentRecord(record.data(), true) != ReadOK) return 3;
      if (!post) {
        cursor.CancelRecord();
        return 0;
      }
      WriteI32LE(record.data() + kCode + 1, newCode);
      cursor.ModifyRecord(record.data());
      return 0;
    });
  }

  TempDir Dir;
};

class StrictDetection : public CursorProcesses, public ::testing::WithParamInterface<bool> {};

// The other process appends through its own cursor; this cursor's next
// read, in natural or in index order, reaches the new record.
TEST_P(StrictDetection, ShowsTheOthersAppendAtTheNextRead) {
  CreateTable(3);
  TCursorShop shop(Path());
  shop.session->SetStrictChangeDetection(true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open({.NaturalOrderOnOpen = GetParam()});
  if (!GetParam()) cursor.SetIndexName("ByCode");
  TBytes record(cursor.GetRecordSize());
  int read = 0;
  while (cursor.GetNextRecord(record.data()) == ReadOK) ++read;
  ASSERT_EQ(read, 3);
  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Path());
              TDataCursor writer(*other.folder);
              writer.SetTableName("T");
              writer.Open();
              TBytes image = Image(writer, "Other", 40);
              writer.AppendRecord(image.data());
              return ReadI32LE(image.data() + 1) == 4 ? 0 : 1;
            }),
            0);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
  EXPECT_EQ(CodeOf(record), 40);
  EXPECT_EQ(cursor.GetRecordNumber(), 4);
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 8706);
  EXPECT_EQ(cursor.GetRecordCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(NaturalAndIndexOrder, StrictDetection, ::testing::Bool());

TEST_F(CursorProcesses, PessimisticEditLocksOutTheOthersEditOfThatRecord) {
  CreateTable(2);
  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  TBytes record;
  OpenOnFirst(shop, cursor, record, TLockProtocol::lpPessimistic);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);

  for (const TLockProtocol protocol : {TLockProtocol::lpPessimistic, TLockProtocol::lpOptimistic}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    EXPECT_EQ(EditInChild(protocol, 1, protocol == TLockProtocol::lpOptimistic, 77), ExitCodeOf(10258))
        << "a pessimistic edit fails to start, an optimistic Post fails to lock";
    EXPECT_EQ(EditInChild(protocol, 2, true, 20 + static_cast<int>(protocol)), 0) << "another record is free";
  }

  TBytes changed = record;
  WriteI32LE(changed.data() + kCode + 1, 11);
  cursor.ModifyRecord(changed.data());
  EXPECT_EQ(EditInChild(TLockProtocol::lpPessimistic, 1, true, 12), 0) << "Post gave the lock back";
  // Strict detection sees the change: the write left no read lock held
  // (one kept would make every later read skip the change check).
  shop.session->SetStrictChangeDetection(true);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
  EXPECT_EQ(CodeOf(record), 12);
}

TEST_F(CursorProcesses, OptimisticPostAfterTheOthersChangeFailsWithRecordChanged) {
  CreateTable(2);
  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  TBytes record;
  OpenOnFirst(shop, cursor, record, TLockProtocol::lpOptimistic);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);
  ASSERT_EQ(EditInChild(TLockProtocol::lpOptimistic, 1, true, 50), 0) << "an optimistic edit locks nothing";

  TBytes changed = record;
  WriteI32LE(changed.data() + kCode + 1, 60);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(changed.data()); }), 8708);
  EXPECT_EQ(EditInChild(TLockProtocol::lpPessimistic, 1, false, 0), 0) << "the failed Post left no lock";
  cursor.CancelRecord();
  ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
  EXPECT_EQ(CodeOf(record), 50) << "the other's change stands";
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);
  changed = record;
  WriteI32LE(changed.data() + kCode + 1, 60);
  cursor.ModifyRecord(changed.data());
  ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
  EXPECT_EQ(CodeOf(record), 60);
}

// Records locked inside a transaction keep their locks until it ends: the
// records 3 .. 10 this process appends and record 2, which it changes. At
// commit they are given up, all but record 6, whose edit began in the
// transaction and is still open; its neighbours and record 11, past the
// last appended one, are free.
TEST_F(CursorProcesses, RecordLocksKeptByATransactionGoAtCommitSaveOneStillBeingEdited) {
  CreateTable(2);
  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  TBytes record;
  OpenOnFirst(shop, cursor, record, TLockProtocol::lpPessimistic);
  shop.folder->StartTransaction({"T"});
  ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);
  WriteI32LE(record.data() + kCode + 1, 200);
  cursor.ModifyRecord(record.data());
  for (std::int32_t code = 3; code <= 10; ++code) {
    TBytes image = Image(cursor, "A", code);
    cursor.AppendRecord(image.data(), {.Reposition = false});
    ASSERT_EQ(ReadI32LE(image.data() + 1), code);
  }
  TBytes six(4);
  WriteI32LE(six.data(), 6);
  ASSERT_TRUE(cursor.SetToBookmark(six, false));
  ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), ReadOK);

  const auto lockInChild = [&](std::int32_t number) {
    return InEngineChild([&] {
      TCursorShop other(Path());
      other.session->SetLockRetryCount(0);
      other.OpenTable().LockRecord(number);
      return 0;
    });
  };
  constexpr int kRefused = ExitCodeOf(10258);
  const struct {
    std::int32_t Number;
    bool LockedInTransaction;
    bool LockedAfterCommit;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, false},  {5, true, false},
               {6, true, true},   {7, true, false}, {10, true, false}, {11, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(lockInChild(c.Number), c.LockedInTransaction ? kRefused : 0) << "record " << c.Number;
  }
  shop.folder->CommitTransaction(false);
  for (const auto& c : cases) {
    EXPECT_EQ(lockInChild(c.Number), c.LockedAfterCommit ? kRefused : 0) << "record " << c.Number;
  }
  cursor.CancelRecord();
  EXPECT_EQ(lockInChild(6), 0) << "the edit's end gave it back";
}

// Processes waiting for records this process appended inside a transaction
// get them once it commits, and find them written; none gets its record
// before. The first, a middle and the last appended record are waited for.
TEST_F(CursorProcesses, AProcessWaitingForAnAppendedRecordGetsItWhenTheTransactionCommits) {
  CreateTable(2);
  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  shop.folder->StartTransaction({"T"});
  for (std::int32_t code = 103; code <= 110; ++code) {
    TBytes image = Image(cursor, "A", code);
    cursor.AppendRecord(image.data(), {.Reposition = false});
  }

  const std::string committed = Dir.File("committed");
  std::vector<std::unique_ptr<belvane::testing::THoldingChild>> waiters;
  for (const std::int32_t number : {3, 6, 10}) {
    auto other = std::make_shared<std::unique_ptr<TCursorShop>>();
    const std::string path = Path();
    waiters.push_back(std::make_unique<belvane::testing::THoldingChild>(
        [other, path, number] {
          *other = std::make_unique<TCursorShop>(path);
          (*other)->session->SetLockRetryCount(0);
          return ErrorCodeOf([&] { (*other)->OpenTable().LockRecord(number); }) == 10258 ? 0 : 1;
        },
        [other, committed, number] {
          (*other)->session->SetLockRetryCount(250);
          (*other)->session->SetLockWaitTime(20);
          (*other)->OpenTable().LockRecord(number);
          if (!std::filesystem::exists(committed)) return 1;
          TDataCursor reader(*(*other)->folder);
          reader.SetTableName("T");
          reader.Open({.NaturalOrderOnOpen = true});
          TBytes bookmark(4);
          WriteI32LE(bookmark.data(), number);
          TBytes record(reader.GetRecordSize());
          if (!reader.SetToBookmark(bookmark, false) || reader.GetCurrentRecord(record.data()) != ReadOK) return 2;
          return CodeOf(record) == 100 + number ? 0 : 3;
        }));
    ASSERT_EQ(waiters.back()->SetupResult(), 0) << "record " << number << " is locked before the commit";
  }
  for (auto& waiter : waiters) waiter->Continue();
  // The waiters are in their retries when the transaction ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ofstream(committed).put('x');
  shop.folder->CommitTransaction(false);
  for (auto& waiter : waiters) EXPECT_EQ(waiter->Release(), 0);
}

// Appenders run at once, each through its own engine, deleting every fifth
// record again; every record kept arrives, in every index, with a RecordID
// and a slot of its own.
TEST_F(CursorProcesses, ConcurrentAppendsAndDeletesLoseNothingAndShareNoRecordID) {
  CreateTable(1);
  const std::vector<int> codes = RunChildrenTogether(kAppenders, [&](int k) {
    TCursorShop shop(Path());
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    cursor.Open();
    for (int i = 0; i < kAppendsPerChild; ++i) {
      TBytes image = Image(cursor, "P" + std::to_string(k), 1000 * (k + 1) + i);
      cursor.AppendRecord(image.data());
      if (i % 5 == 4) {
        // Deleted again: its slot goes back to the chain the others take from.
        TBytes record(cursor.GetRecordSize());
        if (cursor.GetCurrentRecord(record.data()) != ReadOK || CodeOf(record) != 1000 * (k + 1) + i) return 1;
        cursor.DeleteRecord(record.data());
      }
    }
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(kAppenders, 0));

  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  const int total = 1 + kAppenders * (kAppendsPerChild - kAppendsPerChild / 5);
  EXPECT_EQ(cursor.GetTableRecordCount(), total);
  std::set<std::int32_t> ids;
  std::set<std::int32_t> numbers;
  std::multiset<std::int32_t> seen;
  TBytes record(cursor.GetRecordSize());
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    ids.insert(ReadI32LE(record.data() + RecordIDOffset));
    numbers.insert(cursor.GetRecordNumber());
    seen.insert(CodeOf(record));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(total)) << "RecordIDs are unique";
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(total)) << "no slot is shared";
  std::multiset<std::int32_t> expected{1};
  for (int k = 0; k < kAppenders; ++k) {
    for (int i = 0; i < kAppendsPerChild; ++i) {
      if (i % 5 != 4) expected.insert(1000 * (k + 1) + i);
    }
  }
  EXPECT_EQ(seen, expected);
  for (const char* index : {"ByCode", "ByName"}) {
    cursor.SetIndexName(index);
    EXPECT_EQ(cursor.GetRecordCount(), total) << index;
  }
  TDataTable& table = cursor.GetTable();
  const auto field = [&](std::int16_t n) -> const TFieldDescriptor* { return table.GetFieldDef(n); };
  for (std::uint8_t number = 0; number <= table.GetSecondaryIndexCount(); ++number) {
    const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(number, table.GetIndexDef(number), field, 0);
    TIndexFilePageStore store(table.Standard().Index, number, nullptr);
    EXPECT_TRUE(TBTreeSearch(store, keys).VerifyIndex({.KeyCount = total})) << "index " << int(number);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// ---- Keeping the read lock across reads ----

// In a child: appends a record with Code code, giving up on a held table
// lock at once.
int AppendInChild(const std::string& path, std::int32_t code) {
  return InEngineChild([&] {
    TCursorShop other(path, false, true);
    TDataCursor writer(*other.folder);
    writer.SetTableName("T");
    writer.Open();
    TBytes image = Image(writer, "Other", code);
    writer.AppendRecord(image.data());
    return 0;
  });
}

// A hold keeps the lock a cache miss took past the end of the read: the
// other process cannot write until the hold ends, another cursor of this
// process on the table reading meanwhile does not give the lock back, and
// after the hold the other's write goes through and is read.
TEST_F(CursorProcesses, AReadLockHoldKeepsTheOthersWriteOutUntilItEnds) {
  CreateTable(3);
  TCursorShop shop(Path(), true);
  // Every read takes the read lock and checks for the other's changes.
  shop.session->SetStrictChangeDetection(true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open({.NaturalOrderOnOpen = true});
  TDataCursor second(*shop.folder);
  second.SetTableName("T");
  second.Open({.NaturalOrderOnOpen = true});
  TBytes record(cursor.GetRecordSize());
  {
    TDataCursor::TReadLockHold hold(cursor);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    EXPECT_TRUE(cursor.GetTable().HoldsReadLock());
    ASSERT_EQ(second.GetNextRecord(record.data()), ReadOK);
    ASSERT_EQ(second.GetNextRecord(record.data()), ReadOK);
    EXPECT_EQ(CodeOf(record), 2);
    EXPECT_TRUE(cursor.GetTable().HoldsReadLock()) << "the other cursor's read gave the held lock back";
    EXPECT_EQ(AppendInChild(Path(), 40), ExitCodeOf(10227));
  }
  EXPECT_FALSE(cursor.GetTable().HoldsReadLock());
  ASSERT_EQ(AppendInChild(Path(), 41), 0);
  std::vector<std::int32_t> codes;
  while (cursor.GetNextRecord(record.data()) == ReadOK) codes.push_back(CodeOf(record));
  EXPECT_EQ(codes, (std::vector<std::int32_t>{3, 41}));
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  EXPECT_FALSE(cursor.GetTable().HoldsReadLock());
}

class FindAfterChange : public CursorProcesses, public ::testing::WithParamInterface<bool> {
 protected:
  static void OpenInCodeOrder(TDataCursor& cursor) {
    cursor.SetTableName("T");
    cursor.Open();
    cursor.SetIndexName("ByCode");
  }
};

// This cursor holds the index page of every key but not the sought record
// when the other process deletes that record (and, with the param, adds a
// record of its key back): the fetch of the record misses, finds the change
// and drops the caches. The answer is the table's as changed, never the
// record that now stands beside the key (a delete of that one would remove
// another record).
TEST_P(FindAfterChange, FindByKeyAnswersForThatKeyOnly) {
  const bool appendAgain = GetParam();
  CreateTable(40);
  TCursorShop shop(Path());
  TDataCursor cursor(*shop.folder);
  OpenInCodeOrder(cursor);
  TBytes record(cursor.GetRecordSize());
  // Reads the index (one page for 40 keys) and the first record alone.
  ASSERT_TRUE(cursor.FindRecordByKey(Image(cursor, "", 1).data(), record.data()));
  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Path());
              TDataCursor writer(*other.folder);
              OpenInCodeOrder(writer);
              TBytes found(writer.GetRecordSize());
              if (!writer.FindRecordByKey(Image(writer, "", 20).data(), found.data())) return 1;
              writer.DeleteRecord(found.data(), false);
              if (appendAgain) {
                TBytes image = Image(writer, "Again", 20);
                writer.AppendRecord(image.data());
              }
              return 0;
            }),
            0);
  std::fill(record.begin(), record.end(), 0);
  const bool found = cursor.FindRecordByKey(Image(cursor, "", 20).data(), record.data());
  EXPECT_EQ(found, appendAgain);
  if (found) {
    EXPECT_EQ(CodeOf(record), 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + kName + 1), 5), "Again");
  }
  // The neighbour is found as itself.
  ASSERT_TRUE(cursor.FindRecordByKey(Image(cursor, "", 21).data(), record.data()));
  EXPECT_EQ(CodeOf(record), 21);
}

INSTANTIATE_TEST_SUITE_P(DeletedOrAddedAgain, FindAfterChange, ::testing::Bool());

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

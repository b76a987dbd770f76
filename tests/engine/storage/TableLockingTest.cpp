/*
 * Checks how open tables lock, cache, flush and take part in transactions, on small test files
 * whose bytes can be compared directly. A change is made in a table's cache with ChangeUnit and
 * reaches the disk through FlushBuffers or a commit, so the tests look at the file and at the
 * cache on either side of that step. Rivals are a second session of the same engine or a child
 * process with an engine of its own. The fixture makes a fresh table, customer, with four data
 * units for each test, and a shop that the test then opens it through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/base/ChildProcess.h"
#include "engine/storage/DataDirectoryLocks.h"
#include "engine/storage/DataTable.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;
using namespace tarn::testing;

// The test's way into the engine: one session and one folder whose tables use the test file set.
// Child processes build their own on the same path, which makes them independent users of the same
// files.
struct TShop {
  explicit TShop(const std::string& path, const std::function<void(TDataEngine&)>& configure = nullptr) {
    // Runs before Start, so settings made here are in place when the engine starts. Children use
    // it to shorten the wait for a table's write lock.
    if (configure) configure(engine);
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    // Two retries of 5 ms each, so a lock that is refused on purpose costs about 10 ms.
    session->SetLockRetryCount(2);
    session->SetLockWaitTime(5);
    folder = &session->OpenDataDirectory("Shop", path, false, false);
    // Has to be set before a table is created or opened through the folder. Tests that open a
    // second folder set it there too, so both sides read the same format.
    folder->TableFiles = MakeTestTableFiles;
  }
  TDataTable& Open(const std::string& name, bool exclusive = false) {
    return folder->OpenTable(name, "", true, false, false, false, false, exclusive);
  }
  void Close(TDataTable& table) { folder->CloseTable(table, false, false, false, false); }
  // The table is closed again at once, so the files exist on disk but a test still has to open
  // them.
  void Create(const std::string& name, std::uint32_t units) {
    Close(folder->CreateTable(name, TestWriter(units), false));
  }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The first byte of unit N as the table's cache has it.
std::uint8_t UnitValue(TDataTable& table, std::uint32_t n) {
  // Fetching pins the unit and releasing it ends the pin, so the byte is copied out in between.
  // The units of a new table are filled with their own number, which leaves 0 free to mean that
  // there is no such unit.
  TBufferedFile& file = table.File(TTableFileKind::Data);
  TBuffer* unit = nullptr;
  if (!file.GetBuffer(nullptr, 0, n, false, 0, unit)) return 0;
  const std::uint8_t value = unit->Bytes()[0];
  file.ReleaseBuffer(unit);
  return value;
}

// Changes unit N of a file through the cache, as a cursor does.
void ChangeUnit(TDataTable& table, TTableFileKind kind, std::uint32_t n, std::uint8_t value) {
  // Number N may be one past the last unit, which adds a unit: 5 in the four-unit customer table
  // makes the count 5. Nothing is written here; the change waits in the cache.
  TBufferedFile& file = table.File(kind);
  TBuffer* unit = nullptr;
  // A failed assertion leaves this helper but not the test that called it, which then goes on with
  // the unit unchanged.
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, unit));
  std::memset(unit->Bytes(), value, kTestUnitSize);
  // Set while the unit is still pinned. Without the mark a flush would find nothing to write.
  unit->Dirty = true;
  file.ReleaseBuffer(unit);
}

// The change counter is the four bytes at offset 4 of the header, low byte first. A file shorter
// than 8 bytes gives -1, so a missing header cannot pass for a counter of 0.
std::int32_t CounterOnDisk(const std::string& name) {
  const auto bytes = FileBytes(name);
  return bytes.size() < 8 ? -1 : ReadI32LE(bytes.data() + 4);
}

// The order of the two members matters: dir is built before the shop that needs its path, and
// destroyed after it, so the engine is done with the files before their folder goes.
class TableLockingTest : public ::testing::Test {
 protected:
  void SetUp() override { shop.Create("customer", 4); }
  std::string Data() const { return dir.File("customer.dat"); }
  std::string Index() const { return dir.File("customer.idx"); }

  TempDir dir;
  TShop shop{dir.Path().string()};
};

// Granted locks return false here and refusals arrive as errors, so EXPECT_FALSE on a lock call
// means that it succeeded.
TEST_F(TableLockingTest, RecordAndTableLocksOfOneTableObject) {
  TDataTable& table = shop.Open("customer");
  // Records are numbered from 1. Number 0 is refused with the same code as a record that is
  // already locked.
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(0); }), err::RecordLock);
  EXPECT_FALSE(table.LockRecord(3));
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(3); }), err::RecordLock);
  // A table object's own record lock is enough to keep it from locking the whole table, so record
  // 3 has to be given back first.
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), err::TableLock);
  table.UnlockRecord(3);
  EXPECT_EQ(ErrorCodeOf([&] { table.UnlockRecord(3); }), err::TableUnlock);
  EXPECT_EQ(ErrorCodeOf([&] { table.UnlockRecord(0); }), err::TableUnlock);

  EXPECT_FALSE(table.LockTable());
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), err::TableLock);
  EXPECT_FALSE(table.LockRecord(2));  // the whole table is locked already
  // The record request under the table lock left no bit behind, so record 2 needs no unlock of its
  // own and UnlockTable ends it all.
  EXPECT_EQ(table.LockedRecords.CountSetBits(), 0u);
  table.UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { table.UnlockTable(); }), err::TableUnlock);

  // A record far beyond the bitmap's first size.
  EXPECT_FALSE(table.LockRecord(100000));
  table.UnlockRecord(100000);
}

// Two sessions of one engine open the same table and must shut each other out just as two
// processes would.
TEST_F(TableLockingTest, LocksExcludeOtherSessionsAndGiveUpAfterTheRetries) {
  TDataTable& mine = shop.Open("customer");
  TDataSession& other = shop.engine.CreateSession();
  // Three retries with 20 ms between them give the 60 ms that the elapsed time is checked against
  // below.
  other.SetLockRetryCount(3);
  other.SetLockWaitTime(20);
  TDataDirectory& theirs = other.OpenDataDirectory("Shop", dir.Path().string(), false, false);
  theirs.TableFiles = MakeTestTableFiles;
  TDataTable& table = theirs.OpenTable("customer", "", true, false, false, false, false, false);

  mine.LockRecord(2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(2); }), err::RecordLock);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));  // three waits
  EXPECT_FALSE(table.LockRecord(1));
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), err::TableLock);
  // Both record locks go before the table lock is tried again, because the other session's own
  // lock on record 1 would refuse it as well.
  mine.UnlockRecord(2);
  table.UnlockRecord(1);
  EXPECT_FALSE(table.LockTable());
  EXPECT_EQ(ErrorCodeOf([&] { mine.LockRecord(4); }), err::RecordLock);
  table.UnlockTable();

  // Semaphores run from 1 to 1024. A number outside that range gives false instead of an error,
  // the same answer as a semaphore that is taken.
  for (std::int32_t refused : {0, -1, 1025}) EXPECT_FALSE(mine.LockSemaphore(refused)) << refused;
  EXPECT_TRUE(mine.LockSemaphore(1));
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_FALSE(table.LockSemaphore(1));
  EXPECT_TRUE(table.LockSemaphore(2));
  EXPECT_TRUE(mine.UnlockSemaphore(1));
  EXPECT_FALSE(mine.UnlockSemaphore(0));
  EXPECT_TRUE(table.LockSemaphore(1));
  theirs.CloseTable(table, false, false, false, false);  // releases its semaphores
  // Semaphore 2 was held by the other session until its table closed, so getting it shows that the
  // close let it go.
  EXPECT_TRUE(mine.LockSemaphore(2));
}

// The holder is a real second process, so the refusal has to come from a lock on the file and not
// from anything the engine keeps in memory.
TEST_F(TableLockingTest, ARecordHeldByAnotherProcessIsRefused) {
  const std::string path = dir.Path().string();
  THoldingChild child([path] {
    // Static, so the shop and its record lock outlive this function; a local one would be
    // destroyed on return and the lock with it.
    static std::unique_ptr<TShop> held;
    held = std::make_unique<TShop>(path);
    return held->Open("customer").LockRecord(3) ? 1 : 0;
  });
  ASSERT_EQ(child.SetupResult(), 0);
  TDataTable& table = shop.Open("customer");
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(3); }), err::RecordLock);
  EXPECT_FALSE(table.LockRecord(4));
  child.Release();
  EXPECT_FALSE(table.LockRecord(3));
}

// Other processes watch one counter, the one in the data file's header, so a write to the index
// file alone has to raise it too. A flush with nothing to write must leave it, or others would
// drop their caches for nothing.
TEST_F(TableLockingTest, AFlushRaisesTheDataCounterWhateverFileItWrote) {
  TDataTable& table = shop.Open("customer");
  const std::int32_t before = CounterOnDisk(Data());
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(CounterOnDisk(Data()), before);  // nothing to write

  ASSERT_FALSE(table.AcquireWriteLock());
  ChangeUnit(table, TTableFileKind::Index, 1, 0x33);
  table.FlushBuffers(false, false, false, false, false);
  table.ReleaseWriteLock();
  EXPECT_EQ(CounterOnDisk(Data()), before + 1);
  // One header and one unit: the changed index unit is in the file and nothing follows it.
  EXPECT_EQ(FileBytes(Index()).size(), static_cast<std::size_t>(kTestHeaderSize + kTestUnitSize));
  EXPECT_TRUE(table.FilesWritten);
}

// Descriptors written alone still move the data header's change counter,
// whichever file they belong to, so other processes re-read them.
TEST_F(TableLockingTest, WrittenDescriptorsRaiseTheDataCounter) {
  TDataTable& table = shop.Open("customer");
  for (TTableFileKind kind : {TTableFileKind::Data, TTableFileKind::Index}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Read again for each kind, because the pass before has already raised the counter by one.
    const std::int32_t before = CounterOnDisk(Data());
    // The flag is set by hand and no unit is dirty, so the descriptors are the sole reason for
    // this flush to write.
    TestFiles(table).DescriptorsPending[static_cast<std::size_t>(kind)] = true;
    ASSERT_FALSE(table.AcquireWriteLock());
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
    EXPECT_EQ(CounterOnDisk(Data()), before + 1);
  }
}

// Emptying must forget dirty units as well as the stored ones. Had one survived in the cache, the
// flush after it would write it behind the header and the file would be longer than
// kTestHeaderSize.
TEST_F(TableLockingTest, EmptyingATableLeavesBareHeadersThatOthersNotice) {
  TDataTable& table = shop.Open("customer", true);
  ChangeUnit(table, TTableFileKind::Index, 1, 0x21);
  ChangeUnit(table, TTableFileKind::Data, 1, 0x22);  // dirty: must never be written
  const std::int32_t before = CounterOnDisk(Data());
  table.EmptyTable();
  EXPECT_EQ(table.File(TTableFileKind::Data).CachedCount(), 0u);
  table.FlushBuffers(true, false, false, false, false);
  EXPECT_EQ(FileBytes(Data()).size(), static_cast<std::size_t>(kTestHeaderSize));
  EXPECT_EQ(FileBytes(Index()).size(), static_cast<std::size_t>(kTestHeaderSize));
  EXPECT_EQ(TestFiles(table).Data.Count, 0u);
  // The counter must not start again at its old value, or a process that remembers it would take
  // its cached units for current.
  EXPECT_GT(CounterOnDisk(Data()), before);

  // Both files hold no units now, so unit 1 is a new one in each. EmptyIndexFile must then cut the
  // index alone: the data file keeps its header and one unit.
  ChangeUnit(table, TTableFileKind::Data, 1, 0x23);
  ChangeUnit(table, TTableFileKind::Index, 1, 0x24);
  table.FlushBuffers(false, false, false, false, false);
  table.EmptyIndexFile();
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(FileBytes(Index()).size(), static_cast<std::size_t>(kTestHeaderSize));
  EXPECT_EQ(FileBytes(Data()).size(), static_cast<std::size_t>(kTestHeaderSize + kTestUnitSize));
}

TEST_F(TableLockingTest, OperatingSystemFlushFollowsEveryFileWrittenWhenForced) {
  TDataTable& table = shop.Open("customer");
  TTestTableFiles& files = TestFiles(table);
  ChangeUnit(table, TTableFileKind::Data, 1, 0x11);
  table.FlushBuffers(false, false, false, false, false);
  // The units were written, but the system was not asked to put them on disk. The data file still
  // counts as written, which matters for the forced flush that follows.
  EXPECT_EQ(files.Data.Flushes + files.Index.Flushes, 0);

  shop.session->SetForceBufferFlush(true);
  ChangeUnit(table, TTableFileKind::Index, 1, 0x22);
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(files.Index.Flushes, 1);
  // The data file's write of the unforced flush reaches the disk before the
  // index file is written, and its rewritten header after.
  EXPECT_EQ(files.Data.Flushes, 2);

  // With the session's setting off again, the last argument of FlushBuffers forces this one flush.
  // The data file goes from 2 to 3, while the index file, not written since its own flush, stays
  // at 1.
  shop.session->SetForceBufferFlush(false);
  ChangeUnit(table, TTableFileKind::Data, 2, 0x22);
  table.FlushBuffers(false, false, false, false, true);
  EXPECT_EQ(files.Data.Flushes, 3);
  EXPECT_EQ(files.Index.Flushes, 1);
}

// A temporary table that goes when it closes (a canned result) is never
// forced to disk by the session's setting; an explicit flush still is.
TEST_F(TableLockingTest, TemporaryTableDiscardedOnCloseIsNotForcedToDisk) {
  TDataTable& table = shop.Open("customer");
  TTestTableFiles& files = TestFiles(table);
  shop.session->SetForceBufferFlush(true);
  struct TCase {
    bool Temporary;
    bool DiscardOnClose;
    int Flushes;
  };
  int before = 0;
  std::uint8_t value = 0x30;
  // Both flags are needed to escape the forced flush: a temporary table that is kept, or an
  // ordinary one discarded on close, is still flushed once.
  for (const TCase& c : {TCase{true, true, 0}, TCase{true, false, 1}, TCase{false, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.Temporary) + std::to_string(c.DiscardOnClose));
    table.Temporary = c.Temporary;
    table.DiscardOnClose = c.DiscardOnClose;
    EXPECT_EQ(table.ForceBufferFlush(), c.Flushes > 0);
    ChangeUnit(table, TTableFileKind::Index, 1, ++value);
    table.FlushBuffers(false, false, false, false, false);
    // Flushes adds up over the passes, so the count of this pass is the difference from the last
    // one.
    EXPECT_EQ(files.Index.Flushes - before, c.Flushes);
    before = files.Index.Flushes;
  }
  table.Temporary = true;
  table.DiscardOnClose = true;
  ChangeUnit(table, TTableFileKind::Index, 1, ++value);
  table.FlushBuffers(false, false, false, false, true);
  EXPECT_EQ(files.Index.Flushes - before, 1);
  // Puts the flags back so that the fixture's shop closes customer as an ordinary table.
  table.Temporary = false;
  table.DiscardOnClose = false;
}

TEST_F(TableLockingTest, AnotherProcessSeesTheChangeAndDropsItsCache) {
  TDataTable& table = shop.Open("customer");
  ASSERT_FALSE(table.AcquireWriteLock());
  ChangeUnit(table, TTableFileKind::Index, 1, 0x10);
  table.FlushBuffers(false, false, false, false, false);
  table.ReleaseWriteLock();
  // Brings data unit 2 into the cache, so there is an old copy for the other process's change to
  // make stale.
  EXPECT_EQ(UnitValue(table, 2), 2);
  EXPECT_EQ(table.File(TTableFileKind::Index).CachedCount(), 1u);
  // The lock calls return true when another process has changed the table since this one last
  // looked, and false when the cache may stay. The table's own flush above does not count as such
  // a change.
  ASSERT_FALSE(table.AcquireReadLock());  // nobody changed anything
  table.ReleaseReadLock();
  const std::int32_t counter = TestFiles(table).Data.ChangeCount;

  const std::string path = dir.Path().string();
  ASSERT_EQ(RunInChild([path] {
              TShop other(path);
              TDataTable& theirs = other.Open("customer");
              if (theirs.AcquireWriteLock()) return 1;
              ChangeUnit(theirs, TTableFileKind::Data, 2, 0x42);
              theirs.FlushBuffers(false, false, false, false, false);
              theirs.ReleaseWriteLock();
              return 0;
            }),
            0);

  // Fetching a cached unit does not look at the disk. Staleness is found when a lock is taken, so
  // code that needs current bytes has to take the lock first.
  EXPECT_EQ(UnitValue(table, 2), 2);  // still the cached bytes
  EXPECT_TRUE(table.AcquireReadLock());
  EXPECT_NE(TestFiles(table).Data.ChangeCount, counter);
  EXPECT_EQ(table.File(TTableFileKind::Data).CachedCount(), 0u);
  // The child wrote to the data file alone, yet the index cache goes too: the one counter does not
  // tell which file changed.
  EXPECT_EQ(table.File(TTableFileKind::Index).CachedCount(), 0u);
  EXPECT_EQ(UnitValue(table, 2), 0x42);
  table.ReleaseReadLock();
}

// A cursor holds a unit pinned (a page up the tree) when a miss further
// down takes the read lock and finds another process's change: the cache
// is dropped, but the pinned unit lives on with its bytes until it is
// released, and the next fetch reads the new bytes.
TEST_F(TableLockingTest, AUnitPinnedWhenTheCacheIsDroppedLivesUntilItIsReleased) {
  TDataTable& table = shop.Open("customer");
  TBufferedFile& data = table.File(TTableFileKind::Data);
  TBuffer* pinned = nullptr;
  // Keeps unit 2 pinned up to ReleaseBuffer further down; that call must come exactly once, and
  // pinned must not be used after it.
  ASSERT_TRUE(data.GetBuffer(nullptr, 0, 2, false, 0, pinned));
  const std::string path = dir.Path().string();
  ASSERT_EQ(RunInChild([path] {
              TShop other(path);
              TDataTable& theirs = other.Open("customer");
              if (theirs.AcquireWriteLock()) return 1;
              ChangeUnit(theirs, TTableFileKind::Data, 2, 0x42);
              theirs.FlushBuffers(false, false, false, false, false);
              theirs.ReleaseWriteLock();
              return 0;
            }),
            0);

  ASSERT_TRUE(table.AcquireReadLock());
  EXPECT_EQ(data.CachedCount(), 0u);
  // New buffers take whatever memory a freed one left.
  for (std::uint32_t n : {1u, 3u, 4u}) EXPECT_EQ(UnitValue(table, n), n);
  EXPECT_EQ(pinned->Number, 2u);
  EXPECT_EQ(pinned->Bytes()[0], 2) << "the pinned unit keeps the bytes it was read with";
  data.ReleaseBuffer(pinned);
  EXPECT_EQ(UnitValue(table, 2), 0x42);
  // Units 1, 3 and 4 and the freshly read 2 make four. The old copy of unit 2 did not return to
  // the cache when it was released.
  EXPECT_EQ(data.CachedCount(), 4u);
  table.ReleaseReadLock();
}

// Inside a transaction a flush leaves the files byte for byte as they were, even with arguments
// that ask for more than the plain one; the commit is what writes the units and the headers.
TEST_F(TableLockingTest, TransactionWritesNothingUntilCommit) {
  TDataTable& table = shop.Open("customer");
  const auto data = FileBytes(Data());
  const auto index = FileBytes(Index());
  shop.folder->StartTransaction();
  ASSERT_TRUE(table.InTransaction());
  ChangeUnit(table, TTableFileKind::Data, 1, 0x61);
  ChangeUnit(table, TTableFileKind::Data, 5, 0x65);  // a new unit
  ChangeUnit(table, TTableFileKind::Index, 1, 0x69);
  table.FlushBuffers(false, true, true, false, false);
  EXPECT_EQ(FileBytes(Data()), data);
  EXPECT_EQ(FileBytes(Index()), index);

  shop.folder->CommitTransaction(false);
  EXPECT_FALSE(shop.folder->InTransaction());
  EXPECT_FALSE(table.InTransaction());
  const auto committed = FileBytes(Data());
  ASSERT_EQ(committed.size(), static_cast<std::size_t>(kTestHeaderSize + 5 * kTestUnitSize));
  EXPECT_EQ(committed[kTestHeaderSize], 0x61);
  // Unit 5 starts after the header and four units, so this is its first byte.
  EXPECT_EQ(committed[kTestHeaderSize + 4 * kTestUnitSize], 0x65);
  // The old counter is taken from the bytes saved before the transaction, as the file itself has
  // changed by now.
  EXPECT_GT(CounterOnDisk(Data()), ReadI32LE(data.data() + 4));
  EXPECT_EQ(FileBytes(Index()).size(), static_cast<std::size_t>(kTestHeaderSize + kTestUnitSize));
}

// Rollback has to undo two things: the dirty units and the count in the header, which unit 5 had
// raised to 5 in memory.
TEST_F(TableLockingTest, RollbackDropsTheChangesAndRereadsTheHeaders) {
  TDataTable& table = shop.Open("customer");
  const auto data = FileBytes(Data());
  shop.folder->StartTransaction();
  ChangeUnit(table, TTableFileKind::Data, 1, 0x71);
  ChangeUnit(table, TTableFileKind::Data, 5, 0x75);
  table.FlushBuffers(false, true, false, false, false);
  EXPECT_EQ(TestFiles(table).Data.Count, 5u);
  shop.folder->RollbackTransaction();
  EXPECT_FALSE(table.InTransaction());
  // The header is read again from the file, where the count was never raised, so it is 4 once
  // more.
  EXPECT_EQ(TestFiles(table).Data.Count, 4u);
  EXPECT_EQ(UnitValue(table, 1), 1);
  // With nothing dirty left this flush must write nothing. A unit that survived the rollback would
  // show up in the file here.
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(FileBytes(Data()), data);
  shop.folder->RollbackTransaction();  // none running: nothing happens
}

// An unlock inside a transaction is noted in DeferredUnlocks and carried out when the transaction
// ends. Giving the lock up at once would let others lock a record whose change may still be rolled
// back.
TEST_F(TableLockingTest, ARecordUnlockedInATransactionStaysLockedToOthersUntilItEnds) {
  TDataTable& table = shop.Open("customer");
  TDataSession& other = shop.engine.CreateSession();
  // No retries: each refusal below comes after a single try.
  other.SetLockRetryCount(0);
  TDataDirectory& theirs = other.OpenDataDirectory("Shop", dir.Path().string(), false, false);
  theirs.TableFiles = MakeTestTableFiles;
  TDataTable& their = theirs.OpenTable("customer", "", true, false, false, false, false, false);

  shop.folder->StartTransaction();
  table.LockRecord(2);
  table.UnlockRecord(2);
  EXPECT_TRUE(table.DeferredUnlocks.TestBit(2));
  EXPECT_EQ(ErrorCodeOf([&] { their.LockRecord(2); }), err::RecordLock);
  EXPECT_FALSE(table.LockRecord(2));  // taken again without touching the file
  table.UnlockRecord(2);
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), err::TableLock);  // a record lock is kept
  shop.folder->CommitTransaction(false);
  // Committing clears the noted unlocks and frees the record, as the other session's lock on the
  // next line confirms.
  EXPECT_EQ(table.DeferredUnlocks.CountSetBits(), 0u);
  EXPECT_FALSE(their.LockRecord(2));
  their.UnlockRecord(2);

  // The whole-table lock is kept the same way.
  shop.folder->StartTransaction();
  EXPECT_FALSE(table.LockTable());
  table.UnlockTable();
  // To its own object the table is no longer locked, but the lock is still held against others.
  // Code that asks whether others are shut out must look at both flags.
  EXPECT_TRUE(table.TableLockDeferred);
  EXPECT_FALSE(table.TableLocked);
  EXPECT_EQ(ErrorCodeOf([&] { their.LockRecord(3); }), err::RecordLock);
  EXPECT_FALSE(table.LockTable());  // still held: taken again without the file
  table.UnlockTable();
  shop.folder->RollbackTransaction();
  EXPECT_FALSE(table.TableLockDeferred);
  EXPECT_FALSE(their.LockRecord(3));
}

TEST_F(TableLockingTest, ARestrictedTransactionCoversOnlyItsTables) {
  shop.Create("orders", 1);
  TDataTable& customer = shop.Open("customer");
  TDataTable& orders = shop.Open("orders");
  const auto data = FileBytes(Data());
  // Names match without regard to case and with or without the extension, so both of these mean
  // customer. The list is not made unique: the table then stands twice in TransactionTables, and
  // ending the transaction must cope with meeting it a second time.
  shop.folder->StartTransaction({"CUSTOMER.dat", "customer"});
  EXPECT_TRUE(shop.folder->IsRestricted());
  EXPECT_EQ(shop.folder->TransactionTables(), (std::vector<TDataTable*>{&customer, &customer}));
  EXPECT_TRUE(customer.InTransaction());
  EXPECT_FALSE(orders.InTransaction());
  EXPECT_NE(customer.TableLocks->GetFlags() & tl::Trans, 0);
  EXPECT_EQ(orders.TableLocks->GetFlags() & tl::Trans, 0);

  ChangeUnit(customer, TTableFileKind::Data, 1, 0x51);
  customer.FlushBuffers(false, true, false, false, false);
  // A table outside the transaction is not covered by it, so it takes its own write lock, and the
  // same flush call that held customer's change back writes this one.
  ASSERT_FALSE(orders.AcquireWriteLock());
  ChangeUnit(orders, TTableFileKind::Data, 1, 0x52);
  orders.FlushBuffers(false, true, false, false, false);
  orders.ReleaseWriteLock();
  EXPECT_EQ(FileBytes(Data()), data);
  EXPECT_EQ(FileBytes(dir.File("orders.dat"))[kTestHeaderSize], 0x52);

  shop.folder->CommitTransaction(false);
  EXPECT_EQ(FileBytes(Data())[kTestHeaderSize], 0x51);
  EXPECT_EQ(customer.TableLocks->GetFlags(), 0);
}

// False as the second argument of CommitTransaction writes the changes but keeps the transaction
// running, with its tables and its noted unlocks. The written state becomes the one a later
// rollback returns to.
TEST_F(TableLockingTest, AnIntermediateCommitWritesAndTheTransactionGoesOn) {
  shop.Create("orders", 1);
  TDataTable& table = shop.Open("customer");
  shop.folder->StartTransaction();
  TDataTable& joined = shop.Open("orders");  // opened later: joins the transaction
  EXPECT_TRUE(joined.InTransaction());
  table.LockRecord(1);
  ChangeUnit(table, TTableFileKind::Data, 1, 0x5C);
  table.FlushBuffers(false, true, false, false, false);
  table.UnlockRecord(1);
  shop.folder->CommitTransaction(false, false);
  EXPECT_EQ(FileBytes(Data())[kTestHeaderSize], 0x5C);
  EXPECT_TRUE(shop.folder->InTransaction());
  EXPECT_TRUE(table.InTransaction());
  // The unlock is still waiting, since the transaction that holds it back has not ended.
  EXPECT_TRUE(table.DeferredUnlocks.TestBit(1));

  ChangeUnit(table, TTableFileKind::Data, 1, 0x5D);
  table.FlushBuffers(false, true, false, false, false);
  shop.folder->RollbackTransaction();  // back to the intermediate commit
  EXPECT_EQ(UnitValue(table, 1), 0x5C);
  EXPECT_EQ(FileBytes(Data())[kTestHeaderSize], 0x5C);
  EXPECT_FALSE(joined.InTransaction());
  EXPECT_EQ(table.DeferredUnlocks.CountSetBits(), 0u);
}

TEST_F(TableLockingTest, ATableOpenedByTheTransactionIsClosedWhenItEnds) {
  shop.Create("orders", 1);
  // The table is not open yet, so starting the transaction opens it. It has no counted user, which
  // is why UseCount is 0 and why the end of the transaction closes it.
  shop.folder->StartTransaction({"orders"});
  ASSERT_EQ(shop.folder->OpenTableCount(), 1u);
  TDataTable& orders = shop.folder->OpenTableAt(0);
  EXPECT_EQ(orders.UseCount, 0);
  // A statement's use without a counted user leaves it to the transaction.
  EXPECT_EQ(&shop.folder->OpenTable("orders", "", true, true, false, false, false, false), &orders);
  shop.folder->CloseTable(orders, false, true, false, false);
  ASSERT_EQ(shop.folder->OpenTableCount(), 1u);
  EXPECT_TRUE(orders.InTransaction());
  // Destroys the transaction's hold on the table and closes it, so the reference orders must not
  // be used after this.
  shop.folder->RollbackTransaction();
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
}

TEST_F(TableLockingTest, AnotherProcessWaitsForTheTransactionOfATable) {
  TDataTable& table = shop.Open("customer");
  shop.folder->StartTransaction();
  ChangeUnit(table, TTableFileKind::Data, 1, 0x44);
  table.FlushBuffers(false, true, false, false, false);
  const std::string path = dir.Path().string();
  // Gives 0 when the write lock is refused and 1 when it is granted. The same function therefore
  // returns 0 during the transaction and 1 after it.
  auto writeFromChild = [path] {
    TShop other(path, [](TDataEngine& engine) {
      engine.SetTableWriteLockRetryCount(2);
      engine.SetTableWriteLockWaitTime(1);
    });
    TDataTable& theirs = other.Open("customer");
    return ErrorCodeOf([&] { theirs.AcquireWriteLock(); }) == err::TableWriteLock ? 0 : 1;
  };
  EXPECT_EQ(RunInChild(writeFromChild), 0);
  shop.folder->CommitTransaction(false);
  EXPECT_EQ(RunInChild(writeFromChild), 1);  // free again
}

// A commit whose flush fails leaves the table in the transaction: nothing
// of it reaches the file later, and a rollback drops it.
TEST_F(TableLockingTest, ACommitThatFailsToWriteKeepsTheTableInTheTransaction) {
  TDataTable& table = shop.Open("customer");
  const auto data = FileBytes(Data());
  shop.folder->StartTransaction();
  table.LockRecord(1);
  ChangeUnit(table, TTableFileKind::Data, 1, 0x7F);
  table.FlushBuffers(false, true, false, false, false);
  table.UnlockRecord(1);
  TestFiles(table).Data.FailWrites = true;
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CommitTransaction(false); }), err::WriteError);
  // Writes work again before the flush below. If the file still stays unchanged then, it is
  // because the table is in the transaction and not because writing fails.
  TestFiles(table).Data.FailWrites = false;
  EXPECT_TRUE(shop.folder->InTransaction());
  EXPECT_TRUE(table.InTransaction());
  EXPECT_TRUE(table.DeferredUnlocks.TestBit(1));
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(FileBytes(Data()), data);

  shop.folder->RollbackTransaction();
  EXPECT_FALSE(table.InTransaction());
  EXPECT_EQ(table.DeferredUnlocks.CountSetBits(), 0u);
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(FileBytes(Data()), data);
  // The unit is read from the file again: 1 as created, not the 0x7F of the commit that failed.
  EXPECT_EQ(UnitValue(table, 1), 1);
}

// A rollback that fails for one table still ends the transaction of every
// other one and releases the folder's transaction bytes.
TEST_F(TableLockingTest, ARollbackThatFailsForOneTableStillEndsEveryOther) {
  shop.Create("orders", 2);
  TDataTable& customer = shop.Open("customer");
  TDataTable& orders = shop.Open("orders");
  shop.folder->StartTransaction();
  // Locking and unlocking inside the transaction leaves a waiting unlock in both tables, so the
  // test can see whether the failing rollback still carries them out.
  orders.LockRecord(1);
  orders.UnlockRecord(1);
  customer.LockRecord(2);
  customer.UnlockRecord(2);
  // Both tables fail, so whichever is rolled back first, its error must not keep the other from
  // being finished.
  TestFiles(orders).Data.FailHeaderReads = true;
  TestFiles(customer).Data.FailHeaderReads = true;
  // The error is still reported to the caller, but the transaction is over by then, unlike after a
  // commit that fails.
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->RollbackTransaction(); }), err::ReadError);
  TestFiles(orders).Data.FailHeaderReads = false;
  TestFiles(customer).Data.FailHeaderReads = false;
  EXPECT_FALSE(shop.folder->InTransaction());
  for (TDataTable* table : {&customer, &orders}) {
    EXPECT_FALSE(table->InTransaction());
    EXPECT_EQ(table->DeferredUnlocks.CountSetBits(), 0u);
  }
  // The record bytes and the transaction bytes are free for another process.
  const std::string path = dir.Path().string();
  EXPECT_EQ(RunInChild([path] {
              TShop other(path, [](TDataEngine& engine) {
                engine.SetTableWriteLockRetryCount(2);
                engine.SetTableWriteLockWaitTime(1);
              });
              TDataTable& theirs = other.Open("customer");
              TDataTable& theirOrders = other.Open("orders");
              // The result is 0 if no step raised an error. The record locks try the bytes of the
              // waiting unlocks, and the write lock tries customer's share of the transaction
              // bytes.
              return ErrorCodeOf([&] {
                theirs.LockRecord(2);
                theirs.ReleaseReadLock();
                theirOrders.LockRecord(1);
                theirOrders.ReleaseReadLock();
                theirs.AcquireWriteLock();
                theirs.ReleaseWriteLock();
              });
            }),
            0);
}

TEST_F(TableLockingTest, AnExclusiveTableWritesItsBuffersWhenItJoinsATransaction) {
  TDataTable& table = shop.Open("customer", true);
  // An exclusively opened table has no TableLocks object, so code that handles transactions must
  // test the pointer before using it.
  EXPECT_EQ(table.TableLocks, nullptr);
  ChangeUnit(table, TTableFileKind::Data, 1, 0x31);
  // Starting the transaction writes the change made before it. Otherwise unit 1 would sit in the
  // cache among the transaction's own changes, and a rollback would drop it too.
  shop.folder->StartTransaction();
  EXPECT_EQ(FileBytes(Data())[kTestHeaderSize], 0x31);
  ChangeUnit(table, TTableFileKind::Data, 2, 0x32);
  shop.folder->RollbackTransaction();
  // Unit 2 is back to its first value, as it was changed after the start; unit 1 was already in
  // the file.
  EXPECT_EQ(UnitValue(table, 2), 2);
}

TEST_F(TableLockingTest, ClosingInsideATransactionKeepsTheTableOpen) {
  TDataTable& table = shop.Open("customer");
  shop.folder->StartTransaction();
  // The close is put off to the end of the transaction, so the reference stays good until the
  // commit below and not beyond it.
  shop.Close(table);
  ASSERT_EQ(shop.folder->OpenTableCount(), 1u);
  EXPECT_TRUE(table.IsOpen);
  shop.folder->CommitTransaction(false);
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

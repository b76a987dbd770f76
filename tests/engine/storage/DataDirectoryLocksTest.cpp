/*
 * Tests the lock file that gives a folder's tables their lock slots, and the locks that handles of
 * one or several processes take through them. A handle opens the lock file, creating or rebuilding
 * it if need be, and a table's place in the file's name list becomes its slot. Handles agree on
 * slots only while they share one list, so the tests compare the file's bytes, damage it, hold it
 * open elsewhere or make it unwritable. Child processes play the other programs and report through
 * their exit codes. The last test checks the byte offsets behind record, table and semaphore locks
 * in a data file.
 */
#include "engine/storage/DataDirectoryLocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine/base/ChildProcess.h"
#include "engine/base/FileSystem.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataFileLocks.h"
#include "support/EngineErrorCode.h"
#include "support/FaultFileSystem.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using belvane::testing::THoldingChild;
using testing::MessageOf;

// Runs the action and turns an engine error into its code, with 0 for an action that raised none.
// What the action returns is lost, so a lock call that merely returns false also counts as 0 here.
int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// An engine that gives up on a held lock quickly.
void QuickRetries(TDataEngine& engine) {
  // Three retries 1 ms apart keep the refusals in these tests short. The name handed to Start is
  // the one the tests look for in the folder.
  engine.SetTableReadLockRetryCount(3);
  engine.SetTableReadLockWaitTime(1);
  engine.SetTableWriteLockRetryCount(3);
  engine.SetTableWriteLockWaitTime(1);
  engine.SetTableTransLockRetryCount(3);
  engine.SetTableTransLockWaitTime(1);
  engine.Start("tarn.lck");
}

// Describes a folder on disk whose database is called Shop, the name the error messages quote. The
// lambda holds its own copy of the table names, so it stays usable after the argument is gone. The
// names matter only when a list has to be built; a sound lock file's own list wins over them.
TLockDirectoryInfo Folder(const TempDir& dir, std::vector<std::string> tables = {}) {
  return {dir.Path().string() + "/", false, "Shop", [tables] { return tables; }};
}

// A file that cannot be opened reads as empty, so a missing lock file shows up as a failed
// comparison and not as an exception.
std::vector<std::uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and rewrites the file in place rather than replacing it, so handles that already have
// it open see the new bytes. The tests that damage a list under an open handle depend on this.
void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The message an action raises; empty when it raises none.
using belvane::testing::InEngineChild;

TEST(LockFile, NewFileListsTheFolderTablesFromCounterOne) {
  TempDir dir;
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir, {"customer", "orders"}));
  locks.Open();
  EXPECT_FALSE(locks.IsLockingOff());
  // Counter 1, then the list length, which counts its own four bytes: 4 + (1 + 8) for customer +
  // (1 + 6) for orders = 20. Each name follows a byte giving its length, and both numbers are
  // little-endian.
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 20, 0, 0, 0, 8, 'c', 'u', 's', 't', 'o',
                                              'm', 'e', 'r', 6, 'o', 'r', 'd', 'e', 'r', 's'};
  EXPECT_EQ(FileBytes(dir.File("tarn.lck")), expected);
  EXPECT_EQ(locks.GetTableLocks("ORDERS").GetSlot(), 2) << "names are found without case";
  EXPECT_EQ(locks.GetLastCounter(), 1) << "finding a known name writes nothing";

  // A name missing from the list is appended, taking the next slot and moving the counter from 1
  // to 2. The list grows by a length byte and five letters, 20 + 6 = 26, and the letters start at
  // 4 + 20 + 1 = 25.
  TDataTableLocks& added = locks.GetTableLocks("notes");
  EXPECT_EQ(added.GetSlot(), 3);
  const std::vector<std::uint8_t> bytes = FileBytes(dir.File("tarn.lck"));
  EXPECT_EQ(ReadI32LE(&bytes[0]), 2);
  EXPECT_EQ(ReadU32LE(&bytes[4]), 26u);
  EXPECT_EQ(std::string(bytes.begin() + 25, bytes.end()), "notes");
}

TEST(LockFile, OtherHandleSeesOnlyTheNewNamesAndSkipsAnUnchangedCounter) {
  TempDir dir;
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks first(engine, Folder(dir, {"a"}));
  first.Open();
  // The file exists by now, so its list holds and the names this folder offers are not added: the
  // count stays at 1 instead of 2.
  TDataDirectoryLocks second(engine, Folder(dir, {"ignored"}));
  second.Open();
  EXPECT_EQ(second.GetTableCount(), 1u);
  EXPECT_EQ(first.GetTableLocks("b").GetSlot(), 2);
  EXPECT_EQ(second.GetTableLocks("b").GetSlot(), 2) << "the second handle re-reads the list";
  // This adds c and moves the counter to 3: 1 at creation, 2 with b, 3 with c. The first handle
  // then finds c in slot 3 through the changed counter, without adding it again.
  EXPECT_EQ(second.GetTableLocks("c").GetSlot(), 3);
  EXPECT_EQ(first.GetTableLocks("c").GetSlot(), 3);
  EXPECT_EQ(first.GetLastCounter(), 3);
}

TEST(LockFile, NamesAddedByAnotherProcessJoinTheListInTheirSlots) {
  TempDir dir;
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir, {"a"}));
  locks.Open();
  // The child adds b and c to the file while this process keeps its handle open. Its folder offers
  // no tables, so the slots it gets can only follow from a being in the file already.
  const int child = InEngineChild([&] {
    TDataEngine other;
    QuickRetries(other);
    TDataDirectoryLocks theirs(other, Folder(dir));
    theirs.Open();
    return theirs.GetTableLocks("b").GetSlot() == 2 && theirs.GetTableLocks("c").GetSlot() == 3 ? 0 : 1;
  });
  ASSERT_EQ(child, 0);
  EXPECT_EQ(locks.GetTableCount(), 1u) << "nothing is read until a name is looked up";
  // Asking for one new name takes in the whole list: b arrives along with c, hence three tables.
  // The counter of 3 is the one the child left, as this lookup adds nothing.
  EXPECT_EQ(locks.GetTableLocks("C").GetSlot(), 3);
  EXPECT_EQ(locks.GetTableCount(), 3u);
  EXPECT_EQ(locks.GetLastCounter(), 3);
}

TEST(LockFile, CounterWrapsFromTheLargestValueToOne) {
  TempDir dir;
  {
    std::ofstream out(dir.File("tarn.lck"), std::ios::binary);
    // The counter bytes are 0x7FFFFFFF in little-endian order, the largest signed 32-bit value.
    // The list length 6 is its own four bytes plus a length byte and the letter x.
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 6, 0, 0, 0, 1, 'x'};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir));
  locks.Open();
  EXPECT_EQ(locks.GetLastCounter(), 2147483647);
  EXPECT_EQ(locks.GetTableLocks("y").GetSlot(), 2);
  // Adding y would overflow the counter, so it starts over at 1, passing by zero and the negative
  // values. Handles compare the counter to notice a changed list, so it has to differ from the one
  // before.
  EXPECT_EQ(ReadI32LE(FileBytes(dir.File("tarn.lck")).data()), 1);
}

TEST(LockFile, BytesAfterTheListAreIgnored) {
  TempDir dir;
  {
    std::ofstream out(dir.File("tarn.lck"), std::ios::binary);
    // The list length of 6 ends the list after x. The five bytes behind it look like one more
    // name, but must not become a second table.
    const std::uint8_t bytes[] = {3, 0, 0, 0, 6, 0, 0, 0, 1, 'x', 4, 'o', 'l', 'd', '!'};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir));
  locks.Open();
  EXPECT_EQ(locks.GetTableCount(), 1u);
}

// Lock files whose name list does not decode.
const std::vector<std::vector<std::uint8_t>> kDamagedLists = {
    {3, 0, 0, 0, 200, 0, 0, 0, 1, 'x'},  // list longer than the file
    {3, 0, 0, 0, 6, 0, 0, 0, 9, 'x'},    // name longer than the list
    {3, 0, 0, 0, 2, 0, 0, 0},            // list length below its own size
    {3, 0, 0, 0, 6},                     // cut inside the list length
};

// The list a new lock file of the folder {customer, orders} holds.
const std::vector<std::uint8_t> kCustomerOrders = {1,   0,   0,   0,   20,  0,   0,   0,   8,   'c', 'u', 's',
                                                   't', 'o', 'm', 'e', 'r', 6,   'o', 'r', 'd', 'e', 'r', 's'};

// With nobody else holding the file, an open may replace a list that does not decode, since no
// lock can depend on the old slots. The child rebuilds it and stays alive, and this process must
// then arrive at the same slots.
TEST(LockFile, DamagedListIsRebuiltFromTheFolderTablesWhenNoOtherProcessHasItOpen) {
  for (const auto& damaged : kDamagedLists) {
    TempDir dir;
    WriteFile(dir.File("tarn.lck"), damaged);
    // The rebuilding process keeps a write lock on its slot of "orders".
    THoldingChild child([&] {
      // Static, so that the engine and its locks outlive the lambda: the child goes on holding
      // them after setup has returned. As plain locals they would be destroyed at the return, and
      // the write lock with them.
      static TDataEngine engine;
      QuickRetries(engine);
      static TDataDirectoryLocks locks(engine, Folder(dir, {"customer", "orders"}));
      locks.Open();
      if (locks.IsLockingOff()) return 1;
      if (locks.GetTableCount() != 2) return 2;
      return locks.GetTableLocks("orders").WriteLock(true) ? 0 : 3;
    });
    ASSERT_EQ(child.SetupResult(), 0) << "1: ran without locks, 2: wrong list, 3: no lock";
    EXPECT_EQ(FileBytes(dir.File("tarn.lck")), kCustomerOrders) << "rebuilt as a new lock file";

    TDataEngine engine;
    QuickRetries(engine);
    TDataDirectoryLocks locks(engine, Folder(dir, {"ignored"}));
    locks.Open();
    EXPECT_FALSE(locks.IsLockingOff());
    EXPECT_EQ(ErrorCodeOf([&] { locks.GetTableLocks("orders").ReadLock(); }), err::TableReadLock)
        << "both processes lock orders in the same slot";
    // The child's lock covers the slot of orders alone, so customer can still be locked. A list
    // built from this handle's own folder would have had neither name in the expected slot.
    EXPECT_TRUE(locks.GetTableLocks("customer").WriteLock(true));
  }
}

// Rebuilding could give a table another slot while someone still holds a lock by the old one, so
// an open must fail as long as another handle is there. The three parts are a holder in another
// process, a holder in this process, and no holder at all.
TEST(LockFile, DamagedListHeldOpenElsewhereFailsTheOpenAndIsLeftAlone) {
  TempDir dir;
  const std::string expected = "Tarn Engine Error # 10221 Cannot read lock the lock file for the database 'Shop'";
  const std::vector<std::uint8_t>& damaged = kDamagedLists[0];
  {
    THoldingChild child([&] {
      static TDataEngine engine;
      QuickRetries(engine);
      static TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
      locks.Open();
      return locks.GetTableLocks("customer").ReadLock() ? 0 : 1;
    });
    ASSERT_EQ(child.SetupResult(), 0);
    // The damage comes after the child has opened the file and locked customer, so the child goes
    // on using slots from the sound list.
    WriteFile(dir.File("tarn.lck"), damaged);
    TDataEngine engine;
    QuickRetries(engine);
    TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
    EXPECT_EQ(MessageOf([&] { locks.Open(); }), expected);
    // A refused open must not fall back to running without locks, which would let this handle
    // write past the child's read lock.
    EXPECT_FALSE(locks.IsLockingOff());
    EXPECT_EQ(FileBytes(dir.File("tarn.lck")), damaged);
  }
  // Another handle of this process holds its slots just as well.
  TDataEngine engine;
  QuickRetries(engine);
  {
    // The child is gone by now, so this open rebuilds the list left damaged above. The file is
    // then damaged once more under this handle.
    TDataDirectoryLocks first(engine, Folder(dir, {"customer"}));
    first.Open();
    ASSERT_FALSE(first.IsLockingOff());
    WriteFile(dir.File("tarn.lck"), damaged);
    TDataDirectoryLocks second(engine, Folder(dir, {"customer"}));
    EXPECT_EQ(MessageOf([&] { second.Open(); }), expected);
  }
  // Both earlier handles closed with their block, so the same damage that stopped the second open
  // is now repaired, and customer is back in slot 1.
  TDataDirectoryLocks alone(engine, Folder(dir, {"customer"}));
  alone.Open();
  EXPECT_FALSE(alone.IsLockingOff());
  EXPECT_EQ(alone.GetTableLocks("customer").GetSlot(), 1);
}

TEST(LockFile, ALockFileHeldAwayThroughEveryAttemptFailsTheOpenInsteadOfRunningWithoutLocks) {
  TempDir dir;
  {
    TDataEngine engine;
    QuickRetries(engine);
    TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
    locks.Open();
    ASSERT_FALSE(locks.IsLockingOff());
  }
  const auto sound = FileBytes(dir.File("tarn.lck"));
  // Another process holds the sound file alone longer than the open retries.
  THoldingChild child([&] { return OpenOSFile(dir.File("tarn.lck"), false, true, false, false) >= 0 ? 0 : 1; });
  ASSERT_EQ(child.SetupResult(), 0);
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
  EXPECT_EQ(MessageOf([&] { locks.Open(); }),
            "Tarn Engine Error # 10221 Cannot read lock the lock file for the database 'Shop'");
  // Being kept out by another process is a reason to fail, not to go without locks: that process
  // is using locks, and this one would ignore them.
  EXPECT_FALSE(locks.IsLockingOff());
  EXPECT_EQ(FileBytes(dir.File("tarn.lck")), sound);
}

TEST(LockFile, ProcessesFindingItDamagedAtOnceAllRunWithTheOneRebuiltList) {
  TempDir dir;
  WriteFile(dir.File("tarn.lck"), kDamagedLists[1]);
  constexpr int kProcesses = 6;
  // The pipe is a starting gate and carries no data. A child waits in read until the last write
  // end is closed, which happens when the parent closes its own after the final fork.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child has inherited a write end and must close it. One left open would keep the end
      // of file from ever coming, and the children would wait on each other.
      close(go[1]);
      char c;
      // End of file gives 0 and opens the gate; any other result means the gate itself failed,
      // reported as 97. The child leaves by _exit so that it does not run on through the parent's
      // tests.
      if (read(go[0], &c, 1) != 0) _exit(97);
      int code = 0;
      try {
        TDataEngine engine;
        QuickRetries(engine);
        TDataDirectoryLocks locks(engine, Folder(dir, {"customer", "orders"}));
        locks.Open();
        if (locks.IsLockingOff()) {
          code = 1;
        } else if (locks.GetTableLocks("orders").GetSlot() != 2) {
          code = 2;
        }
      } catch (const ETarnEngineError&) {
        code = 3;
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  // Under a heavy load a process may run out of attempts while the others
  // take turns with the file: it is refused with the lock-file error, which
  // is safe. None may run without locks or by another list's slots.
  int opened = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == 3) << code << " (1: ran without locks, 2: wrong slot)";
    if (code == 0) ++opened;
  }
  // Without this the test would also pass if every process had been refused.
  EXPECT_GE(opened, 1);
  EXPECT_EQ(FileBytes(dir.File("tarn.lck")), kCustomerOrders) << "rebuilt once";
}

// Once a handle is open its slots are in use, so damage found later is reported as a read error
// and not repaired. The lookup asks for a name the handle does not know, since a known one could
// be answered without the file.
TEST(LockFile, ListDamagedAfterTheOpenRaisesAReadError) {
  TempDir dir;
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
  locks.Open();
  for (const auto& damaged : kDamagedLists) {
    WriteFile(dir.File("tarn.lck"), damaged);
    EXPECT_EQ(ErrorCodeOf([&] { locks.GetTableLocks("orders"); }), err::ReadError);
  }
}

// A name added to the list gives the table its lock slot in every process:
// a list whose flush to disk failed may be lost, so adding the name fails
// with the write error naming the lock file, and the name is not taken.
TEST(LockFile, ANewNameWhoseListFailsToReachTheDiskRaisesAWriteError) {
  TempDir dir;
  TDataEngine engine;
  QuickRetries(engine);
  testing::TFaultFileSystem files;
  files.SetRealSync(false);
  TFileSystemGuard guard(files);
  TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
  locks.Open();
  const auto lockFile = [](const std::string& path) { return path.ends_with("tarn.lck"); };
  // Armed after the open, so that the failure falls on the flush made for the new name and not on
  // anything the open does.
  files.Arm({.Call = testing::TFileCall::Sync, .Nth = 1, .Only = lockFile, .Error = EIO});
  try {
    locks.GetTableLocks("orders");
    ADD_FAILURE() << "the failed flush was taken as success";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode, err::WriteError);
    EXPECT_TRUE(error.ErrorTableName.ends_with("tarn.lck")) << error.ErrorTableName;
  }
  EXPECT_EQ(files.Failures(), 1);
  // The handle must stay as it was before the attempt, with one table and counter 1. Had it kept
  // orders in slot 2 while the list was lost, another process could give slot 2 to a different
  // table.
  EXPECT_EQ(locks.GetTableCount(), 1u);
  EXPECT_EQ(locks.GetLastCounter(), 1);
}

// Where the lock file cannot be created or written, every process runs
// without locks, and a damaged one is left as it is.
TEST(LockFile, UnwritableLockFileRunsWithoutLocksInEveryProcess) {
  struct TCase {
    const char* What;
    bool Damaged;  // a damaged lock file with the read-only attribute, else a folder in its place
  };
  for (const TCase& c : {TCase{"folder in the lock file's place", false}, TCase{"read-only damaged file", true}}) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    const std::string name = dir.File("tarn.lck");
    if (c.Damaged) {
      WriteFile(name, kDamagedLists[0]);
      ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    } else {
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    }
    // The child and then this process try the same folder, since running without locks has to be
    // the answer in each. A process that did lock while the others did not would be relying on
    // locks nobody else respects.
    const int child = InEngineChild([&] {
      TDataEngine engine;
      QuickRetries(engine);
      TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
      locks.Open();
      if (!locks.IsLockingOff()) return 1;
      return locks.GetTableLocks("customer").WriteLock(true) ? 0 : 2;
    });
    EXPECT_EQ(child, 0) << "1: ran with locks, 2: lock refused";
    TDataEngine engine;
    QuickRetries(engine);
    TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
    locks.Open();
    EXPECT_TRUE(locks.IsLockingOff());
    EXPECT_TRUE(locks.GetTableLocks("customer").WriteLock(true));
    if (c.Damaged) {
      // The file could not be repaired in place, so it must not have been replaced either. The
      // other case has a folder here and no bytes to compare.
      EXPECT_EQ(FileBytes(name), kDamagedLists[0]);
    }
  }
}

TEST(LockFile, ReadOnlyOrUncreatableLockFileRunsWithoutLocking) {
  TempDir dir;
  {
    std::ofstream out(dir.File("tarn.lck"), std::ios::binary);
    // A sound but empty list: counter 1 and a length of 4, which is just the length field itself.
    // Only the read-only mode set below can therefore turn locking off.
    const std::uint8_t bytes[] = {1, 0, 0, 0, 4, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  chmod(dir.File("tarn.lck").c_str(), 0444);
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir));
  locks.Open();
  EXPECT_TRUE(locks.IsLockingOff());
  TDataTableLocks& table = locks.GetTableLocks("t");
  EXPECT_TRUE(table.WriteLock(true));
  // The first handle still has its write lock on the same table. With locking on, this second one
  // would be refused.
  TDataDirectoryLocks other(engine, Folder(dir));
  other.Open();
  EXPECT_TRUE(other.GetTableLocks("t").WriteLock(true)) << "locking off: every lock succeeds";

  // Here the folder itself does not exist, so the lock file cannot be created. The open must still
  // return normally.
  TDataDirectoryLocks missing(engine, {dir.File("no/such/folder/"), false, "Gone", {}});
  missing.Open();
  EXPECT_TRUE(missing.IsLockingOff());
  EXPECT_TRUE(missing.GetTableLocks("t").ReadLock());
}

// Handles of one engine share the lock file in memory just as they share one on disk: the second
// finds a and b in it, and its read lock is refused while the first holds b.
TEST(LockFile, InMemoryFolderKeepsItsListInTheMemoryFile) {
  TDataEngine engine;
  QuickRetries(engine);
  const TLockDirectoryInfo memory{"Memory/", true, "Memory", [] { return std::vector<std::string>{"a"}; }};
  TDataDirectoryLocks first(engine, memory);
  first.Open();
  EXPECT_FALSE(first.IsLockingOff());
  EXPECT_TRUE(engine.FileExists("Memory/tarn.lck", true));
  EXPECT_EQ(first.GetTableLocks("b").GetSlot(), 2);
  TDataDirectoryLocks second(engine, memory);
  second.Open();
  EXPECT_EQ(second.GetTableCount(), 2u);
  ASSERT_TRUE(first.GetTableLocks("b").WriteLock(false));
  EXPECT_EQ(ErrorCodeOf([&] { second.GetTableLocks("b").ReadLock(); }), err::TableReadLock);
}

TEST(LockFile, TheFourThousandNinetySixthNameIsAcceptedTheNextRefused) {
  TempDir dir;
  std::vector<std::string> names;
  // Numbering from 1 makes each name match its slot, so t17 is in slot 17. The 4095 names leave
  // room for exactly one more.
  for (int i = 1; i <= 4095; ++i) names.push_back("t" + std::to_string(i));
  TDataEngine engine;
  QuickRetries(engine);
  TDataDirectoryLocks locks(engine, Folder(dir, names));
  locks.Open();
  EXPECT_EQ(locks.GetTableLocks("last").GetSlot(), 4096);
  EXPECT_EQ(ErrorCodeOf([&] { locks.GetTableLocks("one more"); }), err::DatabaseFull);
  // The refusal must leave the list usable: a name that is already in it keeps its slot.
  EXPECT_EQ(locks.GetTableLocks("t17").GetSlot(), 17);
}

// Creating the file and writing its list are separate steps for the processes to collide in. Each
// must end up with locks on and customer in slot 1, whether it created the file or found it. The
// pipe gate works as in the damaged-list race above.
TEST(LockFile, ProcessesRacingToCreateItAllRunWithLocks) {
  TempDir dir;
  constexpr int kProcesses = 8;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(97);
      TDataEngine engine;
      QuickRetries(engine);
      TDataDirectoryLocks locks(engine, Folder(dir, {"customer"}));
      locks.Open();
      if (locks.IsLockingOff()) _exit(1);
      if (locks.GetTableLocks("customer").GetSlot() != 1) _exit(2);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // releases every child at once
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: ran without locks, 2: wrong slot";
  }
  const std::vector<std::uint8_t> bytes = FileBytes(dir.File("tarn.lck"));
  // Checked first because the next line takes iterators up to byte 17: counter 4, list length 4
  // and one length byte make 9, and customer has 8 letters.
  ASSERT_GE(bytes.size(), 17u);
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 17), "customer");
}

// Keeps one open handle whose customer table the test locks, and tries the same table from
// elsewhere. Both probes open a handle of their own, run one action and close it, so a lock they
// obtain is gone before the next probe.
class TableLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuickRetries(Engine);
    Locks = std::make_unique<TDataDirectoryLocks>(Engine, Folder(Dir, {"customer"}));
    Locks->Open();
    ASSERT_FALSE(Locks->IsLockingOff());
  }
  TDataTableLocks& Table() { return Locks->GetTableLocks("customer"); }

  // The outcome of Action on the table from a second handle of this process.
  int FromSecondHandle(const std::function<void(TDataTableLocks&)>& action) {
    // Two handles in one process must exclude each other as two processes do. Classic fcntl locks
    // belong to the process and would not conflict here. The folder is given without names because
    // customer is already in the file.
    TDataDirectoryLocks other(Engine, Folder(Dir));
    other.Open();
    return ErrorCodeOf([&] { action(other.GetTableLocks("customer")); });
  }
  // The outcome in another process: 0 or 100 + the error code mod 100.
  int FromOtherProcess(const std::function<void(TDataTableLocks&)>& action) {
    // An exit status holds a single byte, so an engine error code has to be shortened: 10221 would
    // come back as 100 + 21 = 121. The offset of 100 keeps errors apart from 0 for success and 1
    // for running without locks.
    return InEngineChild([&] {
      TDataEngine engine;
      QuickRetries(engine);
      TDataDirectoryLocks other(engine, Folder(Dir));
      other.Open();
      if (other.IsLockingOff()) return 1;
      action(other.GetTableLocks("customer"));
      return 0;
    });
  }

  TempDir Dir;
  TDataEngine Engine;
  // Declared last so that it is destroyed first: the handle closes while its engine and the folder
  // still exist.
  std::unique_ptr<TDataDirectoryLocks> Locks;
};

// The probes drop the returned flag, so a refusal counts only when it is raised as an error.
// WriteLock with true also takes the table's transaction byte; with false it takes the write
// window alone.
const auto kRead = [](TDataTableLocks& t) { t.ReadLock(); };
const auto kWrite = [](TDataTableLocks& t) { t.WriteLock(true); };
const auto kWindowOnly = [](TDataTableLocks& t) { t.WriteLock(false); };
const auto kTrans = [](TDataTableLocks& t) { t.TransLock(); };

TEST_F(TableLocksTest, ReadersShareAWriterExcludesThem) {
  ASSERT_TRUE(Table().ReadLock());
  // False does not mean refused: a refusal is raised as an error. It says that this call took no
  // new lock, so the caller has nothing to release for it.
  EXPECT_FALSE(Table().ReadLock()) << "already held";
  EXPECT_EQ(FromSecondHandle(kRead), 0);
  EXPECT_EQ(FromOtherProcess(kRead), 0);
  EXPECT_EQ(FromSecondHandle(kWindowOnly), err::TableWriteLock);
  EXPECT_EQ(FromOtherProcess(kWindowOnly), 100 + err::TableWriteLock % 100);
  Table().ReadUnlock();
  EXPECT_EQ(Table().GetFlags(), 0);
  EXPECT_EQ(FromSecondHandle(kWindowOnly), 0);
  EXPECT_EQ(FromOtherProcess(kWindowOnly), 0);
}

TEST_F(TableLocksTest, WriterExcludesReadersAndWriters) {
  EXPECT_TRUE(Table().WriteLock(true)) << "the transaction byte was taken by this call";
  EXPECT_EQ(Table().GetFlags(), tl::Write | tl::Trans);
  EXPECT_FALSE(Table().WriteLock(true));
  EXPECT_EQ(FromSecondHandle(kRead), err::TableReadLock);
  EXPECT_EQ(FromOtherProcess(kRead), 100 + err::TableReadLock % 100);
  EXPECT_EQ(FromSecondHandle(kWrite), err::TableWriteLock);
  EXPECT_EQ(FromOtherProcess(kWrite), 100 + err::TableWriteLock % 100);
  // The transaction is refused because the write lock took the transaction byte too, as the two
  // flags above show.
  EXPECT_EQ(FromOtherProcess(kTrans), 100 + err::TransLock % 100);
  Table().WriteUnlock(true);
  EXPECT_EQ(Table().GetFlags(), 0);
  EXPECT_EQ(FromOtherProcess(kWrite), 0);
  EXPECT_EQ(FromSecondHandle(kRead), 0);
}

TEST_F(TableLocksTest, WriterOutsideATransactionWaitsForOneThatHoldsTheTable) {
  ASSERT_TRUE(Table().TransLock());
  EXPECT_FALSE(Table().TransLock());
  EXPECT_FALSE(Table().ReadLock()) << "a held lock of the table makes the read lock a no-op";
  EXPECT_EQ(FromSecondHandle(kTrans), err::TransLock);
  // The full write lock fails on the transaction byte, yet the error is the write lock's own and
  // not the transaction's.
  EXPECT_EQ(FromOtherProcess(kWrite), 100 + err::TableWriteLock % 100);
  EXPECT_EQ(FromOtherProcess(kWindowOnly), 0) << "the window alone is free";
  // The failed write lock left the other handle without any lock.
  EXPECT_EQ(FromSecondHandle([](TDataTableLocks& t) {
              EXPECT_EQ(ErrorCodeOf([&] { t.WriteLock(true); }), err::TableWriteLock);
              EXPECT_EQ(t.GetFlags(), 0);
              // Shows that the failed call gave back the window it needs along with the
              // transaction byte. A flag cleared without the lock being released would not be
              // enough for other handles.
              t.WriteLock(false);
            }),
            0);
  Table().TransUnlock();
  EXPECT_EQ(FromOtherProcess(kWrite), 0);
}

TEST_F(TableLocksTest, ReadLockWaitsItsRetriesBeforeGivingUp) {
  ASSERT_TRUE(Table().WriteLock(false));
  // A separate process brings its own engine, so its longer waits do not touch the fixture's. Four
  // retries of 25 ms give the 100 ms lower bound; there is no upper bound, since a busy machine
  // may take longer.
  const int elapsed = InEngineChild([&] {
    TDataEngine engine;
    engine.SetTableReadLockRetryCount(4);
    engine.SetTableReadLockWaitTime(25);
    engine.Start("tarn.lck");
    TDataDirectoryLocks other(engine, Folder(Dir));
    other.Open();
    const auto start = std::chrono::steady_clock::now();
    const int code = ErrorCodeOf([&] { other.GetTableLocks("customer").ReadLock(); });
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (code != err::TableReadLock) return 1;
    // Four retries 25 ms apart.
    return waited >= 100 ? 0 : 2;
  });
  EXPECT_EQ(elapsed, 0) << "1: wrong error, 2: gave up too early";
  Table().WriteUnlock(false);
}

TEST_F(TableLocksTest, DroppedLockObjectReleasesItsLocksForTheOtherHandles) {
  {
    TDataDirectoryLocks other(Engine, Folder(Dir));
    other.Open();
    ASSERT_TRUE(other.GetTableLocks("customer").WriteLock(true));
    EXPECT_EQ(ErrorCodeOf([&] { Table().ReadLock(); }), err::TableReadLock);
  }
  // The other handle was closed without unlocking, so its destruction must have freed both the
  // write window and the transaction byte.
  EXPECT_TRUE(Table().WriteLock(true));
}

TEST_F(TableLocksTest, FolderWideLocksCoverEveryTable) {
  // Looked up before the folder-wide lock, so this entry must have its flag set by the lock
  // itself. The reference is used throughout, so the entry has to stay in place.
  TDataTableLocks& orders = Locks->GetTableLocks("orders");
  Locks->LockAllTables();
  EXPECT_EQ(orders.GetFlags(), tl::Write);
  EXPECT_EQ(FromOtherProcess(kRead), 100 + err::TableReadLock % 100);
  Locks->UnlockAllTables();
  EXPECT_EQ(orders.GetFlags(), 0);
  Locks->LockAllTransactions();
  EXPECT_EQ(Table().GetFlags(), tl::Trans);
  EXPECT_EQ(FromOtherProcess(kTrans), 100 + err::TransLock % 100);
  // Holding all transactions does not shut out readers; only a transaction on the table is
  // refused. Locking all tables above did shut them out.
  EXPECT_EQ(FromOtherProcess(kRead), 0);
  Locks->UnlockAllTransactions();
  EXPECT_EQ(FromOtherProcess(kTrans), 0);
}

// A table first named while a folder-wide lock is held lies under it like
// every other: its entry says so, or a read of a table that joined the
// transaction would take a read lock and re-read its headers over the
// transaction's changes.
TEST_F(TableLocksTest, ANameFirstSeenUnderAFolderWideLockIsCoveredByIt) {
  struct TCase {
    const char* Name;
    std::function<void()> Lock;
    std::function<void()> Unlock;
    std::uint8_t Flag;
  };
  const TCase cases[] = {
      {"all transactions", [&] { Locks->LockAllTransactions(); }, [&] { Locks->UnlockAllTransactions(); }, tl::Trans},
      {"all tables", [&] { Locks->LockAllTables(); }, [&] { Locks->UnlockAllTables(); }, tl::Write},
  };
  // Gives each case fresh names, here0 and there0, then here1 and there1. A name used again would
  // already be in the list and not be first seen under the lock.
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string here = "here" + std::to_string(n);
    const std::string there = "there" + std::to_string(n++);
    TDataDirectoryLocks other(Engine, Folder(Dir));
    other.Open();
    c.Lock();
    TDataTableLocks& namedHere = Locks->GetTableLocks(here);
    // Another handle adds a name; this one meets it when it re-reads the list.
    other.GetTableLocks(there);
    TDataTableLocks& namedThere = Locks->GetTableLocks(there);
    // The first reference is used after the second lookup has added an entry, so entries must not
    // move when the list grows.
    for (TDataTableLocks* entry : {&namedHere, &namedThere}) {
      EXPECT_EQ(entry->GetFlags(), c.Flag) << entry->GetTableName();
      EXPECT_FALSE(entry->ReadLock()) << entry->GetTableName() << ": the folder-wide lock already holds it";
    }
    c.Unlock();
    // The read locks above took nothing, so lifting the folder-wide lock must leave both entries
    // without flags.
    EXPECT_EQ(namedHere.GetFlags(), 0);
    EXPECT_EQ(namedThere.GetFlags(), 0);
  }
}

// Locks are single bytes counted down from L = 4294967295. Record n is at L - n, so record 5 is
// byte 4294967290; semaphore s lies R = 200000000 further down at L - R - s, so semaphore 1 is
// byte 4094967294. The child checks these offsets directly and then through a lock object of its
// own.
TEST(DataFileLocks, RecordTableAndSemaphoreBytes) {
  TempDir dir;
  const std::string name = dir.File("customer.dat");
  { std::ofstream(name, std::ios::binary) << "data"; }
  TDataEngine engine;
  QuickRetries(engine);
  bool readOnly = false;
  bool readOnlyAttribute = false;
  TBaseFile* file = nullptr;
  const std::int32_t handle = engine.OpenFile(name, false, false, false, false, readOnly, readOnlyAttribute, file);
  ASSERT_GE(handle, 0);
  TDataFileLocks locks(*file, engine.LockLayout());

  ASSERT_TRUE(locks.LockRecord(5));
  EXPECT_FALSE(locks.LockRecord(5)) << "a second handle of this process is refused";
  EXPECT_FALSE(locks.LockRecordRegion()) << "the table lock conflicts with every record lock";
  EXPECT_TRUE(locks.LockSemaphore(1));
  // Numbers out of range are refused by returning false, not by an error: semaphore 1025 here, and
  // record 0 below, as records count from 1.
  EXPECT_FALSE(locks.LockSemaphore(1025));
  EXPECT_FALSE(locks.LockRecord(0));

  // Another process sees exactly the bytes L - 5 and L - R - 1 locked.
  const int probe = InEngineChild([&] {
    // Opened anew in the child. The descriptor inherited over the fork shares the parent's open
    // file description, and its locks would not show as conflicts there.
    const int fd = open(name.c_str(), O_RDWR);
    auto locked = [&](std::int64_t offset, std::int64_t length) {
      // Zeroed because the OFD commands require l_pid to be 0. The call takes no lock: it
      // overwrites l_type with F_UNLCK when the range is free, and otherwise describes a lock in
      // the way.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = offset;
      lock.l_len = length;
      fcntl(fd, F_OFD_GETLK, &lock);
      return lock.l_type != F_UNLCK;
    };
    if (!locked(4294967295 - 5, 1)) return 1;
    // The bytes on either side must be free, which proves that the lock is one byte long. A wider
    // one would block neighbouring records.
    if (locked(4294967295 - 4, 1) || locked(4294967295 - 6, 1)) return 2;
    if (!locked(4294967295 - 200000000 - 1, 1)) return 3;
    if (locked(4294967295 - 200000000 - 2, 1)) return 4;
    TDataEngine other;
    bool ro = false;
    bool roAttribute = false;
    TBaseFile* otherFile = nullptr;
    const std::int32_t otherHandle = other.OpenFile(name, false, false, false, false, ro, roAttribute, otherFile);
    if (otherHandle < 0) return 5;
    TDataFileLocks otherLocks(*otherFile, other.LockLayout());
    if (otherLocks.LockRecord(5)) return 6;
    if (!otherLocks.LockRecord(6)) return 7;
    if (otherLocks.LockRecordRegion()) return 8;
    if (otherLocks.LockSemaphore(1)) return 9;
    if (!otherLocks.LockSemaphore(2)) return 10;
    return 0;
  });
  EXPECT_EQ(probe, 0);

  EXPECT_TRUE(locks.UnlockRecord(5));
  // The table lock covers the bytes of the records, so it succeeds only now that record 5 is
  // released. While it is held, record 9 is refused to this object and to another process alike.
  EXPECT_TRUE(locks.LockRecordRegion());
  EXPECT_FALSE(locks.LockRecord(9));
  EXPECT_EQ(InEngineChild([&] {
              TDataEngine other;
              bool ro = false;
              bool roAttribute = false;
              TBaseFile* otherFile = nullptr;
              if (other.OpenFile(name, false, false, false, false, ro, roAttribute, otherFile) < 0) return 5;
              return TDataFileLocks(*otherFile, other.LockLayout()).LockRecord(9) ? 1 : 0;
            }),
            0);
  EXPECT_TRUE(locks.UnlockRecordRegion());
  EXPECT_TRUE(locks.LockRecord(9));
  EXPECT_TRUE(locks.UnlockRecord(9));
  EXPECT_TRUE(locks.UnlockSemaphore(1));
  engine.CloseFile(file, false, handle);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

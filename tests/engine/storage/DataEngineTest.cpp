/*
 * Exercises TDataEngine from outside, mostly through its public calls and the bytes left on disk.
 * A test sets values while the engine is stopped, calls Start, opens files, sessions or tables,
 * calls Stop, and then checks what survived: settings and sessions stay, folders, temporary files
 * and in-memory files go. Locks are judged from a child process with an engine of its own, whose
 * return value reaches the parent as a plain number. Where a change must still be unwritten when
 * Stop runs, the test dirties a cached buffer by hand and compares the data file afterwards.
 */
#include "engine/storage/DataEngine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/ChildProcess.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/BaseFile.h"
#include "support/TempDir.h"
#include "tests/engine/storage/CutFiles.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(DataEngine, FreshEngineHasTheDefaults) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
  EXPECT_FALSE(engine.Active());
  EXPECT_FALSE(engine.Windows95());
  // Three kinds of file (data, index, BLOB) in four groups: live, backup, upgrade, temporary. The
  // temporary group has the same extensions as the live one, so an extension alone does not tell a
  // temporary table from a lasting one.
  const std::vector<std::string> extensions = {
      s.TableDataExtension,        s.TableIndexExtension,        s.TableBlobExtension,
      s.TableDataBackupExtension,  s.TableIndexBackupExtension,  s.TableBlobBackupExtension,
      s.TableDataUpgradeExtension, s.TableIndexUpgradeExtension, s.TableBlobUpgradeExtension,
      s.TableDataTempExtension,    s.TableIndexTempExtension,    s.TableBlobTempExtension};
  EXPECT_EQ(extensions, (std::vector<std::string>{".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup", ".iup",
                                                  ".bup", ".dat", ".idx", ".blb"}));
  EXPECT_EQ(s.LockFileName, "tarn.lck");
  EXPECT_FALSE(s.LargeFileSupport);
  EXPECT_FALSE(s.CreateTempTablesInDatabase);
  EXPECT_EQ(s.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(s.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(s.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(s.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8192);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  for (std::uint16_t wait : {s.TableReadLockWaitTime, s.TableWriteLockWaitTime, s.TableTransLockWaitTime}) {
    EXPECT_EQ(wait, 3);
  }
  for (std::uint16_t retries : {s.TableReadLockRetryCount, s.TableWriteLockRetryCount, s.TableTransLockRetryCount}) {
    EXPECT_EQ(retries, 32768);
  }
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  EXPECT_EQ(s.EngineSignature, kDefaultEngineSignature);
}

TEST(DataEngine, SettersAdjustTheirValues) {
  TDataEngine engine;
  // Bound once and read after each setter below, so the checks also require Settings() to refer to
  // the engine's live values, not to a snapshot.
  const TEngineSettings& s = engine.Settings();
  // Pairs a setter with the field it writes through member pointers, so that one loop covers the
  // six buffer limits and a new limit needs just one more row.
  struct Case {
    void (TDataEngine::*setter)(std::int32_t);
    const std::int32_t TEngineSettings::*field;
    std::int32_t minimum;
  };
  const Case cases[] = {
      {&TDataEngine::SetMaxTableDataBufferSize, &TEngineSettings::MaxTableDataBufferSize, 8192},
      {&TDataEngine::SetMaxTableDataBufferCount, &TEngineSettings::MaxTableDataBufferCount, 16},
      {&TDataEngine::SetMaxTableIndexBufferSize, &TEngineSettings::MaxTableIndexBufferSize, 32768},
      {&TDataEngine::SetMaxTableIndexBufferCount, &TEngineSettings::MaxTableIndexBufferCount, 8},
      {&TDataEngine::SetMaxTableBlobBufferSize, &TEngineSettings::MaxTableBlobBufferSize, 8192},
      {&TDataEngine::SetMaxTableBlobBufferCount, &TEngineSettings::MaxTableBlobBufferCount, 32},
  };
  // A value under the minimum is raised to it, not refused: 1 becomes 8192 for the data buffer
  // size. Minimum plus one, 8193 there, must come through unchanged, which shows that the setter
  // does not round to a multiple.
  for (const Case& c : cases) {
    (engine.*c.setter)(1);
    EXPECT_EQ(s.*c.field, c.minimum);
    (engine.*c.setter)(c.minimum + 1);
    EXPECT_EQ(s.*c.field, c.minimum + 1);
  }

  // Unlike the buffer limits, a threshold out of range is dropped and the previous value stays:
  // 101 leaves the 40 set before it. Zero is a valid threshold.
  engine.SetTableFilterIndexThreshhold(40);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 40);
  engine.SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 40);
  engine.SetTableFilterIndexThreshhold(0);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 0);

  // Zero is ignored here and the default of 100 stays, while the threshold above accepts it.
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  engine.SetTableMaxReadLockCount(7);
  EXPECT_EQ(s.TableMaxReadLockCount, 7);

  // A missing leading dot is added and one already there is not doubled. Empty text goes through
  // the same step and ends up as the dot alone.
  engine.SetTableDataExtension("tbl");
  EXPECT_EQ(s.TableDataExtension, ".tbl");
  engine.SetTableBlobBackupExtension(".bk");
  EXPECT_EQ(s.TableBlobBackupExtension, ".bk");
  engine.SetTableIndexTempExtension("");
  EXPECT_EQ(s.TableIndexTempExtension, ".");
}

TEST(DataEngine, StartFixesTheLayoutAndSettingsWaitForStop) {
  TDataEngine engine;
  // Both settings have to come before Start, since setters throw on an active engine. The flag
  // decides which of the two lock layouts is checked below.
  engine.SetLargeFileSupport(true);
  engine.SetTableReadLockWaitTime(9);
  engine.Start("other.lck");
  EXPECT_TRUE(engine.Active());
  EXPECT_EQ(engine.Settings().LockFileName, "other.lck");
  EXPECT_EQ(engine.LockLayout().LockTop, INT64_MAX);
  EXPECT_EQ(engine.LockLayout().RecordRegionSize, 1'000'000'000);
  EXPECT_EQ(engine.LockLayout().MaxTableFileSize, 128'000'000'000);
  // A refused setter must throw before it touches its field: the wait time is still 9 after the
  // attempt to make it 5.
  EXPECT_THROW(engine.SetTableReadLockWaitTime(5), EEngineActive);
  EXPECT_THROW(engine.SetTableDataExtension(".x"), EEngineActive);
  EXPECT_THROW(engine.SetMaxTableDataBufferCount(100), EEngineActive);
  EXPECT_EQ(engine.Settings().TableReadLockWaitTime, 9);
  // The bound itself is excluded. A hundred draws are a sample, so this catches a gross range
  // error rather than a rare one.
  for (int i = 0; i < 100; ++i) EXPECT_LT(engine.Random(65535), 65535u);

  engine.Stop();
  EXPECT_FALSE(engine.Active());
  // Accepted again once the engine has stopped. The second Start must then work with the small
  // layout, whose top is 2^32 - 1 and whose largest table file, 4,000,000,000 bytes, stays below
  // that top.
  engine.SetLargeFileSupport(false);
  engine.Start("tarn.lck");
  EXPECT_EQ(engine.Settings().TableReadLockWaitTime, 9);  // kept across stop and start
  EXPECT_EQ(engine.LockLayout().LockTop, 4'294'967'295);
  EXPECT_EQ(engine.LockLayout().RecordRegionSize, 200'000'000);
  EXPECT_EQ(engine.LockLayout().MaxTableFileSize, 4'000'000'000);
}

TEST(DataEngine, StopEmptiesTheInMemoryDatabase) {
  TDataEngine engine;
  engine.Start("tarn.lck");
  TBaseFile* file = nullptr;
  // A handle above zero means success, and the file object comes back through the last argument.
  // Write and CloseFile need both.
  const std::int32_t handle = engine.CreateFile("Memory/customer.dat", true, false, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);
  ASSERT_EQ(engine.CloseFile(file, true, handle), 0);
  // Closing the last handle does not remove a memory file. Without this check the absence after
  // the restart could come from CloseFile instead of Stop.
  EXPECT_TRUE(engine.FileExists("Memory/customer.dat", true));
  engine.Stop();
  engine.Start("tarn.lck");
  EXPECT_FALSE(engine.FileExists("Memory/customer.dat", true));
}

TEST(DataEngine, StopRemovesTemporaryFilesStillOpen) {
  belvane::testing::TempDir dir;
  const std::string name = dir.File("_temp.dat");
  TDataEngine engine;
  engine.Start("tarn.lck");
  TBaseFile* file = nullptr;
  // The flags differ from the in-memory test: this file lies on disk and is temporary. Its handle
  // is deliberately left open, so removing the file falls to Stop.
  const std::int32_t handle = engine.CreateFile(name, false, true, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(FileExistsOnDisk(name));
  engine.Stop();
  EXPECT_FALSE(FileExistsOnDisk(name));
}

// Stopping with sessions still open: every session's folders close first,
// so their tables write what they hold and give back every lock before the
// engine frees the files they point at.
TEST(DataEngine, StopClosesTheFoldersOfEverySessionBeforeItFreesTheFiles) {
  using namespace tarn::testing;
  belvane::testing::TempDir dir;
  const std::string path = dir.Path().string();
  // Lock waits are short, so that a lock still held fails at once.
  const auto openShop = [&path](TDataSession& session) -> TDataDirectory& {
    session.SetLockRetryCount(0);
    TDataDirectory& folder = session.OpenDataDirectory("Shop", path, false, false);
    // Set before the folder creates or opens a table, because the tables of these tests are to be
    // built from the test's own files.
    folder.TableFiles = MakeTestTableFiles;
    return folder;
  };
  const auto startEngine = [](TDataEngine& engine) {
    // Retry counts are engine settings and would throw after Start, so they are set first. With
    // zero retries a refused lock is reported without a series of waits.
    for (auto setter : {&TDataEngine::SetTableReadLockRetryCount, &TDataEngine::SetTableWriteLockRetryCount}) {
      (engine.*setter)(0);
    }
    engine.Start("tarn.lck");
  };
  // Another process, with an engine of its own, opens the shared table
  // (which needs its read lock) and takes its write lock, both records and
  // the exclusive table, or says at which step it failed.
  const auto otherProcessTakesTheTables = [&] {
    // The number returned names the first step that failed, and 0 means that the shared open, the
    // write lock, both record locks and the exclusive open went through. The steps run in this
    // order, so a failure hides the later ones.
    return belvane::testing::RunInChild([&] {
      TDataEngine fresh;
      startEngine(fresh);
      TDataDirectory& folder = openShop(fresh.CreateSession());
      TDataTable* table = nullptr;
      if (ErrorCodeOf([&] { table = &folder.OpenTable("customer", "", true, false, false, false, false, false); }))
        return 1;
      if (ErrorCodeOf([&] { table->AcquireWriteLock(); }) != 0) return 2;
      if (ErrorCodeOf([&] { table->LockRecord(1); }) != 0) return 3;
      if (ErrorCodeOf([&] { table->LockRecord(2); }) != 0) return 4;
      if (ErrorCodeOf([&] { folder.OpenTable("orders", "", true, false, false, false, false, true); }) != 0) return 5;
      return 0;
    });
  };
  TDataEngine engine;
  startEngine(engine);
  TDataSession& mine = engine.CreateSession();
  TDataSession& other = engine.CreateSession();
  TDataDirectory& shop = openShop(mine);
  // Created and closed at once, so that each table can be opened again below in the mode the test
  // needs: orders exclusive, customer shared.
  for (const char* name : {"customer", "orders"}) {
    shop.CloseTable(shop.CreateTable(name, TestWriter(2), false), false, false, false, false);
  }

  // An exclusive table with a change only in its cache.
  TDataTable& orders = shop.OpenTable("orders", "", true, false, false, false, false, true);
  TBufferedFile& file = orders.File(TTableFileKind::Data);
  TBuffer* unit = nullptr;
  // Fills the first unit after the header and marks it dirty before releasing it. Nothing flushes
  // the buffer here, so the 0x77 bytes can reach the disk only if Stop writes them.
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 1, false, 0, unit));
  std::memset(unit->Bytes(), 0x77, kTestUnitSize);
  unit->Dirty = true;
  file.ReleaseBuffer(unit);
  // Record locks in two sessions, and a lock-file lock.
  TDataTable& customer = shop.OpenTable("customer", "", true, false, false, false, false, false);
  // The second session opens its own folder on the same path. Both opens of customer are shared,
  // and the sessions lock different records, 2 here and 1 in the first session, so neither stands
  // in the other's way.
  TDataTable& theirs = openShop(other).OpenTable("customer", "", true, false, false, false, false, false);
  other.SetStrictChangeDetection(true);  // the record lock alone, without a read lock
  EXPECT_EQ(ErrorCodeOf([&] { theirs.LockRecord(2); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { customer.AcquireWriteLock(); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { customer.LockRecord(1); }), 0);
  // A table of the in-memory database, whose lock file is a memory file.
  TDataDirectory& memory = mine.OpenDataDirectory("Memory", "", false, false);
  memory.TableFiles = MakeTestTableFiles;
  memory.CloseTable(memory.CreateTable("scratch", TestWriter(1), false), false, false, false, false);
  TDataTable& scratch = memory.OpenTable("scratch", "", true, false, false, false, false, false);
  EXPECT_EQ(ErrorCodeOf([&] { scratch.LockRecord(1); }), 0);
  // The check before Stop gives the later one its meaning: the locks really do shut out another
  // process now, so a 0 afterwards shows that Stop released them.
  EXPECT_EQ(otherProcessTakesTheTables(), 1);  // the write lock keeps it out

  engine.Stop();
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.SessionCount(), 2u);  // the sessions stay, without folders
  EXPECT_EQ(mine.DirectoryCount(), 0u);
  EXPECT_EQ(other.DirectoryCount(), 0u);

  // Reads the file itself, past the engine's cache. The size must still be the header and two
  // units, and the first and last byte of the first unit show that it was written from end to end.
  const auto bytes = FileBytes(dir.File("orders.dat"));
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kTestHeaderSize + 2 * kTestUnitSize));
  EXPECT_EQ(bytes[kTestHeaderSize], 0x77);
  EXPECT_EQ(bytes[kTestHeaderSize + kTestUnitSize - 1], 0x77);

  EXPECT_EQ(otherProcessTakesTheTables(), 0);

  // Started again, a session opens its folders anew; the in-memory
  // database is empty.
  engine.Start("tarn.lck");
  // The session object is still the same, but the earlier reference to its folder must not be used
  // again, because Stop removed that folder. The folder is therefore opened anew and starts
  // without tables.
  EXPECT_EQ(openShop(mine).OpenTableCount(), 0u);
  EXPECT_FALSE(engine.FileExists("scratch.dat", true));
}

TEST(DataEngine, StopRaisesAChangeItCouldNotWriteOnceEverythingIsClosed) {
  using namespace tarn::testing;
  belvane::testing::TempDir dir;
  const std::string path = dir.Path().string();
  TDataEngine engine;
  TFileCut cut;
  // Installed before Start, so the counter already runs while the table is created, and the test
  // can later stop the writes at an exact point.
  cut.Install(engine);
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  TDataDirectory& shop = session.OpenDataDirectory("Shop", path, false, false);
  shop.TableFiles = MakeTestTableFiles;
  shop.CloseTable(shop.CreateTable("orders", TestWriter(2), false), false, false, false, false);
  TDataTable& orders = shop.OpenTable("orders", "", true, false, false, false, false, true);
  TBufferedFile& file = orders.File(TTableFileKind::Data);
  TBuffer* unit = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 1, false, 0, unit));
  std::memset(unit->Bytes(), 0x77, kTestUnitSize);
  unit->Dirty = true;
  file.ReleaseBuffer(unit);
  // Taken while the change exists only in the cache, so these are the bytes the file must still
  // have after the failed write.
  const auto before = FileBytes(dir.File("orders.dat"));

  // The budget equals the writes already made, so creating the table succeeded and the next write
  // is the first to fail. Set any earlier, the setup itself would break.
  cut.StopAfter = cut.Writes;  // the disk refuses every write from now on
  // The error has to come out of Stop itself, carrying the name of the table whose change was
  // lost. A normal return reaches FAIL.
  try {
    engine.Stop();
    FAIL() << "Stop dropped the unwritten change in silence";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::WriteError);
    EXPECT_EQ(e.ErrorTableName, "orders");
  }
  // Stopped all the same: no folder left, the exclusive hold given back.
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(session.DirectoryCount(), 0u);
  EXPECT_EQ(FileBytes(dir.File("orders.dat")), before);
  // An exclusive open from another process would be refused if the failed Stop had kept its hold
  // on the table, so 0 proves the release despite the error.
  EXPECT_EQ(belvane::testing::RunInChild([&] {
              TDataEngine fresh;
              fresh.Start("tarn.lck");
              TDataDirectory& folder = fresh.CreateSession().OpenDataDirectory("Shop", path, false, false);
              folder.TableFiles = MakeTestTableFiles;
              return ErrorCodeOf([&] { folder.OpenTable("orders", "", true, false, false, false, false, true); });
            }),
            0);
}

TEST(DataEngine, ErrorsGoThroughTheEngineErrorContext) {
  TDataEngine engine;
  try {
    engine.RaiseError(err::TableFull, {.Table = "orders"});
    FAIL() << "RaiseError returned";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::TableFull);
    // The text carries both the number behind err::TableFull and the table name given in the
    // arguments, filled into the message.
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 9479 The table 'orders' is full and cannot contain any more data");
  }
  // The context outlives the exception: it can still be read after the catch, until
  // ClearErrorContext sets its code back to 0.
  EXPECT_EQ(engine.GetErrorContext().TableName, "orders");
  engine.ClearErrorContext();
  EXPECT_EQ(engine.GetErrorContext().ErrorCode, 0);
}

TEST(DataEngine, SignatureDigestFollowsTheSignature) {
  TDataEngine engine;
  // The digest is derived from the signature, so the two must change together: first checked for
  // the default, then for a new text, and last for a refused change, which must leave the digest
  // alone.
  TDigest expected;
  ComputeStringDigest(kDefaultEngineSignature, expected);
  EXPECT_EQ(engine.Settings().SignatureDigest, expected);
  // The MD5 digest of "abc".
  engine.SetEngineSignature("abc");
  const TDigest abc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                       0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(engine.Settings().EngineSignature, "abc");
  EXPECT_EQ(engine.Settings().SignatureDigest, abc);
  engine.Start("tarn.lck");
  EXPECT_THROW(engine.SetEngineSignature("other"), EEngineActive);
  EXPECT_EQ(engine.Settings().SignatureDigest, abc);
}

TEST(DataEngine, TextSettingsAreCutTo255Characters) {
  TDataEngine engine;
  const std::string longText(300, 'n');
  engine.SetEngineSignature(longText);
  TDigest cut;
  // The digest is taken over the text after the cut. Computed over the 300 characters passed in,
  // it would not match the stored signature.
  ComputeStringDigest(longText.substr(0, 255), cut);
  EXPECT_EQ(engine.Settings().EngineSignature, longText.substr(0, 255));
  EXPECT_EQ(engine.Settings().SignatureDigest, cut);
  engine.SetLockFileName(longText);
  EXPECT_EQ(engine.Settings().LockFileName, longText.substr(0, 255));
  engine.SetTableDataExtension(longText);
  // The added dot counts towards the limit: one dot and 254 characters make 255, so the dot goes
  // on before the cut.
  EXPECT_EQ(engine.Settings().TableDataExtension, "." + longText.substr(0, 254));
  // The name given to Start takes the same cut as the setter: 256 characters, one too many, become
  // 255.
  engine.Start(std::string(256, 'k'));
  EXPECT_EQ(engine.Settings().LockFileName, std::string(255, 'k'));
}

// Compares addresses, not contents: two engines with equal settings would still fail.
TEST(DataEngine, GetDataEngineIsOneObject) { EXPECT_EQ(&GetDataEngine(), &GetDataEngine()); }

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

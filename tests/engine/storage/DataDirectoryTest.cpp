/*
 * Runs the storage engine's folder object against real files in a temporary directory and checks
 * what it leaves on disk as well as what it returns. Most tests build a TShop on that directory,
 * create small tables through it, then open, close, rename or delete them and compare file names,
 * bytes, error codes and open counts. Sharing rules are tried at three levels: one folder object,
 * two sessions of one process, and a child process that holds a table. Order matters throughout: a
 * table stays busy until it is closed, and engine extensions are set before the engine starts. The
 * failure tests also check that a refused or broken operation leaves other files as they were.
 */
#include "engine/storage/DataDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "engine/base/ChildProcess.h"
#include "engine/base/OSTime.h"
#include "engine/storage/DataDirectoryLocks.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;
using namespace tarn::testing;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for every test, so each one begins with its own directory
// and no tables.
class DataDirectoryTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.Path().string(); }
  std::string File(const std::string& name) const { return dir.File(name); }
  // The spelling has to match on a case-sensitive file system, which lets the tests tell
  // customer.dat from Customer.DAT. Links are followed, so a link to a missing file counts as
  // absent, while a directory counts as present.
  bool Exists(const std::string& name) const { return fs::exists(dir.Path() / name); }

  // Locals of a test body are destroyed before the fixture's members, so a shop lets go of its
  // files while the directory object still exists.
  TempDir dir;
};

// Follows one table from creation under an upper case name, through files respelled behind the
// engine's back, to two opens that share one object.
TEST_F(DataDirectoryTest, NewTablesAreCreatedInLowerCaseAndFoundInAnyCase) {
  TShop shop(Path());
  shop.Create("CUSTOMER", 3);
  EXPECT_TRUE(Exists("customer.dat"));
  EXPECT_TRUE(Exists("customer.idx"));
  // A BLOB file is made only when Create is asked for one, as the rename test below does with its
  // third argument.
  EXPECT_FALSE(Exists("customer.blb"));
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);

  // The two files get different spellings, so finding the data file says nothing about how the
  // index file is spelled; each has to be looked up by itself.
  fs::rename(dir.Path() / "customer.dat", dir.Path() / "Customer.DAT");
  fs::rename(dir.Path() / "customer.idx", dir.Path() / "CUSTOMER.Idx");
  EXPECT_TRUE(shop.folder->TableExists("customer", false, false));
  std::vector<std::string> names;
  shop.folder->GetTableNames(names);
  // The listed name follows the data file's spelling without its extension: "Customer", not the
  // index file's "CUSTOMER".
  EXPECT_EQ(names, std::vector<std::string>{"Customer"});

  TDataTable& table = shop.Open("cUsToMeR");
  EXPECT_EQ(table.File(TTableFileKind::Data).FileName, File("Customer.DAT"));
  EXPECT_EQ(table.File(TTableFileKind::Index).FileName, File("CUSTOMER.Idx"));
  EXPECT_EQ(TestFiles(table).Data.Count, 3u);
  // A lookup that missed CUSTOMER.Idx would have built a new index file and set this flag.
  EXPECT_FALSE(table.IndexRecreated);
  EXPECT_EQ(&shop.Open("CUSTOMER"), &table);  // one shared object
  EXPECT_EQ(table.UseCount, 2);
  // Opens are counted, so two closes are needed: the first takes the count from 2 to 1 and the
  // table stays listed, the second takes it to 0 and the folder drops it.
  shop.Close(table);
  EXPECT_EQ(shop.folder->OpenTableCount(), 1u);
  shop.Close(table);
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
}

// A short name is looked for spelling by spelling rather than by reading the
// folder: every spelling is still found, and only an ordinary file counts.
TEST_F(DataDirectoryTest, ShortNamesAreFoundInAnyCase) {
  TShop shop(Path());
  shop.Create("T1", 2);
  EXPECT_TRUE(Exists("t1.dat"));
  fs::rename(dir.Path() / "t1.dat", dir.Path() / "T1.DaT");
  fs::rename(dir.Path() / "t1.idx", dir.Path() / "t1.IDX");
  // A directory with the BLOB file's name, in a matching spelling, which the lookup has to pass
  // over.
  fs::create_directory(dir.Path() / "T1.blb");
  EXPECT_TRUE(shop.folder->TableExists("t1", false, false));
  EXPECT_EQ(shop.folder->ResolveFileName(File("T1.dat"), false), File("T1.DaT"));
  // With true, a name that matches no ordinary file comes back in lower case, ready for creating
  // it. The directory T1.blb does not count, so the answer is t1.blb.
  EXPECT_EQ(shop.folder->ResolveFileName(File("t1.blb"), true), File("t1.blb"));
  EXPECT_EQ(shop.folder->ResolveFileName(File("T2.DAT"), true), File("t2.dat"));
  // With false, a missing name is returned as it was given: T2.DAT stays T2.DAT, where the call
  // above made it t2.dat.
  EXPECT_EQ(shop.folder->ResolveFileName(File("T2.DAT"), false), File("T2.DAT"));

  TDataTable& table = shop.Open("t1");
  EXPECT_EQ(table.File(TTableFileKind::Data).FileName, File("T1.DaT"));
  EXPECT_EQ(table.File(TTableFileKind::Index).FileName, File("t1.IDX"));
  EXPECT_EQ(TestFiles(table).Data.Count, 2u);
  shop.Close(table);
}

// A table belongs to the folder object that opened it, even when another folder object covers the
// same path. The refused close must leave the table usable, since its real owner closes it
// afterwards.
TEST_F(DataDirectoryTest, ClosingATableTheFolderDoesNotKnowRaises) {
  TShop shop(Path());
  TShop stranger(Path());
  stranger.Create("orders");
  TDataTable& table = stranger.Open("orders");
  EXPECT_EQ(ErrorCodeOf([&] { shop.Close(table); }), err::FileNotFound);
  stranger.Close(table);
}

// Renames move the data, index and BLOB files together. The first goes to a new table name, the
// second keeps the name and switches to the backup extensions.
TEST_F(DataDirectoryTest, RenameAndDeleteThroughTheFolder) {
  TShop shop(Path());
  shop.Create("customer", 2, true);
  EXPECT_TRUE(Exists("customer.blb"));
  // The new name is written in lower case like that of a new table, so "Client" gives client.dat,
  // client.idx and client.blb.
  shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "Client");
  EXPECT_FALSE(Exists("customer.dat"));
  EXPECT_TRUE(Exists("client.dat") && Exists("client.idx") && Exists("client.blb"));
  TDataTable& table = shop.Open("client");
  EXPECT_EQ(TestFiles(table).Data.Count, 2u);
  shop.Close(table);

  // To the backup extensions, replacing older backups.
  WriteBytes(File("client.dbk"), {1, 2, 3});
  // Read before the rename, because client.dat is gone afterwards. Comparing these bytes with
  // client.dbk shows that the three old bytes were replaced and not kept.
  const auto data = FileBytes(File("client.dat"));
  shop.folder->RenameTable("client", *shop.folder, TTableFileExtensions::Backup, "client");
  EXPECT_EQ(FileBytes(File("client.dbk")), data);
  EXPECT_TRUE(Exists("client.ibk") && Exists("client.bbk"));
  EXPECT_FALSE(Exists("client.dat"));

  shop.Create("orders", 1);
  shop.folder->DeleteTable("ORDERS");
  EXPECT_FALSE(Exists("orders.dat") || Exists("orders.idx"));
  // The table was deleted two lines up, so a second delete finds no file and raises instead of
  // passing silently.
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->DeleteTable("orders"); }), err::FileNotFound);
}

// A backup extension that is a table extension (in any letter case) names
// a file of the table itself: the rename to the backup names, which
// replaces older backups, would remove it first. It is refused before
// anything moves.
TEST_F(DataDirectoryTest, ARenameToBackupNamesThatAreTheTablesOwnIsRefused) {
  {
    TShop shop(Path());
    shop.Create("client", 2, true);
  }
  // The bytes of all three files are kept, not just their names, so a file removed and made again
  // with other content would show up too.
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const char* name : {"client.dat", "client.idx", "client.blb"}) before[name] = FileBytes(File(name));
  // The first case collides with the table's own data file in another letter case. The second
  // would move client.blb onto client.idx, and gives its extension without the dot.
  const struct {
    const char* What;
    std::function<void(TDataEngine&)> Configure;
  } cases[] = {
      {"data backups as data files", [](TDataEngine& e) { e.SetTableDataBackupExtension(".DAT"); }},
      {"BLOB backups as index files", [](TDataEngine& e) { e.SetTableBlobBackupExtension("idx"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TDataEngine engine;
    c.Configure(engine);
    engine.Start("tarn.lck");
    TDataDirectory& folder = engine.CreateSession().OpenDataDirectory("Shop", Path(), false, false);
    // The factory for table files is set on the folder before any table is touched; a folder
    // opened directly, without TShop, has to do this itself.
    folder.TableFiles = MakeTestTableFiles;
    EXPECT_EQ(ErrorCodeOf([&] { folder.RenameTable("client", folder, TTableFileExtensions::Backup, "client"); }),
              err::AccessDenied);
    for (const auto& [name, bytes] : before) EXPECT_EQ(FileBytes(File(name)), bytes) << name;
  }
  // With the default extensions again, the table still opens and holds its two records, so the
  // refusals did it no harm.
  TShop shop(Path());
  TDataTable& table = shop.Open("client");
  EXPECT_EQ(TestFiles(table).Data.Count, 2u);
  shop.Close(table);
}

// A table name is at most 60 characters without folder and extension.
// The folder refuses a longer one wherever it takes a name: cut to 60, it
// would be the name of another table, which would be opened, renamed,
// deleted or locked in its place.
TEST_F(DataDirectoryTest, ATableNameLongerThanSixtyIsRefusedNotCut) {
  TShop shop(Path());
  const std::string sixty(60, 't');
  shop.Create(sixty, 2);
  // This name has 61 characters, and its first 60 are exactly the name of the table just created.
  // A cut name would therefore hit a real table, and the checks below would notice.
  const std::string longer = sixty + "X";
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path())) files.insert(entry.path().filename().string());

  struct TCase {
    const char* Name;
    std::function<void()> Action;
    // The name as the message gives it.
    std::string Written;
  };
  // Each entry is one way a name enters the folder. The actions capture the shop and the names by
  // reference and run only in the loop below, after "other" exists.
  const TCase cases[] = {
      {"open", [&] { shop.Open(longer); }, longer},
      {"open with the data extension", [&] { shop.Open(longer + ".dat"); }, longer + ".dat"},
      {"create", [&] { shop.Create(longer, 1); }, longer},
      {"delete", [&] { shop.folder->DeleteTable(longer); }, longer},
      {"rename from", [&] { shop.folder->RenameTable(longer, *shop.folder, TTableFileExtensions::Table, "x"); },
       longer},
      {"rename to", [&] { shop.folder->RenameTable(sixty, *shop.folder, TTableFileExtensions::Table, longer); },
       longer},
      {"transaction", [&] { shop.folder->StartTransaction({"other", longer}); }, longer},
  };
  // Gives the transaction case a valid first name, so that its refusal comes from the long second
  // name alone. The new table's two files join the expected set.
  shop.Create("other");
  files.insert({"other.dat", "other.idx"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf(c.Action), "Tarn Engine Error # 12036 The table or backup file '" + c.Written + "' is not valid");
    std::set<std::string> now;
    for (const auto& entry : fs::directory_iterator(dir.Path())) now.insert(entry.path().filename().string());
    EXPECT_EQ(now, files);
    // The transaction case names one good table and one bad one; the good one must not be left in
    // a transaction or open.
    EXPECT_FALSE(shop.folder->InTransaction());
    EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  }
  // Asking whether the table exists is the exception: the long name is answered with false and no
  // error is raised.
  EXPECT_FALSE(shop.folder->TableExists(longer, false, false));

  // Exactly 60 characters, with or without the extension, open the table.
  TDataTable& table = shop.Open(sixty + ".dat");
  EXPECT_EQ(TestFiles(table).Data.Count, 2u);
  shop.Close(table);
  // A long folder is no long name.
  const fs::path deep = dir.Path() / std::string(70, 'f');
  // The folder name alone has 70 characters, more than a table name may have, yet tables in it
  // work because only the last part of a path is measured.
  fs::create_directory(deep);
  TShop far(deep.string());
  far.Create("s", 1);
  EXPECT_TRUE(fs::exists(deep / "s.dat"));
  // The target is given as a full path well over 60 characters. Without folder and extension it
  // has exactly 60, so it is accepted.
  far.folder->RenameTable("s", *far.folder, TTableFileExtensions::Table, (deep / sixty).string());
  EXPECT_TRUE(fs::exists(deep / (sixty + ".dat")));
}

// With the second constructor argument set, the last close leaves the table open in the folder
// without users. Such a table still blocks an exclusive open, but a rename closes it and carries
// its entry over to the new name.
TEST_F(DataDirectoryTest, ATableKeptOpenWithoutCursorsCanBeRenamedButNotOpenedExclusively) {
  TShop shop(Path(), true);
  shop.Create("customer", 1);
  TDataTable& table = shop.Open("customer");
  shop.Close(table);
  ASSERT_EQ(shop.folder->OpenTableCount(), 1u);
  EXPECT_TRUE(table.IsOpen);
  EXPECT_EQ(ErrorCodeOf([&] { shop.Open("customer", true); }), err::AccessDenied);
  shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "client");
  ASSERT_EQ(shop.folder->OpenTableCount(), 1u);
  EXPECT_EQ(shop.folder->OpenTableAt(0).Name, "client");
  // The entry survives the rename but its files are closed, which is why the exclusive open below
  // succeeds where the earlier one was refused.
  EXPECT_FALSE(shop.folder->OpenTableAt(0).IsOpen);
  EXPECT_TRUE(Exists("client.dat"));
  TDataTable& again = shop.Open("client", true);
  EXPECT_TRUE(again.Exclusive);
}

// Deleting, renaming and creating over a table are refused while it is open, whether the request
// comes from the session that has it or from another one in the same process.
TEST_F(DataDirectoryTest, TablesInUseAreNeitherRenamedNorDeletedInThisProcess) {
  TShop shop(Path());
  shop.Create("customer", 1);
  TDataTable& table = shop.Open("customer");
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->DeleteTable("customer"); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "x"); }),
            err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CreateTable("customer", TestWriter(), false); }), err::AccessDenied);

  // Another session of the process has its own table object on the same files.
  TDataDirectory& second = shop.OpenSecondSession(Path());
  EXPECT_EQ(ErrorCodeOf([&] { second.DeleteTable("customer"); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { second.RenameTable("customer", second, TTableFileExtensions::Table, "x"); }),
            err::AccessDenied);
  // The last argument asks for exclusive use. It fails while the first session has the table
  // shared; the same call with false, just below, succeeds.
  EXPECT_EQ(ErrorCodeOf([&] { second.OpenTable("customer", "", true, false, false, false, false, true); }),
            err::AccessDenied);
  TDataTable& shared = second.OpenTable("customer", "", true, false, false, false, false, false);
  // Sharing one object stops at the folder object: a second session gets its own, so the conflict
  // has to be found between two separate table objects.
  EXPECT_NE(&shared, &table);
  second.CloseTable(shared, false, false, false, false);
  EXPECT_TRUE(Exists("customer.dat") && Exists("customer.idx") && !Exists("x.dat"));
  shop.Close(table);

  // The reverse direction: once one session has the table exclusively, even a shared open by the
  // other is refused.
  TDataTable& exclusive = shop.Open("customer", true);
  EXPECT_EQ(ErrorCodeOf([&] { second.OpenTable("customer", "", true, false, false, false, false, false); }),
            err::AccessDenied);
  shop.Close(exclusive);
  // Both sessions have closed the table by now, so the second may delete what the first created.
  second.DeleteTable("customer");
  EXPECT_FALSE(Exists("customer.dat"));
}

// The same rules across a process boundary: a child keeps the table open, first shared and then
// exclusively, while this process tries to use it.
TEST_F(DataDirectoryTest, ExclusiveAndSharedOpensBetweenProcesses) {
  const std::string path = Path();
  {
    TShop shop(path);
    shop.Create("customer", 1);
  }
  auto holdOpen = [path](bool exclusive) {
    return [path, exclusive] {
      // Static, so that the shop outlives the setup function and the child goes on holding the
      // table after it returns. A local shop would be destroyed on return.
      static std::unique_ptr<TShop> held;
      held = std::make_unique<TShop>(path);
      held->Open("customer", exclusive);
      return 0;
    };
  };
  {
    THoldingChild child(holdOpen(false));
    // The setup returns 0 only after its open succeeded. Without this check the refusals below
    // could be missed simply because nobody holds the table.
    ASSERT_EQ(child.SetupResult(), 0);
    TShop shop(path);
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open("customer", true); }), err::AccessDenied);
    EXPECT_EQ(ErrorCodeOf([&] { shop.folder->DeleteTable("customer"); }), err::AccessDenied);
    EXPECT_EQ(
        ErrorCodeOf([&] { shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "x"); }),
        err::AccessDenied);
    TDataTable& shared = shop.Open("customer");
    EXPECT_FALSE(shared.Exclusive);
    shop.Close(shared);
  }
  {
    THoldingChild child(holdOpen(true));
    ASSERT_EQ(child.SetupResult(), 0);
    TShop shop(path);
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open("customer"); }), err::AccessDenied);
    // A refused open must not leave a half-made entry in the folder's list.
    EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  }
  // Both children are gone here, so a delete that works shows that their holds ended with them.
  TShop shop(path);
  shop.folder->DeleteTable("customer");
  EXPECT_FALSE(Exists("customer.dat"));
}

// A lock file whose list no longer decodes is rebuilt by a process that has
// it alone, and the folder stays writable; while another process has it
// open, opening the folder fails instead of running without locks.
TEST_F(DataDirectoryTest, ADamagedLockFileIsRebuiltOnlyWhileNoOtherProcessHasItOpen) {
  const std::string path = Path();
  {
    TShop shop(path);
    shop.Create("customer", 1);
  }
  // Kept in a variable because the same bytes are compared after the refused open, which may not
  // touch the lock file.
  const std::vector<std::uint8_t> damaged = {2, 0, 0, 0, 200, 0, 0, 0, 8, 'c'};
  {
    THoldingChild holder([path] {
      static std::unique_ptr<TShop> held;
      held = std::make_unique<TShop>(path);
      held->Open("customer");
      return 0;
    });
    ASSERT_EQ(holder.SetupResult(), 0);
    // Written after the child has opened the folder; done earlier, the child would be the one to
    // find the damage and rebuild the file.
    WriteBytes(File("tarn.lck"), damaged);
    // Opening the folder fails inside the TShop constructor. If nothing were thrown, the text
    // would stay empty and the comparison below would fail.
    std::string message;
    try {
      TShop shop(path);
    } catch (const ETarnEngineError& e) {
      message = e.what();
    }
    // A folder is named by its path.
    EXPECT_EQ(message, "Tarn Engine Error # 10221 Cannot read lock the lock file for the database '" + path + "'");
    EXPECT_EQ(FileBytes(File("tarn.lck")), damaged);
  }
  // The child returns 1 if the folder came up read-only and 0 once it has created a table, so the
  // result tells that the rebuilt folder accepts writes.
  EXPECT_EQ(RunInChild([path] {
              TShop shop(path);
              if (shop.folder->ReadOnly) return 1;
              shop.Create("orders", 2);
              return 0;
            }),
            0);
  // Rebuilt from the tables the folder had, as a new lock file; a table is
  // created exclusively and takes its slot when it is first opened shared.
  EXPECT_EQ(FileBytes(File("tarn.lck")),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 13, 0, 0, 0, 8, 'c', 'u', 's', 't', 'o', 'm', 'e', 'r'}));
  TShop shop(path);
  EXPECT_FALSE(shop.folder->ReadOnly);
  TDataTable& orders = shop.Open("orders");
  EXPECT_EQ(TestFiles(orders).Data.Count, 2u);
  ASSERT_NE(orders.TableLocks, nullptr);
  // The rebuilt list holds customer alone, in slot 1. This shared open adds orders behind it,
  // hence slot 2.
  EXPECT_EQ(orders.TableLocks->GetSlot(), 2);
}

// A table whose data file may not be written opens without a lock object, and asking for a write
// lock returns false instead of raising.
TEST_F(DataDirectoryTest, ReadOnlyFilesOpenReadOnlyWithoutLockFileLocking) {
  TShop shop(Path());
  shop.Create("customer", 1);
  fs::permissions(dir.Path() / "customer.dat", fs::perms::owner_read | fs::perms::group_read);
  TDataTable& table = shop.Open("customer");
  EXPECT_TRUE(table.ReadOnly);
  EXPECT_TRUE(table.ReadOnlyAttribute);
  EXPECT_EQ(table.TableLocks, nullptr);
  EXPECT_FALSE(table.AcquireWriteLock());
  shop.Close(table);
  // The table is closed before the permissions change and opened again after it; the second open
  // sees the writable file and takes its place in the lock file.
  fs::permissions(dir.Path() / "customer.dat", fs::perms::owner_all);
  TDataTable& writable = shop.Open("customer");
  EXPECT_FALSE(writable.ReadOnly);
  ASSERT_NE(writable.TableLocks, nullptr);
  EXPECT_EQ(writable.TableLocks->GetTableName(), "customer");
}

TEST_F(DataDirectoryTest, TheInMemoryDatabaseKeepsItsTablesInMemoryUntilTheEngineStops) {
  TShop shop(Path());
  TDataDirectory& memory = shop.session->OpenDataDirectory("Memory", "", false, false);
  memory.TableFiles = MakeTestTableFiles;
  // CreateTable returns the new table open, so it is closed at once. Its files stay in memory,
  // where the later open finds them.
  memory.CloseTable(memory.CreateTable("Scratch", TestWriter(2), false), false, false, false, false);
  std::vector<std::string> names;
  memory.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"scratch"});
  EXPECT_TRUE(memory.TableExists("SCRATCH", false, false));
  // The folder on disk belongs to the same session but must not see the in-memory table.
  EXPECT_FALSE(shop.folder->TableExists("scratch", false, false));
  TDataTable& table = memory.OpenTable("scratch", "", true, false, false, false, false, false);
  EXPECT_EQ(TestFiles(table).Data.Count, 2u);
  memory.CloseTable(table, false, false, false, false);
  shop.session->CloseDataDirectory(&memory);

  shop.engine.Stop();
  shop.engine.Start("tarn.lck");
  // The engine was stopped and started again, so a file missing here shows that the in-memory
  // files do not outlive a stop.
  EXPECT_FALSE(shop.engine.FileExists("scratch.dat", true));
}

TEST_F(DataDirectoryTest, TemporaryTableNamesAreClaimedAndTheirFilesGoWithTheLastUser) {
  TShop shop(Path());
  // Temporary names start with the first five characters of the thread id, followed by a counter:
  // thread 1234567 would get 123450.dat and then 123451.dat. A shorter id is used whole.
  const std::string prefix = std::to_string(GetThreadId()).substr(0, 5);
  const std::string first = shop.folder->GetTempTableName();
  EXPECT_EQ(first, prefix + "0.dat");
  EXPECT_TRUE(Exists(first));  // claimed for this process
  // The first name is taken because its file exists, although no table has been created in it, so
  // the counter moves on to 1.
  EXPECT_EQ(shop.folder->GetTempTableName(), prefix + "1.dat");

  shop.Close(shop.folder->CreateTable(first, TestWriter(1), false, true));
  TDataTable& table = shop.folder->OpenTable(first, "", true, false, false, true, true, true);
  EXPECT_TRUE(table.Temporary);
  EXPECT_TRUE(Exists(prefix + "0.idx"));
  // This close by the last user removes the data and index files; the creator's close above had
  // left them for this open.
  shop.folder->CloseTable(table, true, false, false, true);
  EXPECT_FALSE(Exists(first));
  EXPECT_FALSE(Exists(prefix + "0.idx"));
}

// From its creation to its last close a temporary table keeps to the
// temporary extensions; a name claimed but never used goes with its folder.
TEST_F(DataDirectoryTest, TemporaryTablesKeepToTheTemporaryExtensions) {
  const auto filesInFolder = [this] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
    return names;
  };
  // Built by hand instead of through TShop, since the temporary extensions have to be set before
  // the engine starts.
  TDataEngine engine;
  engine.SetTableDataTempExtension(".dtm");
  engine.SetTableIndexTempExtension(".itm");
  engine.SetTableBlobTempExtension(".btm");
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  TDataDirectory& folder = session.OpenDataDirectory("Shop", Path(), false, false);
  folder.TableFiles = MakeTestTableFiles;
  const std::string prefix = std::to_string(GetThreadId()).substr(0, 5);

  const std::string name = folder.GetTempTableName();
  EXPECT_EQ(name, prefix + "0.dat");
  // The name handed out ends in .dat, but the claim on disk already uses the temporary data
  // extension.
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"tarn.lck", prefix + "0.dtm"}));
  TDataTable& created = folder.CreateTable(name, TestWriter(3, true), false, true);
  // Its files stay when the creator closes it, so a change is written even
  // when the close discards.
  TBuffer* unit = nullptr;
  // Units are counted from 1, so this fetches the second one, which begins at kTestHeaderSize +
  // kTestUnitSize in the file. The byte check after the close looks at that place.
  ASSERT_TRUE(created.File(TTableFileKind::Data).GetBuffer(nullptr, 0, 2, false, 0, unit));
  std::memset(unit->Bytes(), 0x44, kTestUnitSize);
  // Marks the changed unit for writing, and must be set before the buffer is released and the
  // table closed.
  unit->Dirty = true;
  created.File(TTableFileKind::Data).ReleaseBuffer(unit);
  folder.CloseTable(created, true, false, false, true);
  EXPECT_EQ(filesInFolder(),
            (std::set<std::string>{"tarn.lck", prefix + "0.dtm", prefix + "0.itm", prefix + "0.btm"}));
  EXPECT_EQ(FileBytes(File(prefix + "0.dtm"))[kTestHeaderSize + kTestUnitSize], 0x44);
  TDataTable& table = folder.OpenTable(name, "", true, false, false, true, true, true);
  EXPECT_EQ(TestFiles(table).Data.Count, 3u);
  EXPECT_EQ(table.File(TTableFileKind::Blob).FileName, File(prefix + "0.btm"));
  // The flags equal those of the creator's close, yet now the files go: this user opened the table
  // for use and is its last one. Only the lock file remains.
  folder.CloseTable(table, true, false, false, true);
  EXPECT_EQ(filesInFolder(), std::set<std::string>{"tarn.lck"});

  EXPECT_EQ(folder.GetTempTableName(), prefix + "0.dat");  // free again
  EXPECT_EQ(folder.GetTempTableName(), prefix + "1.dat");
  WriteBytes(File(prefix + "1.dtm"), {1, 2, 3});  // no longer an empty claim
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"tarn.lck", prefix + "0.dtm", prefix + "1.dtm"}));
  session.CloseDataDirectory(&folder);
  // Closing the folder removes claims that are still empty. The first file is one and goes; the
  // second has three bytes in it and is kept, since it may hold data.
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"tarn.lck", prefix + "1.dtm"}));
}

// A shared open is enough to replace an index file that is missing altogether. The new file
// consists of the header alone.
TEST_F(DataDirectoryTest, AMissingIndexFileIsRecreated) {
  TShop shop(Path());
  shop.Create("customer", 1);
  fs::remove(dir.Path() / "customer.idx");
  TDataTable& table = shop.Open("customer");
  EXPECT_TRUE(table.IndexRecreated);
  EXPECT_EQ(FileBytes(File("customer.idx")).size(), static_cast<std::size_t>(kTestHeaderSize));
}

// A read that fails must not cost the table its indexes.
TEST_F(DataDirectoryTest, AnUnreadableIndexFileIsNeverRecreated) {
  TShop shop(Path());
  shop.Create("customer", 1);
  // Three bytes are too few for a header, so the read itself fails. That does not prove the file
  // is no index, and it is kept even when the table is opened exclusively.
  const std::vector<std::uint8_t> shortFile = {'I', 'N', 'D'};
  WriteBytes(File("customer.idx"), shortFile);
  for (bool exclusive : {false, true}) {
    EXPECT_EQ(ErrorCodeOf([&] { shop.Open("customer", exclusive); }), err::ReadError);
    EXPECT_EQ(FileBytes(File("customer.idx")), shortFile);
    EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  }
  // A header that is verifiably not an index file is replaced only with
  // the table to ourselves.
  std::vector<std::uint8_t> foreign(kTestHeaderSize, 0x77);
  WriteBytes(File("customer.idx"), foreign);
  EXPECT_EQ(ErrorCodeOf([&] { shop.Open("customer"); }), err::InvalidFile);
  EXPECT_EQ(FileBytes(File("customer.idx")), foreign);
  // A full header with foreign content reads without error and is recognised as wrong. The shared
  // open above only reports it, while this exclusive one replaces the file.
  TDataTable& table = shop.Open("customer", true);
  EXPECT_TRUE(table.IndexRecreated);
  EXPECT_NE(FileBytes(File("customer.idx")), foreign);
}

TEST_F(DataDirectoryTest, AFailedCreateRemovesOnlyTheFilesItMade) {
  TShop shop(Path());
  // Someone else holds a file of the index's name.
  const std::vector<std::uint8_t> theirs = {9, 9, 9};
  WriteBytes(File("orders.idx"), theirs);
  // Holds the index file open, so the create fails there and has to take back its own orders.dat
  // without touching the other file.
  TEngineFile holder(shop.engine);
  holder.FileName = File("orders.idx");
  holder.Open();
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CreateTable("orders", TestWriter(1), false); }), err::AccessDenied);
  EXPECT_FALSE(Exists("orders.dat"));
  holder.Close();
  EXPECT_EQ(FileBytes(File("orders.idx")), theirs);
  EXPECT_EQ(shop.folder->OpenTableCount(), 0u);

  // A writer that fails after the data file was made.
  auto failing = [](TDataTable& table, TTableFileKind kind) {
    // Fails for the index file only, with the data file already written by then; both names must
    // be free again afterwards.
    if (kind == TTableFileKind::Index) RaiseError(err::WriteError, {.Table = table.Name});
    TestWriter(1)(table, kind);
  };
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CreateTable("items", failing, false); }), err::WriteError);
  EXPECT_FALSE(Exists("items.dat") || Exists("items.idx"));
}

// A link planted under one of a new table's file names, pointing at a file
// elsewhere or at a name not yet taken, must not be written through.
TEST_F(DataDirectoryTest, ALinkPlantedUnderATableFileNameIsNeverWrittenThrough) {
  TShop shop(Path());
  TempDir elsewhere;
  const std::vector<std::uint8_t> theirs = {'k', 'e', 'e', 'p'};
  WriteBytes(elsewhere.File("victim"), theirs);
  struct TCase {
    const char* Planted;
    // The third case points at a name that does not exist. An ordinary create would follow the
    // link and make that file, which the check for "made" would catch.
    const char* Target;
  } cases[] = {{"orders.dat", "victim"}, {"orders.idx", "victim"}, {"orders.idx", "made"}};
  for (const TCase& c : cases) {
    fs::create_symlink(elsewhere.File(c.Target), dir.Path() / c.Planted);
    EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CreateTable("orders", TestWriter(1), false); }), err::AccessDenied)
        << c.Planted << " -> " << c.Target;
    EXPECT_EQ(FileBytes(elsewhere.File("victim")), theirs) << c.Planted;
    EXPECT_FALSE(fs::exists(elsewhere.File("made"))) << c.Planted;
    EXPECT_TRUE(fs::is_symlink(dir.Path() / c.Planted)) << "the planted link is not this create's to remove";
    // The link is removed before the next check because Exists follows links: one that still
    // pointed at the victim would look like a file left by the create.
    fs::remove(dir.Path() / c.Planted);
    EXPECT_FALSE(Exists("orders.dat") || Exists("orders.idx")) << "the files this create made are gone";
    EXPECT_EQ(shop.folder->OpenTableCount(), 0u);
  }
}

TEST_F(DataDirectoryTest, ARenameThatFailsPartWayIsUndone) {
  TShop shop(Path());
  shop.Create("customer", 1, true);
  const std::vector<std::uint8_t> theirs = {4, 5, 6};
  // Occupies one of the three target names. Unlike a rename to the backup extensions, a rename to
  // a table name does not replace files, so it stops here and must move back what it had already
  // moved.
  WriteBytes(File("client.idx"), theirs);
  EXPECT_NE(
      ErrorCodeOf([&] { shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "client"); }),
      0);
  EXPECT_TRUE(Exists("customer.dat") && Exists("customer.idx") && Exists("customer.blb"));
  // client.idx is left out on purpose: it is the file that was there before, checked by its bytes
  // on the next line.
  EXPECT_FALSE(Exists("client.dat") || Exists("client.blb"));
  EXPECT_EQ(FileBytes(File("client.idx")), theirs);
  TDataTable& table = shop.Open("customer");
  EXPECT_EQ(TestFiles(table).Data.Count, 1u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using namespace tarn::testing;

// A folder whose lock file carries the read-only attribute is read-only
// media: every change is refused and no transaction starts.
TEST(DataDirectoryReadOnlyTest, AReadOnlyFolderRefusesChangesAndTransactions) {
  belvane::testing::TempDir dir;
  {
    // The inner block creates the lock file and the table and closes the folder before the
    // permissions change; the folder is then opened afresh and sees the attribute.
    TShop shop(dir.Path().string());
    shop.Create("customer", 1);
  }
  std::filesystem::permissions(dir.Path() / "tarn.lck", std::filesystem::perms::owner_read);
  TShop shop(dir.Path().string());
  EXPECT_TRUE(shop.folder->ReadOnly);
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->CreateTable("orders", TestWriter(), false); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->DeleteTable("customer"); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { shop.folder->RenameTable("customer", *shop.folder, TTableFileExtensions::Table, "x"); }),
            err::AccessDenied);
  TDataTable& table = shop.Open("customer");
  // The table's own files are still writable; it is read-only because its folder is.
  EXPECT_TRUE(table.ReadOnly);
  // Starting a transaction here raises nothing and simply does not begin one, so callers have to
  // ask InTransaction to find out.
  shop.folder->StartTransaction();
  EXPECT_FALSE(shop.folder->InTransaction());
  EXPECT_FALSE(table.InTransaction());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

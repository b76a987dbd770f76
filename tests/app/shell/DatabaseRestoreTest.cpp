#include "app/shell/DatabaseRestore.h"
#include "app/shell/DatabaseRestoreJournal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "MaintenanceTestHost.h"
#include "app/shell/BackupCommand.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/RestoreCommand.h"
#include "backup/BackupFile.h"
#include "dataset/Field.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnTable.h"
#include "engine/storage/TableJournal.h"
#include "support/FaultFileSystem.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using tarn::testing::TFaultFileSystem;
using tarn::testing::TFaultPlan;
using tarn::testing::TFileCall;

const QString kRestoreQuestion = "Restoring will overwrite your entire database with your backup Database.  Continue?";

// The rows the test writes, as "id|name|note" in primary-key order: what a
// table must hold afterwards, read back without the engine's help.
using TRows = std::vector<std::string>;

TRows WrittenRows(const std::string& prefix, int count) {
  TRows rows;
  for (int i = 1; i <= count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%s%07d", prefix == "old" ? "A" : "B", i);
    rows.push_back(std::string(id) + "|" + prefix + "name" + std::to_string(i) + "|" + prefix + " note " +
                   std::string(static_cast<std::size_t>(200 + i * 37), static_cast<char>('a' + i % 26)));
  }
  return rows;
}

struct TRestoreTable {
  const char* Name;
  const char* Id;
  const char* Text;
  const char* Memo;
};
constexpr TRestoreTable kRestoreTables[] = {{"customer", "CustomerID", "LastName", "Note"},
                                            {"letter", "LetterID", "LetterDescription", "LetterMemo"}};

class DatabaseRestore : public testing::TMaintenanceTest {
 protected:
  void AddGeneration(const std::string& prefix, int count) {
    for (const TRestoreTable& table : kRestoreTables) {
      for (const std::string& row : WrittenRows(prefix, count)) {
        const std::size_t bar = row.find('|');
        const std::size_t bar2 = row.find('|', bar + 1);
        Data.AddRow(table.Name,
                    {{table.Id, row.substr(0, bar)}, {table.Text, row.substr(bar + 1, bar2 - bar - 1)},
                     {table.Memo, row.substr(bar2 + 1)}});
      }
    }
  }

  static void EmptyGeneration(const TRestoreTable& table) {
    tarn::TTarnTable t;
    t.SetDatabaseName(kDatabaseName);
    t.SetTableName(table.Name);
    t.Open();
    while (!t.IsEmpty()) t.Delete();
  }

  static TRows StoredRows(const TRestoreTable& table) {
    tarn::TTarnTable t;
    t.SetDatabaseName(kDatabaseName);
    t.SetTableName(table.Name);
    t.Open();
    TRows rows;
    for (t.First(); !t.GetEof(); t.Next()) {
      rows.push_back(t.FieldByName(table.Id)->GetAsString() + "|" + t.FieldByName(table.Text)->GetAsString() +
                     "|" + t.FieldByName(table.Memo)->GetAsString());
    }
    return rows;
  }

  // Every table of the folder opens and a repair finds nothing to mend;
  // each written table holds one generation whole.
  void ExpectWholeTables(const std::string& when) {
    // The customer window holds its table open.
    Host.CloseChild();
    for (const std::string& name : TableNames) {
      tarn::TTarnTable t;
      t.SetDatabaseName(kDatabaseName);
      t.SetTableName(name);
      EXPECT_TRUE(t.RepairTable(false)) << when << ": " << name;
    }
    for (const TRestoreTable& table : kRestoreTables) {
      const TRows rows = StoredRows(table);
      EXPECT_TRUE(rows == OldRows || rows == NewRows) << when << ": " << table.Name << " holds " << rows.size();
    }
  }

  // The bytes of the folder's table files (data, index, BLOB), by name.
  static std::map<std::string, std::string> TableFileBytes(const fs::path& folder) {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".dat" && extension != ".idx" && extension != ".blb") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      bytes[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
  }

  // What the archive holds, read back by a restore into a folder of its own.
  std::map<std::string, std::string> ArchivedTableFiles(const std::string& archive) {
    const std::string folder = Context.AppDir() + "archived/";
    TBackupFile backup;
    ConfigureBackupFile(backup);
    EXPECT_TRUE(backup.Restore(archive, folder));
    auto bytes = TableFileBytes(folder);
    fs::remove_all(folder);
    return bytes;
  }

  // After the start's recovery: the table files are byte for byte those
  // of the archive or those before the restore, every table opens and
  // verifies clean, and both written tables hold the same generation, the
  // one the files say. True when it is the archive's.
  bool ExpectOneGeneration(const std::string& when, const std::map<std::string, std::string>& archived,
                           const std::map<std::string, std::string>& current) {
    EXPECT_FALSE(fs::exists(TDatabaseRestore::StagingFolder(Data.Directory()))) << when;
    const auto files = TableFileBytes(Data.Path());
    const bool restored = files == archived;
    EXPECT_TRUE(restored || files == current) << when << ": the table files are a mix";
    ExpectWholeTables(when);
    for (const TRestoreTable& table : kRestoreTables)
      EXPECT_EQ(StoredRows(table), restored ? OldRows : NewRows) << when << ": " << table.Name;
    // Every table's own marker was ended at its open.
    for (const auto& entry : fs::directory_iterator(Data.Path()))
      EXPECT_NE(entry.path().extension(), ".swp") << when << ": " << entry.path();
    return restored;
  }

  // An archive of the folder as it is now; maxSize 0: one volume.
  std::string MakeArchive(std::int64_t maxSize) {
    const std::string archive = Context.AppDir() + "restore.001";
    TBackupFile backup;
    ConfigureBackupFile(backup);
    backup.SetMaxSize(maxSize);
    backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go) { go = true; };
    const std::string dir = Data.Directory();
    EXPECT_TRUE(backup.Backup({dir + "*.dat", dir + "*.idx", dir + "*.blb"}, archive));
    return archive;
  }

  // The archive holds the "old" rows, the folder then the "new" ones.
  std::string ArchiveOldThenChange(std::int64_t maxSize) {
    AddGeneration("old", 12);
    for (const auto& entry : fs::directory_iterator(Data.Path()))
      if (entry.path().extension() == ".dat") TableNames.push_back(entry.path().stem().string());
    EXPECT_EQ(TableNames.size(), 13u);
    const std::string archive = MakeArchive(maxSize);
    for (const TRestoreTable& table : kRestoreTables) EmptyGeneration(table);
    AddGeneration("new", 9);
    return archive;
  }

  // The folder's files, byte for byte.
  std::map<std::string, std::string> FolderBytes() const {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::directory_iterator(Data.Path())) {
      // A table's journal lives only while the table is open after a write:
      // the restore closes every table, which ends it, whatever follows.
      if (entry.path().extension() == tarn::TableJournalExtension) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      bytes[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
  }

  // The start meets journal (its bytes) in the swap folder beside the old
  // file kept: it stops with the engine's error and moves or removes
  // nothing, neither in the data folder nor in the swap folder. Once the
  // journal is gone, the start goes on with the tables as they were.
  void ExpectTheStartRefusesTheJournal(const std::string& journal, const std::string& kept) {
    const fs::path swap = TDatabaseRestore::StagingFolder(Data.Directory()) + ".swap";
    fs::create_directories(swap);
    std::ofstream(swap / "journal", std::ios::binary) << journal;
    std::ofstream(swap / kept, std::ios::binary) << "an old file";
    const auto before = FolderBytes();
    try {
      OpenBelvaneDatabase(Host.DB(), Context.DataDir(), Context.AppDir());
      ADD_FAILURE() << "the start went on";
    } catch (const tarn::ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, tarn::err::InvalidFile);
    }
    EXPECT_EQ(FolderBytes(), before);
    EXPECT_TRUE(fs::exists(swap / "journal"));
    EXPECT_TRUE(fs::exists(swap / kept));
    fs::remove(swap / "journal");
    OpenBelvaneDatabase(Host.DB(), Context.DataDir(), Context.AppDir());
    EXPECT_FALSE(fs::exists(TDatabaseRestore::StagingFolder(Data.Directory())));
    for (const TRestoreTable& table : kRestoreTables) EXPECT_EQ(StoredRows(table), NewRows) << table.Name;
  }

  void RunCommandExpectingKept(const std::string& archive, const std::vector<std::pair<QString, TBoxButtons>>& boxes) {
    const auto before = FolderBytes();
    Prompts.ExpectBox(kRestoreQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
    Prompts.ExpectOpenFile(QString::fromStdString(archive));
    for (const auto& [text, buttons] : boxes) {
      Prompts.ExpectBox(text, buttons == TBoxButtons::OkCancel ? TBoxIcon::Information : TBoxIcon::Error, buttons,
                        buttons == TBoxButtons::OkCancel ? TBoxAnswer::Cancel : TBoxAnswer::Ok);
    }
    Prompts.ExpectBox(kRestoreLeftDataText, TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    TRestoreCommand(Host).Run();
    Prompts.VerifyDone();
    EXPECT_EQ(FolderBytes(), before);
    EXPECT_FALSE(fs::exists(TDatabaseRestore::StagingFolder(Data.Directory())));
    for (const TRestoreTable& table : kRestoreTables) EXPECT_EQ(StoredRows(table), NewRows) << table.Name;
    EXPECT_NE(Host.Child(), nullptr);
  }

  std::vector<std::string> TableNames;
  const TRows OldRows = WrittenRows("old", 12);
  const TRows NewRows = WrittenRows("new", 9);
};

TEST_F(DatabaseRestore, ACompleteArchiveReplacesEveryTableWhole) {
  const std::string archive = ArchiveOldThenChange(0);
  Prompts.ExpectBox(kRestoreQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Prompts.ExpectOpenFile(QString::fromStdString(archive));
  TRestoreCommand(Host).Run();
  Prompts.VerifyDone();
  for (const TRestoreTable& table : kRestoreTables) EXPECT_EQ(StoredRows(table), OldRows) << table.Name;
  ExpectWholeTables("after the restore");
  EXPECT_FALSE(fs::exists(TDatabaseRestore::StagingFolder(Data.Directory())));
}

TEST_F(DatabaseRestore, CancelAtTheSecondVolumeLeavesTheFolderAsItWas) {
  const std::string archive = ArchiveOldThenChange(17000);
  ASSERT_TRUE(fs::exists(Context.AppDir() + "restore.002"));
  RunCommandExpectingKept(archive, {{"Please insert disk 2 and click OK to continue.", TBoxButtons::OkCancel}});
}

TEST_F(DatabaseRestore, ATruncatedArchiveLeavesTheFolderAsItWas) {
  const std::string archive = ArchiveOldThenChange(0);
  // Cut at the end marker, and in the middle of the last data.
  for (const std::uintmax_t cut : {std::uintmax_t{4}, fs::file_size(archive) / 2}) {
    const std::string copy = Context.AppDir() + "cut.001";
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, fs::file_size(archive) - (cut == 4 ? 4 : cut));
    RunCommandExpectingKept(copy, {{"Invalid archive type", TBoxButtons::Ok}});
  }
}

TEST_F(DatabaseRestore, ACorruptBlockLeavesTheFolderAsItWas) {
  const std::string archive = ArchiveOldThenChange(0);
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // Inside the compressed bytes of the last file's data.
  const std::size_t at = bytes.size() - 40;
  for (std::size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  RunCommandExpectingKept(archive, {{"Compression error", TBoxButtons::Ok}});
}

// A file step that fails (not a kill) once some tables are in: every table
// is put back before the error is shown, and the consultant is told that
// her data were left as they were.
TEST_F(DatabaseRestore, AFailureWhileTheTablesMovePutsEveryTableBack) {
  const std::string archive = ArchiveOldThenChange(0);
  std::vector<std::string> tables = TableNames;
  std::sort(tables.begin(), tables.end());
  const std::string data = Data.Directory();
  const std::string journal = TDatabaseRestore::StagingFolder(data) + ".swap/journal";
  struct TCut {
    const char* What;
    TFileCall Call;
    std::string Path;
    // What the error box names.
    std::string Named;
  };
  const TCut cuts[] = {
      // The old data file of the second table, moving aside.
      {"the second table", TFileCall::Rename, data + tables[1] + ".dat", tables[1]},
      // The table with BLOBs that comes after the customers, its index.
      {"the letters' index", TFileCall::Rename, data + "letter.idx", "letter"},
      // Every file is in; the journal is not yet marked done.
      {"the end of the swap", TFileCall::Rename, journal, journal},
  };
  for (const TCut& cut : cuts) {
    SCOPED_TRACE(cut.What);
    TFaultFileSystem faults;
    const tarn::TFileSystemGuard guard(faults);
    TFaultPlan plan;
    plan.Call = cut.Call;
    plan.Error = EACCES;
    plan.Only = [&](const std::string& path) { return path == cut.Path; };
    faults.Arm(plan);
    RunCommandExpectingKept(
        archive,
        {{QString::fromStdString("Tarn Engine Error # 11013 Access denied to table or backup file '" + cut.Named + "'"),
          TBoxButtons::Ok}});
    EXPECT_EQ(faults.Failures(), 1);
    ExpectWholeTables(cut.What);
  }
}

// A journal the start cannot read says nothing of which files are the
// database: the start stops with the engine's error and moves or removes
// nothing, neither in the data folder nor among the kept old files.
TEST_F(DatabaseRestore, AJournalThatIsNotOneStopsTheStartAndKeepsEveryFile) {
  AddGeneration("new", 9);
  Host.CloseChild();
  ExpectTheStartRefusesTheJournal("BelvRest and then nothing a journal holds", "0.old");
}

// A journal whose digest fits but which names files no restore moves (a
// file planted in the swap folder as the old one, a table's file under
// another table) moves nothing either: every file stays as it was.
TEST_F(DatabaseRestore, AJournalNamingFilesNoRestoreMovesStopsTheStartAndKeepsEveryFile) {
  AddGeneration("new", 9);
  Host.CloseChild();
  const struct {
    const char* What;
    TRestoreFileMove Move;
  } cases[] = {
      {"a planted kept file", {.Table = "customer", .Name = "customer.dat", .Kept = "planted", .Staged = ""}},
      {"another table's file", {.Table = "letter", .Name = "customer.dat", .Kept = "0.old", .Staged = ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<std::uint8_t> journal = EncodeRestoreJournal({c.Move});
    ExpectTheStartRefusesTheJournal(std::string(journal.begin(), journal.end()), c.Move.Kept);
  }
}

// The restore is ended at the calls of the kinds given, each in turn, as
// the cut model says: a kill, or a power cut that loses (or keeps some of)
// what no sync covered, where a move between folders is durable in each
// folder on its own. The next start, before any table opens, leaves the
// whole database old or the whole database restored, never a mix: a cut
// before every file was in rolls all back, one after finishes; the cuts
// meet every table's moves, and the start both rolls back and finishes.
//
// With BELVANE_DURABILITY_FULL set, the restore is ended at every call
// that changes the disk instead, the extraction's writes included.
struct TRestoreCuts {
  int Cut = 0;
  int RolledBack = 0;
  int FinishedAtStart = 0;
};

class DatabaseRestoreCut : public DatabaseRestore {
 protected:
  void CutEveryCall(tarn::testing::TCutModel model, std::vector<TFileCall> calls) {
    const bool full = std::getenv("BELVANE_DURABILITY_FULL") != nullptr;
    if (full) calls = {TFileCall::Any};
    TRestoreCuts cuts;
    const std::string archive = ArchiveOldThenChange(0);
    const auto archived = ArchivedTableFiles(archive);
    Host.CloseChild();
    // Hundreds of restores: the disk's flushes would only slow them down.
    TFaultFileSystem quiet;
    quiet.SetRealSync(false);
    const tarn::TFileSystemGuard quietGuard(quiet);
    const fs::path saved = Context.AppDir() + "saved";
    fs::create_directories(saved);
    for (const auto& entry : fs::directory_iterator(Data.Path()))
      fs::copy_file(entry.path(), saved / entry.path().filename());
    const auto current = TableFileBytes(saved);
    EXPECT_NE(current, archived);
    const std::string journalFolder = TDatabaseRestore::StagingFolder(Data.Directory()) + ".swap/";

    for (const TFileCall call : calls) {
      bool finished = false;
      for (std::int64_t nth = 1; nth < (full ? 1000000 : 1000) && !finished; ++nth) {
        // The folder as the change left it, with nothing of an earlier run.
        Host.DB().Close();
        for (const auto& entry : fs::directory_iterator(Data.Path())) {
          if (!fs::exists(saved / entry.path().filename())) fs::remove(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(saved)) {
          const std::string extension = entry.path().extension().string();
          if (extension == ".dat" || extension == ".idx" || extension == ".blb")
            fs::copy_file(entry.path(), Data.Path() / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
        Host.DB().Open();
        const pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child < 0) return;
        if (child == 0) {
          bool restored = false;
          {
            TFaultFileSystem faults;
            // What matters is the order of the calls, not the disk's pace.
            faults.SetRealSync(false);
            const tarn::TFileSystemGuard guard(faults);
            TFaultPlan plan;
            plan.Call = call;
            plan.Nth = nth;
            plan.Exit = true;
            plan.Cut = model;
            plan.CutSeed = static_cast<std::uint32_t>(nth * 31 + static_cast<int>(call));
            // The extraction writes far too often to be cut at each write.
            if (call == TFileCall::Write)
              plan.Only = [&](const std::string& path) { return path.rfind(journalFolder, 0) == 0; };
            faults.Arm(plan);
            TBackupFile backup;
            ConfigureBackupFile(backup);
            TDatabaseRestore restore(*Host.DB().GetDataDirectory());
            restored = restore.Run(backup, archive);
          }
          _exit(restored ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == TFaultFileSystem::kExitCode) << code;
        if (code != 0 && code != TFaultFileSystem::kExitCode) return;
        finished = code == 0;
        // The next start.
        OpenBelvaneDatabase(Host.DB(), Context.DataDir(), Context.AppDir());
        const std::string when = "cut at call " + std::to_string(nth) + " of kind " +
                                 std::to_string(static_cast<int>(call));
        const bool restored = ExpectOneGeneration(when, archived, current);
        if (finished) {
          EXPECT_TRUE(restored) << when;
        } else {
          ++cuts.Cut;
          ++(restored ? cuts.FinishedAtStart : cuts.RolledBack);
        }
        if (HasFailure()) return;
      }
      EXPECT_TRUE(finished);
    }
    std::printf("restore cut, model %d: %d cuts, %d rolled back, %d finished at the start\n",
                static_cast<int>(model), cuts.Cut, cuts.RolledBack, cuts.FinishedAtStart);
    // Every table's files were cut at each of their moves, and the start
    // both rolled back and finished.
    EXPECT_GT(cuts.Cut, 13 * 6);
    EXPECT_GT(cuts.RolledBack, 13 * 4);
    EXPECT_GT(cuts.FinishedAtStart, 0);
  }
};

// A kill at each create, rename and remove in turn, and at each write of
// the journal.
TEST_F(DatabaseRestoreCut, AProcessKilledAtAnyFileStepLeavesTheWholeDatabaseOldOrNew) {
  CutEveryCall(tarn::testing::TCutModel::Kill,
               {TFileCall::Create, TFileCall::Rename, TFileCall::Remove, TFileCall::Write});
}

// A power cut at each rename, remove and folder flush in turn, and at each
// write of the journal, losing what no sync covered, or keeping some of it:
// a file moved between folders that one folder kept and the other lost is
// never the end of it.
TEST_F(DatabaseRestoreCut, APowerCutAtAnyFileStepLeavesTheWholeDatabaseOldOrNew) {
  CutEveryCall(tarn::testing::TCutModel::LoseUnsynced,
               {TFileCall::Rename, TFileCall::FolderSync, TFileCall::Remove, TFileCall::Write});
}

TEST_F(DatabaseRestoreCut, APowerCutKeepingSomeOfWhatWasNotSyncedLeavesTheWholeDatabaseOldOrNew) {
  CutEveryCall(tarn::testing::TCutModel::KeepSomeUnsynced,
               {TFileCall::Rename, TFileCall::FolderSync, TFileCall::Remove, TFileCall::Write});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

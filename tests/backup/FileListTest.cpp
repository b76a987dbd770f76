// Which files a backup takes: masks, " /s", case, and the archive itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "backup/FileMask.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::EntryNames;
using testing::Int32At;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(FileListTest, WildcardsMatchWholeNamesWithCaseKept) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Matches;
  };
  // A mask has to use up the whole name, which is why "*.dat" rejects "customer.dat.bak". For
  // "*ab?" the matcher must retry: the first "ab" plus "c" leaves "abd" over, so the star has to
  // take "abc" before the rest fits. Square brackets stand for themselves and form no character
  // set.
  const TCase cases[] = {
      {"customer.dat", "*.dat", true},   {"customer.DAT", "*.dat", false},
      {"Customer.dat", "c*.dat", false}, {"customer.dat.bak", "*.dat", false},
      {"a.dat", "?.dat", true},          {"ab.dat", "?.dat", false},
      {"x", "*", true},                  {"", "*", true},
      {"abcabd", "*ab?", true},          {"report[1].dat", "report[1].dat", true},
      {"aXbXc", "a*b*c", true},          {"aXbX", "a*b*c", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Matches) << c.Name << " ~ " << c.Mask;
}

TEST(FileListTest, SubfolderSwitchOnlyAtTheEndOfTheEntry) {
  const TFileMask recursive = ParseFileMask("/srv/data/*.dat /s");
  EXPECT_TRUE(recursive.Recursive);
  EXPECT_EQ(recursive.Folder, "/srv/data");
  EXPECT_EQ(recursive.Pattern, "*.dat");
  // A folder whose name starts with "s" is not the switch.
  const TFileMask plain = ParseFileMask("/srv/sdata/*.dat");
  EXPECT_FALSE(plain.Recursive);
  EXPECT_EQ(plain.Folder, "/srv/sdata");
  // Blanks around the entry and before the switch are dropped, and a capital S counts too.
  EXPECT_TRUE(ParseFileMask("  /d/*.idx   /S  ").Recursive);
  // A backslash separates folders as well, so masks in the Windows style split at the last one.
  EXPECT_EQ(ParseFileMask("C:\\x\\*.dat").Pattern, "*.dat");
}

TEST(FileListTest, SubfolderSwitchTakesMatchingFilesAtAnyDepth) {
  TempDir dir;
  const std::string root = dir.File("data");
  WriteBytes(root + "/top.dat", "0");
  WriteBytes(root + "/top.idx", "i");
  WriteBytes(root + "/s1/one.dat", "1");
  WriteBytes(root + "/s1/s2/two.dat", "2");
  WriteBytes(root + "/s1/s2/s3/three.dat", "3");
  WriteBytes(root + "/s1/s2/s3/three.blb", "b");
  WriteBytes(root + "/other/four.dat", "4");
  const std::string archive = dir.File("x.001");

  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({root + "/*.dat /s"}, archive));
  std::vector<std::string> names = EntryNames(ReadBytes(archive));
  // Sorting makes the check independent of the order in which the folders are walked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{root + "/other/four.dat", root + "/s1/one.dat",
                                             root + "/s1/s2/s3/three.dat",
                                             root + "/s1/s2/two.dat", root + "/top.dat"}));

  // Without the switch only the folder itself.
  ASSERT_TRUE(backup.Backup({root + "/*.dat"}, archive));
  // The second run used the same archive path, so this also shows that the earlier content was
  // replaced.
  EXPECT_EQ(EntryNames(ReadBytes(archive)), (std::vector<std::string>{root + "/top.dat"}));
}

TEST(FileListTest, MasksKeepCaseAndNamesAreStoredAsTheSystemGivesThem) {
  TempDir dir;
  WriteBytes(dir.File("Data/Customer.DAT"), "upper");
  WriteBytes(dir.File("Data/invoice.dat"), "lower");
  const std::string archive = dir.File("x.001");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("Data/*.DAT")}, archive));
  EXPECT_EQ(EntryNames(ReadBytes(archive)),
            (std::vector<std::string>{dir.File("Data/Customer.DAT")}));
}

TEST(FileListTest, EachFileOnceWhateverTheMasksOverlap) {
  TempDir dir;
  WriteBytes(dir.File("a.dat"), "a");
  WriteBytes(dir.File("b.idx"), "b");
  const std::string archive = dir.File("out/x.001");
  // The archive lies one level down, where "*" without the switch does not reach. The folder "out"
  // itself matches "*" but must not become an entry.
  std::filesystem::create_directories(dir.File("out"));
  TBackupFile backup;
  // The three masks hit four times: a.dat under each of them and b.idx under "*" alone.
  ASSERT_TRUE(backup.Backup({dir.File("*.dat"), dir.File("*"), dir.File("a.*")}, archive));
  EXPECT_EQ(EntryNames(ReadBytes(archive)),
            (std::vector<std::string>{dir.File("a.dat"), dir.File("b.idx")}));
  // The file count in the header, at offset 8, must be taken after duplicates are dropped: 2, not
  // 4.
  EXPECT_EQ(Int32At(ReadBytes(archive), 8), 2);
}

TEST(FileListTest, ArchiveIsNeverArchivedIntoItself) {
  TempDir dir;
  WriteBytes(dir.File("a.dat"), "a");
  const std::string archive = dir.File("20261212_1.001");
  // An earlier backup's archive and second volume lie in the same folder.
  WriteBytes(archive, "old archive");
  // The volume has to be left out although this backup is given only the name ending in .001.
  WriteBytes(dir.File("20261212_1.002"), "old volume");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({dir.File("*")}, archive));
  EXPECT_EQ(EntryNames(ReadBytes(archive)), (std::vector<std::string>{dir.File("a.dat")}));

  // Also when named through another spelling of the same path.
  std::filesystem::create_directories(dir.File("sub"));
  // Comparing the path texts would miss this one. The folder "sub" must exist for the system to
  // resolve "sub/..".
  ASSERT_TRUE(backup.Backup({dir.File("*")}, dir.File("sub/../20261212_1.001")));
  EXPECT_EQ(EntryNames(ReadBytes(archive)), (std::vector<std::string>{dir.File("a.dat")}));
}

TEST(FileListTest, BackupThatFindsNoFileFails) {
  TempDir dir;
  WriteBytes(dir.File("a.idx"), "a");
  std::vector<std::pair<int, std::string>> errors;
  TBackupFile backup;
  backup.OnError = [&](TBackupFile&, int code, const std::string& text) {
    errors.emplace_back(code, text);
  };
  // One mask finds its folder but no match, the other names a folder that is missing. Neither is
  // an error by itself; the run fails once, because the whole list came out empty.
  EXPECT_FALSE(backup.Backup({dir.File("*.dat"), dir.File("missing/*.dat /s")}, dir.File("x.001")));
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{1, "Cannot read file"}}));
  EXPECT_FALSE(testing::Exists(dir.File("x.001")));
  EXPECT_FALSE(backup.Busy());
}

TEST(FileListTest, UnreadableListedFileFailsBeforeTheArchiveIsCreated) {
  TempDir dir;
  WriteBytes(dir.File("a.dat"), "a");
  WriteBytes(dir.File("b.dat"), "b");
  ASSERT_EQ(chmod(dir.File("b.dat").c_str(), 0), 0);
  // 0 when the backup failed with "Cannot read file" before creating the archive.
  auto attempt = [&]() -> int {
    TBackupFile backup;
    int reported = 0;
    backup.OnError = [&](TBackupFile&, int code, const std::string&) { reported = code; };
    // Each way to go wrong has its own number, since an exit status is all the child process below
    // can hand back: 1 for a backup that succeeded, 2 for another error code, 3 for an archive
    // left behind.
    if (backup.Backup({dir.File("*.dat")}, dir.File("x.001"))) return 1;
    if (reported != 1) return 2;
    return testing::Exists(dir.File("x.001")) ? 3 : 0;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(attempt(), 0);
    return;
  }
  // Permissions do not bind the superuser: try as an ordinary user.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  // Only the child gives up its rights, so the parent stays superuser for the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 10
    // lies outside the results of attempt().
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    // _exit skips destructors and exit handlers, so the child neither runs the clean-up of dir,
    // which the parent still uses, nor goes on with the test run.
    _exit(attempt());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only for a child that ended normally, not for one killed by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

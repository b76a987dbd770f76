// Incremental backups take only the files changed since they were last
// archived.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "ArchiveTestSupport.h"
#include "backup/ArchiveAttribute.h"
#include "backup/BackupFile.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::EntryNames;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(IncrementalTest, OnlyChangedFilesAreArchivedAgain) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "a");
  WriteBytes(dir.File("src/b.dat"), "b");
  if (setxattr(dir.File("src/a.dat").c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes on this file system";

  TBackupFile backup;
  EXPECT_FALSE(backup.SetArchiveFlag());
  backup.SetBackupMode(bmIncremental);
  EXPECT_TRUE(backup.SetArchiveFlag());
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, dir.File("one.001")));
  EXPECT_EQ(EntryNames(ReadBytes(dir.File("one.001"))).size(), 2u);
  EXPECT_FALSE(HasArchiveAttribute(dir.File("src/a.dat")));

  WriteBytes(dir.File("src/b.dat"), "b changed");
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, dir.File("two.001")));
  EXPECT_EQ(EntryNames(ReadBytes(dir.File("two.001"))),
            std::vector<std::string>{dir.File("src/b.dat")});

  // Nothing changed since: nothing to archive is a failure.
  EXPECT_FALSE(backup.Backup({dir.File("src/*.dat")}, dir.File("three.001")));
  EXPECT_EQ(backup.ErrorCode(), 1);

  // A full backup takes everything and, without SetArchiveFlag, leaves the marks.
  TBackupFile full;
  WriteBytes(dir.File("src/a.dat"), "a changed");
  ASSERT_TRUE(full.Backup({dir.File("src/*.dat")}, dir.File("four.001")));
  EXPECT_EQ(EntryNames(ReadBytes(dir.File("four.001"))).size(), 2u);
  EXPECT_TRUE(HasArchiveAttribute(dir.File("src/a.dat")));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

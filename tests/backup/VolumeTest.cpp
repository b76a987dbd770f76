// Archives spread over volume files when a volume would grow past MaxSize.
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ArchiveFields;
using testing::Exists;
using testing::ReadBytes;
using testing::TArchiveField;
using testing::TempDir;
using testing::WriteBytes;

// The number is padded to three digits, so VolumePath(dir_, 2) ends in "20261212_1.002". The tests
// look for volumes under these names, so the pattern has to match the numbering that TBackupFile
// continues from volume 1.
std::string VolumePath(const TempDir& dir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "20261212_1.%03d", number);
  return dir.File(name);
}

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random bytes hardly shrink under compression, so the archive stays about as large as the
    // data and a limit of 100000 is sure to be passed.
    data_ = testing::RandomBytes(300000, 11);
    WriteBytes(dir_.File("data/big.dat"), data_);
  }

  TempDir dir_;
  std::string data_;
};

TEST_F(VolumeTest, RandomFileSpansVolumesWithNextDiskEntries) {
  TBackupFile backup;
  backup.SetMaxSize(100000);
  std::vector<int> asked;
  // The flag arrives as true, so a handler that leaves it alone lets the backup go on. The
  // handlers with an empty body in later tests rely on this.
  backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool& go) {
    asked.push_back(disk);
    EXPECT_TRUE(go);
  };
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));

  // Volumes are counted up to the first missing number, so the loop ends with the number of the
  // last volume in the unbroken run.
  int volumes = 0;
  while (Exists(VolumePath(dir_, volumes + 1))) ++volumes;
  ASSERT_GE(volumes, 3);
  // Volume 1 is opened without a question, so there is one question fewer than there are volumes.
  ASSERT_EQ(asked.size(), static_cast<std::size_t>(volumes - 1));
  for (int v = 1; v <= volumes; ++v) {
    const std::string bytes = ReadBytes(VolumePath(dir_, v));
    EXPECT_LE(bytes.size(), 100000u) << "volume " << v;
    // Only volume 1 is parsed as the start of an archive; the later ones begin with the short
    // signature compared below.
    const auto fields = ArchiveFields(bytes, v == 1);
    ASSERT_FALSE(fields.empty());
    if (v > 1) {
      // The explicit length keeps the closing zero byte in the expected string. Without it the
      // string would end after "EC2" and three characters would be compared with four.
      EXPECT_EQ(bytes.substr(0, 4), std::string("EC2\0", 4));
    }
    const TArchiveField& last = fields.back();
    // The last field must end exactly at the end of the file, so no stray bytes may follow it.
    EXPECT_EQ(last.Offset + last.Size, bytes.size()) << "volume " << v;
    if (v < volumes) {
      char expected[32];
      // Each volume but the last closes with the number of its successor: volume 1 ends in
      // "NEXT:DISK002".
      std::snprintf(expected, sizeof expected, "NEXT:DISK%03d", v + 1);
      ASSERT_EQ(last.Kind, TArchiveField::Name);
      EXPECT_EQ(bytes.substr(last.Offset, last.Size), expected);
      // The entry is stored like a name, with its length in the 32-bit integer just before the
      // text: 5 characters of "NEXT:", 4 of "DISK" and 3 digits make 12.
      EXPECT_EQ(testing::Int32At(bytes, last.Offset - 4), 12);
      // The list counts from zero, so asked[0] is the question for disk 2 that came at the end of
      // volume 1.
      EXPECT_EQ(asked[static_cast<std::size_t>(v - 1)], v + 1);
    } else {
      EXPECT_EQ(last.Kind, TArchiveField::EndMarker);
    }
  }

  TBackupFile restore;
  std::vector<int> restoreAsked;
  restore.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool&) { restoreAsked.push_back(disk); };
  ASSERT_TRUE(restore.Restore(VolumePath(dir_, 1), dir_.File("out")));
  // Restoring asks for the same disks in the same order as the backup did, even though the volumes
  // are already in the folder.
  EXPECT_EQ(restoreAsked, asked);
  EXPECT_EQ(ReadBytes(dir_.File("out/big.dat")), data_);
}

TEST_F(VolumeTest, DiskQuestionGoesThroughTheDialogsWithoutLeadingZeros) {
  testing::TRecordingDialogs dialogs;
  // No OnNeedDisk handler is set here, so the question falls to the dialogs object passed to the
  // constructor.
  TBackupFile backup(&dialogs);
  backup.SetMaxSize(100000);
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  ASSERT_GE(dialogs.DiskQuestions.size(), 2u);
  EXPECT_EQ(dialogs.DiskQuestions[0], "Please insert disk 2 and click OK to continue.");
  EXPECT_EQ(dialogs.DiskQuestions[1], "Please insert disk 3 and click OK to continue.");
  EXPECT_GT(dialogs.MessageRounds, 0);

  testing::TRecordingDialogs restoreDialogs;
  TBackupFile restore(&restoreDialogs);
  ASSERT_TRUE(restore.Restore(VolumePath(dir_, 1), dir_.File("out")));
  // Both directions must word the question alike, so the two recorded lists are compared whole.
  EXPECT_EQ(restoreDialogs.DiskQuestions, dialogs.DiskQuestions);
  EXPECT_EQ(ReadBytes(dir_.File("out/big.dat")), data_);
}

TEST_F(VolumeTest, CancelAtTheDiskQuestionLeavesVolumesWithoutEndMarker) {
  testing::TRecordingDialogs dialogs;
  dialogs.DiskAnswer = false;
  TBackupFile backup(&dialogs);
  backup.SetMaxSize(100000);
  // A cancelled backup returns false, yet it is not an error: the error code stays 0 and no error
  // dialog is recorded.
  EXPECT_FALSE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  EXPECT_EQ(backup.ErrorCode(), 0);
  EXPECT_TRUE(dialogs.Errors.empty());
  EXPECT_EQ(dialogs.DiskQuestions.size(), 1u);
  EXPECT_FALSE(Exists(VolumePath(dir_, 2)));
  const std::string bytes = ReadBytes(VolumePath(dir_, 1));
  const auto fields = ArchiveFields(bytes, true);
  // The entry for the next disk is already in volume 1 when the question is asked, so a cancel
  // leaves the volume ending in "NEXT:DISK002" with no volume 2 behind it.
  EXPECT_EQ(bytes.substr(fields.back().Offset, fields.back().Size), "NEXT:DISK002");
}

TEST_F(VolumeTest, MaxSizeBelowOneBlockStillMakesProgress) {
  TBackupFile backup;
  // The limit is smaller than a single block. A volume must still take one block before the split,
  // or the backup would open new volumes without end.
  backup.SetMaxSize(1000);
  backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  // 300,000 bytes in blocks of 16,384: one block per volume.
  EXPECT_TRUE(Exists(VolumePath(dir_, 19)));
  // 18 full blocks hold 294,912 bytes and the remaining 5,088 go into a nineteenth, so a volume 20
  // would mean that a volume was started with no data for it.
  EXPECT_FALSE(Exists(VolumePath(dir_, 20)));
  TBackupFile restore;
  restore.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(restore.Restore(VolumePath(dir_, 1), dir_.File("out")));
  EXPECT_EQ(ReadBytes(dir_.File("out/big.dat")), data_);
}

TEST_F(VolumeTest, UnknownFreeSpaceNeverSplits) {
  // The free space of a medium that could not be examined is -1.
  TBackupFile backup;
  // A negative size has to count as no limit. Compared as an ordinary number, it would be exceeded
  // by the first byte and force a split at once.
  backup.SetMaxSize(-1);
  bool asked = false;
  backup.OnNeedDisk = [&](TBackupFile&, std::uint16_t, bool&) { asked = true; };
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  EXPECT_FALSE(asked);
  EXPECT_FALSE(Exists(VolumePath(dir_, 2)));
  EXPECT_EQ(ArchiveFields(ReadBytes(VolumePath(dir_, 1)), true).back().Kind,
            TArchiveField::EndMarker);
}

TEST_F(VolumeTest, MissingVolumeIsAskedForUntilTheUserGivesUp) {
  TBackupFile backup;
  backup.SetMaxSize(100000);
  backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  // Only volume 2 is taken away; volume 1 still names it as the next one, so the restore gets as
  // far as that question.
  std::filesystem::rename(VolumePath(dir_, 2), dir_.File("elsewhere"));

  TBackupFile restore;
  int questions = 0;
  restore.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool& go) {
    EXPECT_EQ(disk, 2);
    // The first two answers leave the flag true, so the restore looks again, finds nothing and
    // repeats the question for the same disk. The third answer ends it, again without an error
    // code.
    if (++questions == 3) go = false;
  };
  EXPECT_FALSE(restore.Restore(VolumePath(dir_, 1), dir_.File("out")));
  EXPECT_EQ(questions, 3);
  EXPECT_EQ(restore.ErrorCode(), 0);
  // The file was cut short: nothing of it is put in place.
  EXPECT_TRUE(testing::FolderContents(dir_.File("out")).empty());

  // The medium arrives at the second question.
  TBackupFile second;
  int asked = 0;
  second.OnNeedDisk = [&](TBackupFile&, std::uint16_t disk, bool&) {
    // The rename runs inside the handler, so the volume is in place by the time the restore looks
    // for it after the second question. Later questions, for disk 3 onwards, leave the files
    // alone.
    if (++asked == 2 && disk == 2) std::filesystem::rename(dir_.File("elsewhere"), VolumePath(dir_, 2));
  };
  ASSERT_TRUE(second.Restore(VolumePath(dir_, 1), dir_.File("out")));
  EXPECT_EQ(ReadBytes(dir_.File("out/big.dat")), data_);
}

TEST_F(VolumeTest, SeveralFilesAcrossVolumesRestoreIntact) {
  const std::string table = testing::TableBytes(250000, 4);
  WriteBytes(dir_.File("data/table.dat"), table);
  // An empty file has no data blocks to carry it, so it checks that a file is restored from its
  // entry alone.
  WriteBytes(dir_.File("data/zero.dat"), "");
  TBackupFile backup;
  backup.SetMaxSize(60000);
  backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(backup.Backup({dir_.File("data/*.dat")}, VolumePath(dir_, 1)));
  TBackupFile restore;
  restore.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(restore.Restore(VolumePath(dir_, 1), dir_.File("out")));
  EXPECT_EQ(testing::FolderContents(dir_.File("out")), testing::FolderContents(dir_.File("data")));
  // The pattern matches big.dat, table.dat and zero.dat, and the empty one counts as processed
  // too.
  EXPECT_EQ(restore.FilesProcessed(), 3);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

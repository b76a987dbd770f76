// Progress: 64-bit totals, no division by zero, always within 0 to 100;
// a stop from the progress event ends the backup without an end marker.
#include <gtest/gtest.h>

#include <climits>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(ProgressTest, PercentStaysWithinRangeForAnyCounts) {
  struct TCase {
    std::int64_t Done;
    std::int64_t Total;
    int Percent;
  };
  // A total of 0 counts as finished, and counts outside the total are held at 0 or 100. In the
  // last row Done is the smallest number whose product with 100 no longer fits 64 bits, so
  // multiplying first would overflow; the right answer is still 50.
  const TCase cases[] = {
      {0, 0, 100},
      {5, 0, 100},
      {0, 10, 0},
      {-3, 10, 0},
      {5, 10, 50},
      {10, 10, 100},
      {11, 10, 100},  // a file that grew while it was read
      {3'000'000'000LL, 6'000'000'000LL, 50},  // past 32 bits
      {INT64_MAX - 1, INT64_MAX, 99},
      {INT64_MAX / 100 + 1, INT64_MAX / 50, 50},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ProgressPercent(c.Done, c.Total), c.Percent) << c.Done << "/" << c.Total;
}

TEST(ProgressTest, BackupAndRestoreReportRisingPercentagesEndingAt100) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), testing::TableBytes(100000, 1));
  WriteBytes(dir.File("src/b.dat"), "");
  WriteBytes(dir.File("src/c.dat"), testing::TableBytes(50000, 2));

  // The order matters: the restoring round reads the x.001 that the backup round wrote.
  for (const bool restoring : {false, true}) {
    std::vector<std::pair<std::string, int>> events;
    TBackupFile component;
    component.OnProgress = [&](TBackupFile& sender, const std::string& name, TPercentage percent,
                               bool& go) {
      EXPECT_TRUE(go);
      EXPECT_TRUE(sender.Busy());
      events.emplace_back(name, percent);
    };
    if (restoring)
      ASSERT_TRUE(component.Restore(dir.File("x.001"), dir.File("out")));
    else
      ASSERT_TRUE(component.Backup({dir.File("src/*.dat")}, dir.File("x.001")));
    EXPECT_FALSE(component.Busy());
    // This must stop the test on failure, because the code below indexes the events from the end.
    ASSERT_GE(events.size(), 3u);
    if (!restoring) {
      // Only a backup opens with a report that has no file name.
      EXPECT_EQ(events.front(), std::make_pair(std::string(), 0));
    }
    EXPECT_EQ(events.back(), std::make_pair(std::string(), 100));
    int last = 0;
    for (const auto& [name, percent] : events) {
      EXPECT_GE(percent, last) << name;
      EXPECT_LE(percent, 100);
      last = percent;
    }
    // The last block of the data reaches 100 before the closing report.
    EXPECT_EQ(events[events.size() - 2].second, 100);
    // Both directions count the plain data, 100000 + 0 + 50000, whatever size the archive has.
    EXPECT_EQ(component.ProcessedBytes(), 150000);
    EXPECT_EQ(component.TotalBytes(), 150000);
  }
}

TEST(ProgressTest, OnlyEmptyFilesNeverDivideByZero) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "");
  WriteBytes(dir.File("src/b.dat"), "");
  std::vector<int> percents;
  TBackupFile component;
  component.OnProgress = [&](TBackupFile&, const std::string&, TPercentage percent, bool&) {
    percents.push_back(percent);
  };
  ASSERT_TRUE(component.Backup({dir.File("src/*.dat")}, dir.File("x.001")));
  // A file without data has no block to report, which leaves only the opening 0 and the closing
  // 100.
  EXPECT_EQ(percents, (std::vector<int>{0, 100}));
  percents.clear();
  ASSERT_TRUE(component.Restore(dir.File("x.001"), dir.File("out")));
  // A restore has no opening report, so the closing one stands alone.
  EXPECT_EQ(percents, std::vector<int>{100});
  EXPECT_EQ(testing::FolderContents(dir.File("out")).size(), 2u);
}

TEST(ProgressTest, StopFromProgressEndsBackupWithoutEndMarker) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), testing::TableBytes(100000, 1));
  TBackupFile backup;
  int calls = 0;
  backup.OnProgress = [&](TBackupFile&, const std::string& name, TPercentage, bool& go) {
    // The opening report has no name and is not counted, so the stop comes with the second block
    // of a.dat.
    if (!name.empty() && ++calls == 2) go = false;
  };
  EXPECT_FALSE(backup.Backup({dir.File("src/*.dat")}, dir.File("x.001")));
  // False together with code 0 is how a caller tells a stop from a failure.
  EXPECT_EQ(backup.ErrorCode(), 0);
  EXPECT_EQ(backup.FilesProcessed(), 0);
  const std::string bytes = ReadBytes(dir.File("x.001"));
  const auto fields = testing::ArchiveFields(bytes, true);
  // The segment was closed after two blocks; no end marker follows.
  EXPECT_EQ(fields.back().Kind, testing::TArchiveField::SegmentEnd);
  // The segment end is a 4-byte number and must be the last thing in the file; a finished archive
  // has another zero after it.
  EXPECT_EQ(fields.back().Offset + 4, bytes.size());
}

TEST(ProgressTest, OperationStartedFromAnEventIsRefused) {
  TempDir dir;
  WriteBytes(dir.File("src/a.dat"), "a");
  TBackupFile backup;
  // Starts as true so that the test also fails if the event is not raised at all.
  bool nested = true;
  backup.OnProgress = [&](TBackupFile& sender, const std::string&, TPercentage, bool&) {
    if (sender.Busy()) nested = sender.Backup({dir.File("src/*.dat")}, dir.File("y.001"));
  };
  // Refusing the inner call must not disturb the outer one, which still runs to its end.
  ASSERT_TRUE(backup.Backup({dir.File("src/*.dat")}, dir.File("x.001")));
  EXPECT_FALSE(nested);
  // The refusal has to come before the second archive is created.
  EXPECT_FALSE(testing::Exists(dir.File("y.001")));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

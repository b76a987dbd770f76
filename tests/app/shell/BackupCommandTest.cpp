#include "app/shell/BackupCommand.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace belvane {
namespace {

using testing::TempDir;

tarn::TDateTime Date(int year, int month, int day) {
  tarn::TDateTime value = 0;
  EXPECT_TRUE(tarn::TryEncodeDate(year, month, day, value));
  return value;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(ProposeBackupFileName, TakesTheFirstNumberNotYetUsedThatDay) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  const tarn::TDateTime day = Date(2024, 1, 5);
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_1.001");
  Touch(folder + "20240105_1.001");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  // Another day's archives and later volumes do not count.
  Touch(folder + "20240106_2.001");
  Touch(folder + "20240105_2.002");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  // A gap is filled first.
  Touch(folder + "20240105_3.001");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  EXPECT_EQ(ProposeBackupFileName(folder, Date(1999, 12, 31)), folder + "19991231_1.001");
}

TEST(ProposeBackupFileName, OffersOnlyTheFolderWhenEveryNumberIsTaken) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  for (int n = 1; n <= 9999; ++n) Touch(folder + "20240105_" + std::to_string(n) + ".001");
  EXPECT_EQ(ProposeBackupFileName(folder, Date(2024, 1, 5)), folder);
}

}  // namespace
}  // namespace belvane

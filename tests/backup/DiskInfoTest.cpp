/*
 * Holds the volume details reported for a folder against figures taken straight from the operating
 * system. In the tests that need a folder, SetFolder picks it and the getters then describe the
 * file system it lies on, so one object can be pointed at several folders in turn. A folder that
 * does not exist turns the getters to fixed failure values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/statvfs.h>

#include "backup/DiskInfo.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(DiskInfoTest, SerialNumberTextIsHighWordFirstWithDash) {
  // Zeros in front are kept in both halves: 0x00C0FFEE splits into 00C0 and FFEE.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x0A1B2C3Du, "0A1B-2C3D"}, {0u, "0000-0000"}, {0xFFFFFFFFu, "FFFF-FFFF"},
      {0x00C0FFEEu, "00C0-FFEE"}};
  for (const auto& [serial, text] : cases) EXPECT_EQ(SerialNumberText(serial), text);
  TDiskInfo info;
  EXPECT_EQ(info.SerialNumberStr(), SerialNumberText(info.SerialNumber()));
}

TEST(DiskInfoTest, DescribesTheFileSystemOfAFolder) {
  testing::TempDir dir;
  TDiskInfo info;
  info.SetFolder(dir.Path().string());
  EXPECT_EQ(info.Folder(), dir.Path().string());
  struct statvfs expected {};
  ASSERT_EQ(statvfs(dir.Path().c_str(), &expected), 0);
  // statvfs counts f_blocks in units of f_frsize, not f_bsize.
  EXPECT_EQ(info.DiskSize(), static_cast<std::int64_t>(expected.f_blocks * expected.f_frsize));
  EXPECT_GT(info.DiskSize(), 0);
  EXPECT_GE(info.DiskFree(), 0);
  EXPECT_LE(info.DiskFree(), info.DiskSize());
  EXPECT_EQ(info.SerialNumber(), static_cast<std::uint32_t>(expected.f_fsid));
  EXPECT_FALSE(info.FileSystem().empty());
  EXPECT_NE(info.DriveType(), dtNoDrive);
  EXPECT_NE(info.DriveType(), dtUnknown);
}

TEST(DiskInfoTest, KindsOfFileSystems) {
  TDiskInfo info;
  info.SetFolder("/proc");
  EXPECT_EQ(info.FileSystem(), "proc");

  // A RAM file system where one is mounted.
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest;
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    // The mounts table writes a blank in a path as a backslash escape, so such an entry is not the
    // folder's real name.
    if (type != "tmpfs" || point.find('\\') != std::string::npos) continue;
    info.SetFolder(point);
    EXPECT_EQ(info.FileSystem(), "tmpfs") << point;
    EXPECT_EQ(info.DriveType(), dtRAM) << point;
    return;
  }
}

TEST(DiskInfoTest, MissingFolderGivesTheFailureValues) {
  testing::TempDir dir;
  TDiskInfo info;
  info.SetFolder(dir.File("no/such/folder"));
  EXPECT_EQ(info.SerialNumber(), 0u);
  EXPECT_EQ(info.SerialNumberStr(), "0000-0000");
  EXPECT_EQ(info.VolumeLabel(), "");
  EXPECT_EQ(info.FileSystem(), "");
  EXPECT_EQ(info.DriveType(), dtNoDrive);
  // Minus one keeps a failure apart from a full disk, which has 0 bytes free.
  EXPECT_EQ(info.DiskSize(), -1);
  EXPECT_EQ(info.DiskFree(), -1);
}

TEST(DiskInfoTest, DriveTypeCodesKeepTheirOrder) {
  EXPECT_EQ(dtUnknown, 0);
  EXPECT_EQ(dtNoDrive, 1);
  EXPECT_EQ(dtFloppy, 2);
  EXPECT_EQ(dtFixed, 3);
  EXPECT_EQ(dtNetwork, 4);
  EXPECT_EQ(dtCDROM, 5);
  EXPECT_EQ(dtRAM, 6);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

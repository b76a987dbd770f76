/*
 * Pins down the byte offsets used for range locks, in a layout for files without large-file
 * support and in one with it. The first two tests compare single offsets with worked-out numbers.
 * The last checks for both layouts that the regions stay above the largest table file, below the
 * share sentinel and clear of their neighbours.
 */
#include "engine/storage/LockRegions.h"

#include <gtest/gtest.h>

#include "engine/base/OSFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(LockRegions, LayoutWithoutLargeFiles) {
  const TLockLayout layout = MakeLockLayout(false);
  // Regions are stacked downwards from 4294967295: the folder window takes 65,535 bytes, then come
  // 4,096 transaction bytes, then 4,096 table windows of 65,535 bytes each. Numbers start at 1 and
  // a higher number lies lower, so transaction 1 is the byte just under the folder window.
  const TLockRange folder = FolderWindow(layout);
  EXPECT_EQ(folder.Offset, 4294901760);
  EXPECT_EQ(folder.Length, 65535);
  EXPECT_EQ(TransactionByte(layout, 1).Offset, 4294901759);
  EXPECT_EQ(TransactionByte(layout, 4096).Offset, 4294897664);
  EXPECT_EQ(AllTransactionBytes(layout).Offset, 4294897664);
  EXPECT_EQ(AllTransactionBytes(layout).Length, 4096);
  EXPECT_EQ(TableWindow(layout, 1).Offset, 4294832129);
  EXPECT_EQ(TableWindow(layout, 1).Length, 65535);
  EXPECT_EQ(TableWindow(layout, 4096).Offset, 4026466304);
  EXPECT_EQ(AllTableWindows(layout).Offset, 4026466304);
  EXPECT_EQ(AllTableWindows(layout).Length, 268431360);
  // Inside a window the bytes count upwards, unlike the regions themselves: byte 1 is the window's
  // own offset and byte n lies n - 1 above it.
  EXPECT_EQ(WindowByte(TableWindow(layout, 1), 1).Offset, 4294832129);
  EXPECT_EQ(WindowByte(TableWindow(layout, 1), 65534).Offset, 4294832129 + 65533);

  // Record bytes count down from the same top as the folder window, so the two overlap: record 1
  // is at 4294967294, the window's last byte. Semaphores continue below the 200,000,000 record
  // bytes.
  EXPECT_EQ(RecordByte(layout, 1).Offset, 4294967294);
  EXPECT_EQ(RecordByte(layout, 200000000).Offset, 4094967295);
  EXPECT_EQ(AllRecordBytes(layout).Offset, 4094967295);
  EXPECT_EQ(AllRecordBytes(layout).Length, 200000000);
  EXPECT_EQ(SemaphoreByte(layout, 1).Offset, 4094967294);
  EXPECT_EQ(SemaphoreByte(layout, 1024).Offset, 4094966271);
}

// The same stacking from INT64_MAX, but with 1,000,000,000 record bytes, which moves the
// semaphores down accordingly.
TEST(LockRegions, LayoutWithLargeFiles) {
  const TLockLayout layout = MakeLockLayout(true);
  const std::int64_t top = INT64_MAX;
  EXPECT_EQ(FolderWindow(layout).Offset, top - 65535);
  EXPECT_EQ(TransactionByte(layout, 7).Offset, top - 65535 - 7);
  EXPECT_EQ(TableWindow(layout, 2).Offset, top - 65535 - 4096 - 2 * 65535);
  EXPECT_EQ(AllTableWindows(layout).Offset, top - 65535 - 4096 - 268431360);
  EXPECT_EQ(RecordByte(layout, 5).Offset, top - 5);
  EXPECT_EQ(AllRecordBytes(layout).Offset, top - 1000000000);
  EXPECT_EQ(SemaphoreByte(layout, 1024).Offset, top - 1000000000 - 1024);
}

TEST(LockRegions, NoLockByteFallsInsideDataOrOnTheShareSentinel) {
  for (bool large : {false, true}) {
    const TLockLayout layout = MakeLockLayout(large);
    // The lowest offsets of the regions. If these lie above the largest table file, the bytes
    // higher up do too.
    const TLockRange lowest[] = {AllTableWindows(layout), SemaphoreByte(layout, layout.Semaphores),
                                 RecordByte(layout, layout.RecordRegionSize)};
    for (const TLockRange& range : lowest) EXPECT_GT(range.Offset, layout.MaxTableFileSize) << large;
    const TLockRange highest[] = {FolderWindow(layout), RecordByte(layout, 1)};
    for (const TLockRange& range : highest) EXPECT_LT(range.Offset + range.Length - 1, kShareSentinel) << large;
    // The record region and the semaphores do not overlap.
    EXPECT_LT(SemaphoreByte(layout, 1).Offset, AllRecordBytes(layout).Offset);
    // The windows lie below the transaction bytes, which lie below the folder window.
    const TLockRange windows = AllTableWindows(layout);
    // Equality, not just order: each region ends exactly where the next begins. Without large
    // files, 4026466304 + 268431360 = 4294897664, the lowest transaction byte.
    EXPECT_EQ(windows.Offset + windows.Length, AllTransactionBytes(layout).Offset);
    const TLockRange bytes = AllTransactionBytes(layout);
    EXPECT_EQ(bytes.Offset + bytes.Length, FolderWindow(layout).Offset);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

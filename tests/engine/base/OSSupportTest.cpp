/*
 * Exercises tick arithmetic, the platform queries, thread ids and the critical section. The lock
 * test takes one section through its whole life, from creation and initialisation through paired
 * acquires and releases to disposal, while short-lived threads probe from outside whether it is
 * held.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/base/CriticalSection.h"
#include "engine/base/OSTime.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(OSTime, ElapsedTicksAcrossTheWrap) {
  // The difference is taken modulo 2^32: 16 ticks up to the wrap plus 16 after it give 0x20.
  EXPECT_EQ(ElapsedTicks(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(ElapsedTicks(100, 350), 250u);
  const std::uint32_t start = GetCurrentTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint32_t elapsed = ElapsedTicks(start, GetCurrentTicks());
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(OSTime, WindowsVersionReadsTheMinorAsDecimals) {
  // Major times 10000, with the minor's digits read as a decimal fraction, so minor 10 and minor 1
  // both add 1000.
  EXPECT_EQ(MakeWindowsVersion(4, 10), 41000);
  EXPECT_EQ(MakeWindowsVersion(5, 1), 51000);
  EXPECT_EQ(MakeWindowsVersion(4, 0), 40000);
  EXPECT_EQ(GetWindowsVersion(), 100000);
  EXPECT_EQ(GetWindowsPlatform(), kPlatformWindowsNT);
  EXPECT_FALSE(IsWindows95());
}

TEST(OSTime, ThreadIdsDiffer) {
  std::uint32_t other = 0;
  std::thread t([&] { other = GetThreadId(); });
  t.join();
  EXPECT_NE(GetThreadId(), 0u);
  EXPECT_NE(other, GetThreadId());
}

TEST(CriticalSection, ReentrantForItsOwnerExclusiveForOthers) {
  TCriticalSection* section = NewCriticalSection();
  InitCriticalSection(section);
  AcquireCriticalSection(section);
  AcquireCriticalSection(section);
  std::atomic<bool> otherGotIt{true};
  // The probe needs its own thread, since the owner would simply re-enter. Starting from true, a
  // false also proves that the probe ran.
  std::thread([&] { otherGotIt = section->try_lock(); }).join();
  EXPECT_FALSE(otherGotIt);
  ReleaseCriticalSection(section);
  ReleaseCriticalSection(section);
  std::thread([&] {
    otherGotIt = section->try_lock();
    // Ownership is per thread, so the probing thread itself must unlock before the section is torn
    // down.
    if (otherGotIt) section->unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
  DoneCriticalSection(section);
  DisposeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
  DisposeCriticalSection(section);  // nothing to free
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

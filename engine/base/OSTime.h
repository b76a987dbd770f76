// Threads, ticks and the version of the operating system the engine reports.
#pragma once

#include <cstdint>

namespace tarn {

// The calling thread's id, cut to 32 bits.
std::uint32_t GetThreadId();

// Milliseconds of the monotonic clock, cut to 32 bits (wraps after 49 days).
std::uint32_t GetCurrentTicks();

// EndTicks - StartTicks with 32-bit wrap-around.
std::uint32_t ElapsedTicks(std::uint32_t startTicks, std::uint32_t endTicks);

// A version as a fixed-point value with four decimals (scaled by 10,000):
// major, then the minor version read as decimal digits after the point, so
// 4.10 gives 4.1 (41000) and 5.1 gives 5.1 (51000).
std::int64_t MakeWindowsVersion(std::uint32_t major, std::uint32_t minor);

// The engine runs on a modern NT-class system: version 10.0 on platform 2.
std::int64_t GetWindowsVersion();
std::uint32_t GetWindowsPlatform();

constexpr std::uint32_t kPlatformWindows9x = 1;
constexpr std::uint32_t kPlatformWindowsNT = 2;

// True on version 4.0 of the Windows 9x platform.
bool IsWindows95();

}  // namespace tarn

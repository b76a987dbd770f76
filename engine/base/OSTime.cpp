/*
 * Supplies the engine with a thread id, a wrapping millisecond clock and a fixed Windows version,
 * which the platform test compares in the same scaled form.
 */
#include "engine/base/OSTime.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace tarn {

std::uint32_t GetThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::uint32_t GetCurrentTicks() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

// Unsigned subtraction survives one wrap: from 4294967290 to 4 gives 10.
std::uint32_t ElapsedTicks(std::uint32_t startTicks, std::uint32_t endTicks) { return endTicks - startTicks; }

std::int64_t MakeWindowsVersion(std::uint32_t major, std::uint32_t minor) {
  // The minor version is read as the digits after a decimal point; only
  // four decimals are kept.
  std::string digits = std::to_string(minor);
  // Resizing pads short minor versions on the right and cuts long ones: 12345 becomes "1234".
  digits.resize(4, '0');
  return static_cast<std::int64_t>(major) * 10000 + std::stoll(digits);
}

std::int64_t GetWindowsVersion() { return MakeWindowsVersion(10, 0); }

std::uint32_t GetWindowsPlatform() { return kPlatformWindowsNT; }

bool IsWindows95() { return GetWindowsVersion() == 40000 && GetWindowsPlatform() == kPlatformWindows9x; }

}  // namespace tarn

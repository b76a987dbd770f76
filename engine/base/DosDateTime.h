// DOS date and time: the 32-bit file stamp of the archive (date in the high
// word, time in the low word, local time, two-second steps, years 1980-2107).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tarn {

// The stamp of a point in time; nothing for a time outside 1980-2107.
std::optional<std::uint32_t> TryUnixToDosDateTime(std::time_t time);

// The stamp of a point in time; times before 1980 give 1980-01-01 00:00:00,
// times after 2107 give 2107-12-31 23:59:58.
std::uint32_t UnixToDosDateTime(std::time_t time);

// The point in time of a stamp; nothing when the stamp names no valid date
// and time (a damaged archive may carry any value).
std::optional<std::time_t> DosDateTimeToUnix(std::uint32_t stamp);

}  // namespace tarn

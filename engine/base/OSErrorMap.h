// Translation of operating-system errors into engine error codes.
#pragma once

#include <cstdint>

namespace tarn {

// The engine code for an errno value: missing file or folder 11010, too many
// open files 11012, refused access 11013, bad handle 11014, no memory 11016,
// no device 11023, cross-device move 11025, anything else 11047.
std::int32_t OSErrorToEngineCode(int error);

// The engine code for this thread's last operating-system error (errno).
std::int32_t LastOSErrorToEngineCode();

}  // namespace tarn

// The fixed parts of the archive format and the names of its volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace belvane {

// Every segment starts with these four bytes.
constexpr char kSegmentSignature[4] = {'E', 'C', '2', '\0'};
// The entry that ends a volume: this prefix and the next volume's number as
// three digits.
constexpr const char* kNextDiskPrefix = "NEXT:DISK";
// The stored name of the list of archived files.
constexpr const char* kFileListName = "FILE:LIST";
// Room kept free in a volume for one more block and the volume's end.
constexpr std::int64_t kVolumeReserve = 16484;
constexpr int kMaxVolumeNumber = 999;
// Longest title and stored name a reader accepts (and a writer writes).
constexpr std::int32_t kMaxTitleLength = 65535;
constexpr std::int32_t kMaxNameLength = 4096;

// The name of volume number (1-999): the archive name with its extension
// replaced by "." and the number as three digits.
std::string VolumeName(const std::string& archiveName, int number);

// "NEXT:DISK" and the number as three digits.
std::string NextDiskEntry(int number);

// The volume number of a NEXT:DISK entry name; nothing for a malformed one.
std::optional<int> ParseNextDiskEntry(const std::string& name);

bool IsNextDiskEntry(const std::string& name);

}  // namespace belvane

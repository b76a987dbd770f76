// The contents of a folder's lock file: a change counter and the list of
// table names whose order gives every table its lock slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

constexpr std::size_t LockFileCounterSize = 4;
constexpr std::size_t LockFilePrefixSize = 8;  // counter and list length

// Counter and names, each name a length byte and its characters (names are
// cut to 255 characters).
std::vector<std::uint8_t> EncodeLockFile(std::int32_t Counter, const std::vector<std::string>& Names);

// Decodes the list that follows the counter: the 4-byte list length L (4 +
// the bytes of the names) and L - 4 bytes of names. Returns false when L is
// below 4, runs past Size, or a name runs past the list; at most MaxNames
// names are taken.
bool DecodeLockFileNames(const std::uint8_t* Bytes, std::size_t Size, std::size_t MaxNames,
                         std::vector<std::string>& Names);

}  // namespace tarn

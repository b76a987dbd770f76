// The index and BLOB files of a table whose version byte is not the
// current one although the table's data file is at the current version:
// such a file lost a byte, it is not older. The upgrade names them, for it
// has nothing to convert, and the table's repair mends them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/TableFileFormat.h"

namespace tarn {

class TDataDirectory;

// The bare names of those files of table TableName in Directory, whose data
// file starts with DataHeader (the BLOB file only when it counts BLOB
// fields). Nothing when the data file is not at the current version with
// this engine's signature, or is enciphered with a password the session
// does not hold.
std::vector<std::string> SiblingFilesOfAnotherVersion(TDataDirectory& Directory, const std::string& TableName,
                                                      std::span<const std::uint8_t, TableFileHeaderSize> DataHeader);

}  // namespace tarn

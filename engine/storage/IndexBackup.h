// Byte-for-byte copies of an open engine file, used to keep a table's index
// file while an index is built or the table restructured.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/EngineFile.h"

namespace tarn {

// Bytes moved per read and write.
constexpr std::int64_t FileCopyChunkSize = 65528;

// Copies the open file Source into a new file Destination (replacing one of
// that name). The copy is written under Staging (replacing one of that
// name), by default a unique name in the same folder, and flushed, and only
// then given Destination's name, so no partial copy ever carries that name.
void SaveFileCopy(TEngineFile& Source, const std::string& Destination, const std::string& Staging = {});

// Overwrites the open file Target with the copy SourceName and cuts Target
// to the copy's length: afterwards it holds exactly the copied bytes. The
// copy is left in place, so an interrupted restore can be run again.
void LoadFileCopy(TEngineFile& Target, const std::string& SourceName);

}  // namespace tarn

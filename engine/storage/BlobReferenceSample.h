// The BLOB values a data file's records name, read straight from the file
// for the repair open of the BLOB file: they tell the block size the blocks
// were written with (SolveBlobBlockSize).
#pragma once

#include <vector>

#include "engine/storage/BlobBlockSizeSolver.h"

namespace tarn {

class TDataFile;

// Up to a few dozen references (first block and stamp) from the live
// records, spread over the file. A header whose record size or descriptors
// cannot be read with gives none, and so do slots the file does not hold.
std::vector<TBlobValueReference> SampleBlobReferences(TDataFile& Data);

}  // namespace tarn

// Read-ahead for a walk in the order of an index. The records the entries
// of one index page point at lie anywhere in the data file, so the data
// file's own read-ahead, which reads runs of consecutive records, brings in
// nothing more. When a step of the walk misses the record cache and takes
// the table read lock for it, the records of the entries that follow on the
// same page are read under that lock too: the next steps find them cached
// and take no lock of their own, as steps in record order find the records
// the data file read ahead.
#pragma once

#include <cstdint>

#include "engine/cursor/CursorPosition.h"
#include "engine/storage/DataTable.h"

namespace tarn {

// Brings into the table's record cache the records of up to maximum - 1
// entries after (forwards) or before the position's entry on its page,
// leaving out those cached and any reference outside the file. The caller
// holds the table read lock, or works where none is needed. Nothing is
// read inside a transaction, whose changed records the cache must keep.
void ReadAheadIndexRecords(TDataTable& table, const TCursorPosition& position, std::int32_t maximum, bool forwards);

}  // namespace tarn

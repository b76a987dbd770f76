// Where the byte-range locks lie: the table windows, transaction bytes and
// folder window of the lock file, and the record, table and semaphore bytes
// of a data file, all counted down from the lock top of the engine's layout.
#pragma once

#include <cstdint>

#include "engine/storage/DataEngine.h"

namespace tarn {

struct TLockRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// Lock file. Slot is the table's 1-based slot in the lock file's name list.
TLockRange FolderWindow(const TLockLayout& Layout);
TLockRange TransactionByte(const TLockLayout& Layout, std::int64_t Slot);
TLockRange AllTransactionBytes(const TLockLayout& Layout);
TLockRange TableWindow(const TLockLayout& Layout, std::int64_t Slot);
TLockRange AllTableWindows(const TLockLayout& Layout);
// One byte of a window: Byte is 1 .. window size - 1.
TLockRange WindowByte(const TLockRange& Window, std::int64_t Byte);

// Data file.
TLockRange RecordByte(const TLockLayout& Layout, std::int64_t RecordNumber);
// The bytes of records First .. Last, which lie side by side: record Last
// has the lowest.
TLockRange RecordRun(const TLockLayout& Layout, std::int64_t First, std::int64_t Last);
TLockRange AllRecordBytes(const TLockLayout& Layout);
TLockRange SemaphoreByte(const TLockLayout& Layout, std::int64_t Semaphore);

}  // namespace tarn

// Record locks, the whole-table lock and semaphores: single bytes (or the
// whole record region) of a table's data file, far above any data. Each
// call reports whether the lock was granted; waiting and bookkeeping are
// the table's.
#pragma once

#include <cstdint>

#include "engine/storage/DataEngine.h"

namespace tarn {

class TBaseFile;

class TDataFileLocks {
 public:
  TDataFileLocks(TBaseFile& File, const TLockLayout& Layout) : File(File), Layout(Layout) {}

  bool LockRecord(std::int32_t RecordNumber);
  bool UnlockRecord(std::int32_t RecordNumber);
  // Records First .. Last, each locked on its own, with one unlock.
  bool UnlockRecordRun(std::int32_t First, std::int32_t Last);
  // Every record byte at once: conflicts with any record lock.
  bool LockRecordRegion();
  bool UnlockRecordRegion();
  // Semaphore 1 .. 1,024; others are refused.
  bool LockSemaphore(std::int32_t Semaphore);
  bool UnlockSemaphore(std::int32_t Semaphore);

 private:
  bool ValidRecord(std::int32_t RecordNumber) const {
    return RecordNumber >= 1 && RecordNumber <= Layout.RecordRegionSize;
  }
  bool ValidSemaphore(std::int32_t Semaphore) const { return Semaphore >= 1 && Semaphore <= Layout.Semaphores; }

  TBaseFile& File;
  TLockLayout Layout;
};

}  // namespace tarn

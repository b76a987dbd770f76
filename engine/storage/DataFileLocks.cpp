/*
 * Turns record and semaphore numbers, or the whole record region, into byte ranges through the
 * layout, and passes each range to the file's lock calls. Numbers are checked first, so one
 * outside the layout returns false without reaching the file; that result looks the same as a lock
 * not granted. Nothing here records which locks are held, so the caller must keep track.
 */
#include "engine/storage/DataFileLocks.h"

#include "engine/storage/BaseFile.h"
#include "engine/storage/LockRegions.h"

namespace tarn {

bool TDataFileLocks::LockRecord(std::int32_t RecordNumber) {
  if (!ValidRecord(RecordNumber)) return false;
  const TLockRange range = RecordByte(Layout, RecordNumber);
  return File.LockRange(range.Offset, range.Length);
}

bool TDataFileLocks::UnlockRecord(std::int32_t RecordNumber) {
  if (!ValidRecord(RecordNumber)) return false;
  const TLockRange range = RecordByte(Layout, RecordNumber);
  return File.UnlockRange(range.Offset, range.Length);
}

bool TDataFileLocks::UnlockRecordRun(std::int32_t First, std::int32_t Last) {
  // First equal to Last is a run of one; checking both ends and their order bounds every record
  // between.
  if (!ValidRecord(First) || !ValidRecord(Last) || First > Last) return false;
  const TLockRange range = RecordRun(Layout, First, Last);
  return File.UnlockRun(range.Offset, range.Length);
}

bool TDataFileLocks::LockRecordRegion() {
  const TLockRange range = AllRecordBytes(Layout);
  return File.LockRange(range.Offset, range.Length);
}

bool TDataFileLocks::UnlockRecordRegion() {
  const TLockRange range = AllRecordBytes(Layout);
  return File.UnlockRange(range.Offset, range.Length);
}

bool TDataFileLocks::LockSemaphore(std::int32_t Semaphore) {
  if (!ValidSemaphore(Semaphore)) return false;
  const TLockRange range = SemaphoreByte(Layout, Semaphore);
  return File.LockRange(range.Offset, range.Length);
}

bool TDataFileLocks::UnlockSemaphore(std::int32_t Semaphore) {
  if (!ValidSemaphore(Semaphore)) return false;
  const TLockRange range = SemaphoreByte(Layout, Semaphore);
  return File.UnlockRange(range.Offset, range.Length);
}

}  // namespace tarn

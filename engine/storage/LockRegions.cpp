/*
 * Turns slots, record numbers and semaphores into byte ranges by subtracting from LockTop, without
 * checking any argument. Going down, the lock file has the folder window, one byte per table slot,
 * then one window per slot; a data file has its record bytes, then its semaphores.
 */
#include "engine/storage/LockRegions.h"

namespace tarn {

TLockRange FolderWindow(const TLockLayout& Layout) {
  return {Layout.LockTop - Layout.WindowSize, Layout.WindowSize};
}

TLockRange TransactionByte(const TLockLayout& Layout, std::int64_t Slot) {
  return {Layout.LockTop - Layout.WindowSize - Slot, 1};
}

TLockRange AllTransactionBytes(const TLockLayout& Layout) {
  return {Layout.LockTop - Layout.WindowSize - Layout.TableSlots, Layout.TableSlots};
}

// With LockTop 1000, WindowSize 10 and 5 slots, the transaction bytes are 985 to 989, so slot 1
// has 975 to 984 and slot 5 starts at 935, where AllTableWindows starts too.
TLockRange TableWindow(const TLockLayout& Layout, std::int64_t Slot) {
  return {Layout.LockTop - Layout.WindowSize - Layout.TableSlots - Slot * Layout.WindowSize, Layout.WindowSize};
}

TLockRange AllTableWindows(const TLockLayout& Layout) {
  const std::int64_t length = Layout.TableSlots * Layout.WindowSize;
  return {Layout.LockTop - Layout.WindowSize - Layout.TableSlots - length, length};
}

TLockRange WindowByte(const TLockRange& Window, std::int64_t Byte) { return {Window.Offset + Byte - 1, 1}; }

TLockRange RecordByte(const TLockLayout& Layout, std::int64_t RecordNumber) {
  return {Layout.LockTop - RecordNumber, 1};
}

// Records 3 to 5 under a top of 1000 give offset 995, length 3.
TLockRange RecordRun(const TLockLayout& Layout, std::int64_t First, std::int64_t Last) {
  return {Layout.LockTop - Last, Last - First + 1};
}

TLockRange AllRecordBytes(const TLockLayout& Layout) {
  return {Layout.LockTop - Layout.RecordRegionSize, Layout.RecordRegionSize};
}

TLockRange SemaphoreByte(const TLockLayout& Layout, std::int64_t Semaphore) {
  return {Layout.LockTop - Layout.RecordRegionSize - Semaphore, 1};
}

}  // namespace tarn

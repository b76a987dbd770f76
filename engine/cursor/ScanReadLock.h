// The table read lock of a scan that reads many records of one cursor in a
// row (a text export). Each record it misses would otherwise take the
// lock, check the table for other processes' changes and give the lock back;
// the scan keeps it from one record to the next instead and gives it back
// every max(1, records div TableMaxReadLockCount) records, as a filter's
// scan does, so that other processes' writers get their turn. It is given
// back at the latest when the scan ends: never held across a return to the
// scan's caller.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/cursor/DataCursor.h"

namespace tarn {

class TScanReadLock {
 public:
  // Records: how many the scan is about to read.
  TScanReadLock(TDataCursor& cursor, std::int64_t records);

  // Called after each record read.
  void Step();

 private:
  TDataCursor& FCursor;
  std::optional<TDataCursor::TReadLockHold> FHold;
  std::int64_t FInterval = 1;
  std::int64_t FDone = 0;
};

}  // namespace tarn

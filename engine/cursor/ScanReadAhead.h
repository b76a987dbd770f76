// What a record scan tells the data file's read-ahead: the records it is
// about to visit, in ascending record number (the set bits of its bitmap
// from the record it reads now), and how many it visits before it gives
// up the table read lock. One pass of the cache never reaches past that
// point, so every record a pass brings in is read under the lock the pass
// took, as a record-by-record scan reads it.
#pragma once

#include <cstdint>

#include "engine/base/RecordsBitmap.h"

namespace tarn {

class TScanReadAhead {
 public:
  bool IsActive() const { return FRecords != nullptr; }

  // Records to read in one pass from the current one: the run of set bits
  // that starts there, at most maximum and at most the visits left before
  // the next release; 1 when the pass goes backwards.
  std::int32_t Count(std::int32_t maximum, bool forwards) const;

  // The scan reads record number now; beforeRelease visits (this one
  // included) remain before it gives up the read lock.
  void MoveTo(std::int32_t number, std::int64_t beforeRelease) {
    FNumber = number;
    FBeforeRelease = beforeRelease;
  }

 private:
  friend class TScanReadAheadGuard;

  const TRecordsBitmap* FRecords = nullptr;
  std::int32_t FNumber = 0;
  std::int64_t FBeforeRelease = 1;
};

// Holds a scan's bitmap in the read-ahead state for the scan's lifetime.
class TScanReadAheadGuard {
 public:
  TScanReadAheadGuard(TScanReadAhead& state, const TRecordsBitmap& records) : FState(state) {
    FState.FRecords = &records;
    FState.MoveTo(0, 1);
  }
  ~TScanReadAheadGuard() {
    FState.FRecords = nullptr;
    FState.MoveTo(0, 1);
  }
  TScanReadAheadGuard(const TScanReadAheadGuard&) = delete;
  TScanReadAheadGuard& operator=(const TScanReadAheadGuard&) = delete;

 private:
  TScanReadAhead& FState;
};

}  // namespace tarn

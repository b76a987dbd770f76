#include "engine/cursor/ScanReadLock.h"

#include <algorithm>

#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"

namespace tarn {

TScanReadLock::TScanReadLock(TDataCursor& cursor, std::int64_t records) : FCursor(cursor) {
  const std::int64_t lockCount =
      std::max<std::int64_t>(1, cursor.GetTable().Engine().Settings().TableMaxReadLockCount);
  FInterval = std::max<std::int64_t>(1, records / lockCount);
  FHold.emplace(FCursor);
}

void TScanReadLock::Step() {
  if (++FDone % FInterval != 0) return;
  // The next miss takes the lock again, with its change check.
  FHold.reset();
  FHold.emplace(FCursor);
}

}  // namespace tarn

#include "engine/sql/SourceReadHold.h"

#include <algorithm>

#include "engine/sql/SourceTable.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"

namespace tarn {

TSourceReadHold::TSourceReadHold(const std::vector<std::unique_ptr<TSourceTable>>& tables) {
  for (const auto& table : tables) {
    if (table->IsOpen()) FCursors.push_back(table->Cursor.get());
  }
  if (FCursors.empty()) return;
  TDataCursor& driver = *FCursors.front();
  const std::int64_t lockCount =
      std::max<std::int64_t>(1, driver.GetTable().Engine().Settings().TableMaxReadLockCount);
  FInterval = std::max<std::int64_t>(1, driver.GetRecordCount() / lockCount);
  Take();
}

void TSourceReadHold::Take() {
  for (TDataCursor* cursor : FCursors) FHolds.emplace_back(*cursor);
}

void TSourceReadHold::Step() {
  if (++FRows < FInterval) return;
  FRows = 0;
  FHolds.clear();
  Take();
}

}  // namespace tarn

/*
 * Holds read locks on a block's open source tables while its rows are produced, renewing them at
 * intervals. TRowsReadHold starts the count and passes each row on to it.
 */
#include "engine/sql/SourceReadHold.h"

#include <algorithm>

#include "engine/sql/DataQuery.h"
#include "engine/sql/SourceTable.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"

namespace tarn {

TSourceReadHold::TSourceReadHold(const std::vector<std::unique_ptr<TSourceTable>>& tables) : FTables(tables) {
  for (const auto& table : tables) {
    if (table->IsOpen()) FCursors.push_back(table->Cursor.get());
  }
  Take();
}

void TSourceReadHold::StartRows() {
  FRows = 0;
  if (FHolds.empty()) Take();
  if (FTables.empty() || !FTables.front()->IsOpen()) return;
  TDataCursor& driver = *FTables.front()->Cursor;
  const std::int64_t lockCount =
      std::max<std::int64_t>(1, driver.GetTable().Engine().Settings().TableMaxReadLockCount);
  // With 10000 records and a lock count of 100 the locks are renewed every 100 rows; with 50
  // records the quotient 0 is raised to 1, so at every row.
  FInterval = std::max<std::int64_t>(1, driver.GetRecordCount() / lockCount);
}

void TSourceReadHold::Take() {
  for (TDataCursor* cursor : FCursors) FHolds.emplace_back(*cursor);
}

void TSourceReadHold::Step() {
  if (++FRows < FInterval) return;
  FRows = 0;
  // The old holds must go before new ones are taken, or the locks would not be given back in
  // between.
  FHolds.clear();
  Take();
}

TRowsReadHold::TRowsReadHold(TDataQuery& query)
    : FHold(query.ReadHold != nullptr ? query.ReadHold : &FOwn.emplace(query.SourceTables)) {
  FHold->StartRows();
  // Joined, one record of the driver may make many rows, and the hold go
  // back before the driver reads on.
  if (query.SourceTables.size() != 1 || !query.SourceTables.front()->IsOpen()) return;
  FWalk.emplace(*query.SourceTables.front()->Cursor);
  FWalk->SetVisitsBeforeRelease(FHold->RowsBeforeRelease());
}

}  // namespace tarn

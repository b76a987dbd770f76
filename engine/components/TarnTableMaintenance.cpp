/*
 * Answers whether a table exists, optimizes and repairs it, and frames record transfers, each
 * under a maintenance hold. Optimizing and repairing need a closed table and run on a fresh cursor
 * connected to the component's progress events. A transfer takes either state: an open table goes
 * through RunOpenTransfer, a closed one through WithTableCursor.
 */
#include "engine/components/ProgressEvents.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataDirectory.h"

namespace tarn {

bool TTarnTable::Exists() {
  // An active table answers for itself, and an empty name is answered without asking the database.
  if (GetActive()) return true;
  if (FTableName.empty()) return false;
  const TDBFlagHold hold(*this, TUseReason::Maintenance);
  return GetDatabase()->GetDataDirectory()->TableExists(FTableName, false, false);
}

// The cursor's operation opens the table exclusively itself and leaves it
// closed; the table must be closed so that its own cursor is not in the way.
void TTarnTable::OptimizeTable(const std::string& indexName, bool keepBackups) {
  CheckInactive();
  const TDBFlagHold hold(*this, TUseReason::Maintenance);
  const TPrivateCursor cursor = NewTableCursor();
  // Declared after the cursor, the connection is destroyed before it, so it never outlives the
  // cursor it is tied to.
  const TEventConnection events = ConnectCursor(*cursor, GetProgressEvents(), *this, TProgressOperation::Optimize);
  cursor->OptimizeTable(indexName, !keepBackups);
}

bool TTarnTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  const TDBFlagHold hold(*this, TUseReason::Maintenance);
  const TPrivateCursor cursor = NewTableCursor();
  const TEventConnection events = ConnectCursor(*cursor, GetProgressEvents(), *this, TProgressOperation::Repair);
  return cursor->RepairTable(false, forceIndexRebuild);
}

// ---- Transfers ----

void TTarnTable::RunTransfer(TProgressOperation operation, bool addsRecords,
                             const std::function<void(TDataCursor& cursor)>& work) {
  const bool open = GetActive();
  if (open) CheckBrowseMode();
  const TDBFlagHold hold(*this, TUseReason::Maintenance);
  if (!open) {
    WithTableCursor([&](TDataCursor& cursor) {
      // The connection lives inside the callback, so it has ended by the time WithTableCursor
      // closes a private cursor.
      const TEventConnection events = ConnectCursor(cursor, GetProgressEvents(), *this, operation);
      work(cursor);
    });
    return;
  }
  RunOpenTransfer(operation, addsRecords, work);
}

}  // namespace tarn

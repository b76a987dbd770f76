#include "engine/sql/OwnTransaction.h"

#include <algorithm>
#include <exception>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

std::int32_t TOwnTransaction::DefaultCommitInterval(std::int32_t recordSize, std::int32_t bufferSize,
                                                    std::int32_t bufferCount) {
  const std::int64_t byBuffer = recordSize > 0 ? 2 * static_cast<std::int64_t>(bufferSize) / recordSize : 1;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(byBuffer, bufferCount)));
}

TOwnTransaction::TOwnTransaction(TDataQuery& query, TSourceTable& target)
    : FQuery(query), FTarget(target), FDirectory(*target.Directory) {
  const std::int32_t written = std::max<std::int32_t>(1, FQuery.CommitInterval);
  if (FDirectory.InTransaction()) {
    FInterval = FQuery.CommitIntervalGiven ? written : 0;
    return;
  }
  if (FQuery.CommitIntervalGiven) {
    FInterval = written;
  } else {
    const TEngineSettings& settings = FDirectory.Engine.Settings();
    FInterval = DefaultCommitInterval(FTarget.Cursor->GetRecordSize(), settings.MaxTableDataBufferSize,
                                      settings.MaxTableDataBufferCount);
  }
  FQuery.TransactionTables = {FTarget.TableName};
  FDirectory.StartTransaction(FQuery.TransactionTables);
  // A database that cannot be changed starts no transaction; the rows then
  // go to the table as they are written.
  FOwned = FDirectory.InTransaction();
  FOpen = FOwned;
}

TOwnTransaction::~TOwnTransaction() {
  if (!FOpen) return;
  try {
    FDirectory.RollbackTransaction();
  } catch (const std::exception&) {
    // The error that ended the statement is the one its caller must see.
  }
}

void TOwnTransaction::RowChanged(std::int32_t changedRows) {
  if (!FOwned) FQuery.RowsAffected = changedRows;
  if (FInterval == 0 || changedRows % FInterval != 0) return;
  CommitInterim();
  FQuery.RowsAffected = changedRows;
}

void TOwnTransaction::Finish(std::int32_t changedRows) {
  if (FOpen) {
    FDirectory.CommitTransaction(FQuery.CommitFlush, true);
    FOpen = false;
  }
  FQuery.RowsAffected = changedRows;
}

void TOwnTransaction::Abort() {
  if (!FOpen) return;
  FOpen = false;
  FDirectory.RollbackTransaction();
}

void TOwnTransaction::CommitInterim() {
  FDirectory.CommitTransaction(FQuery.CommitFlush, false);
  // The target's own writes are now in the table for good; the cursor must
  // not take them for another's change.
  FTarget.Cursor->SaveChangeCounters();
}

}  // namespace tarn

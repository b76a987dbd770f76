#include "engine/sql/OwnTransaction.h"

#include <algorithm>
#include <exception>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"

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
    // A transaction over all tables holds the target already; a restricted
    // one only the tables it names.
    TDataTable& table = FTarget.Cursor->GetTable();
    if (!FDirectory.IsRestricted() || table.InTransaction()) return;
    table.StartTransaction();
    // A table that cannot be changed starts none; its writes are refused.
    if (!table.InTransaction()) return;
    FJoined = &table;
    FOwned = true;
    FOpen = true;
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
    Rollback();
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
    Commit(true);
    FOpen = false;
  }
  FQuery.RowsAffected = changedRows;
}

void TOwnTransaction::Abort() {
  if (!FOpen) return;
  FOpen = false;
  Rollback();
}

void TOwnTransaction::CommitInterim() {
  Commit(false);
  // The target's own writes are now in the table for good; the cursor must
  // not take them for another's change.
  FTarget.Cursor->SaveChangeCounters();
}

// A joined target commits or rolls back alone: the caller's tables keep
// their pending changes and stay in the caller's transaction.
void TOwnTransaction::Commit(bool endTransaction) {
  if (FJoined != nullptr) {
    FJoined->CommitTransaction(FQuery.CommitFlush, endTransaction);
  } else {
    FDirectory.CommitTransaction(FQuery.CommitFlush, endTransaction);
  }
}

void TOwnTransaction::Rollback() {
  if (FJoined != nullptr) {
    FJoined->RollbackTransaction();
  } else {
    FDirectory.RollbackTransaction();
  }
}

}  // namespace tarn

/*
 * Carries a parsed transaction statement to the database directory of its block, which keeps the
 * transaction state; this class holds none. The state is asked for before each call, so a refusal
 * is raised before the directory is told to do anything.
 */
#include "engine/sql/TransactionExecution.h"

#include <string>

#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataDirectory.h"

namespace tarn {

TTransactionExecution::TTransactionExecution(TDataQuery& query) : FQuery(query) {}

void TTransactionExecution::Execute() {
  switch (FQuery.StatementKind) {
    case sk::StartTransaction:
      return ExecuteStartTransaction();
    case sk::Rollback:
      return ExecuteRollback();
    case sk::Commit:
      return ExecuteCommit();
    default:
      // Reached only when the caller sends a block of another kind here.
      FQuery.RaiseExecutionError("Internal error: no transaction statement to execute");
  }
}

void TTransactionExecution::ExecuteStartTransaction() {
  TDataDirectory& directory = FQuery.GetDirectory();
  if (directory.InTransaction())
    FQuery.RaiseExecutionError("Transaction already in progress for " + FQuery.GetStatement().GetDatabaseName() +
                               " database");
  // The table list goes on as parsed, and an empty one is passed as it is.
  directory.StartTransaction(FQuery.TransactionTables);
}

void TTransactionExecution::ExecuteRollback() {
  RequireTransaction();
  FQuery.GetDirectory().RollbackTransaction();
}

void TTransactionExecution::ExecuteCommit() {
  RequireTransaction();
  FQuery.GetDirectory().CommitTransaction(FQuery.CommitFlush);
}

// Returns quietly when a transaction is running and raises otherwise, so callers go on without
// testing a result.
void TTransactionExecution::RequireTransaction() const {
  if (!FQuery.GetDirectory().InTransaction())
    FQuery.RaiseExecutionError("No transaction in progress for " + FQuery.GetStatement().GetDatabaseName() +
                               " database");
}

}  // namespace tarn

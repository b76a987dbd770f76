// TTransactionExecution: START TRANSACTION, ROLLBACK and COMMIT on the
// statement's database. A transaction already running refuses a second
// start; ROLLBACK and COMMIT without one are refused: each an execution
// error naming the database, and nothing changes.
#pragma once

namespace tarn {

class TDataQuery;

class TTransactionExecution {
 public:
  explicit TTransactionExecution(TDataQuery& query);

  // Runs the block's statement by its kind; any other kind is an execution
  // error.
  void Execute();

  // Over the tables the statement lists, or every table of the database
  // when it lists none.
  void ExecuteStartTransaction();
  void ExecuteRollback();
  // Ends the transaction; FLUSH writes through to the operating system.
  void ExecuteCommit();

 private:
  void RequireTransaction() const;

  TDataQuery& FQuery;
};

}  // namespace tarn

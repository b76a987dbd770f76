// TOwnTransaction: the transaction a data change of many rows runs in.
//
// Decided once, when the statement starts: when the target's database has
// no transaction running, the statement owns one, restricted to the target
// table (so it locks that table alone), committed without ending every n
// changed rows and ended by the final commit. Inside the caller's
// transaction the statement commits at intervals only when it says COMMIT
// INTERVAL, and never ends that transaction.
//
// n is the COMMIT INTERVAL written, else 2 x MaxTableDataBufferSize div the
// target's record size, at most MaxTableDataBufferCount; never below 1, so
// COMMIT INTERVAL 0 or a record larger than twice the buffer commits every
// row rather than dividing by zero.
//
// A caller's transaction restricted to other tables does not cover the
// target: the target joins it for the statement alone, so that a statement
// that fails leaves the target as it was while the caller's tables keep
// their pending changes. Like the caller's transaction it commits at
// intervals only when the statement says COMMIT INTERVAL (all or nothing
// otherwise); at the end the target alone is committed, or rolled back,
// and leaves the transaction; the caller's tables are not touched.
//
// A transaction of the statement (own or joined) that is neither committed
// by Finish nor rolled back by Abort when the object goes (an error
// escaped) is rolled back; rows committed at intervals stay either way.
#pragma once

#include <cstdint>

namespace tarn {

class TDataDirectory;
class TDataQuery;
class TDataTable;
class TSourceTable;

class TOwnTransaction {
 public:
  // Starts the own transaction when the target's database has none.
  TOwnTransaction(TDataQuery& query, TSourceTable& target);
  ~TOwnTransaction();
  TOwnTransaction(const TOwnTransaction&) = delete;
  TOwnTransaction& operator=(const TOwnTransaction&) = delete;

  // The rows between intermediate commits for a record of recordSize bytes
  // without a COMMIT INTERVAL clause; at least 1.
  static std::int32_t DefaultCommitInterval(std::int32_t recordSize, std::int32_t bufferSize,
                                            std::int32_t bufferCount);

  // The statement decides what becomes of its rows: an own transaction, or
  // the target joined to the caller's transaction over other tables.
  bool OwnsTransaction() const { return FOwned; }
  // n; 0 inside the caller's transaction without COMMIT INTERVAL (no
  // intermediate commits).
  std::int32_t GetCommitInterval() const { return FInterval; }

  // After the changed row number changedRows (1, 2, ...): commits at every
  // multiple of n and records the rows affected as the statement's rows
  // affected rule has it: inside the caller's transaction every row, in an
  // own transaction what is committed.
  void RowChanged(std::int32_t changedRows);
  // The statement ran to its end: an own transaction is committed and
  // ended; the rows affected become changedRows.
  void Finish(std::int32_t changedRows);
  // The statement was stopped: an own transaction is rolled back; the rows
  // affected stay at the count last recorded.
  void Abort();

 private:
  void CommitInterim();
  void Commit(bool endTransaction);
  void Rollback();

  TDataQuery& FQuery;
  TSourceTable& FTarget;
  TDataDirectory& FDirectory;
  bool FOwned = false;
  // The target's table joined the caller's transaction for this statement.
  TDataTable* FJoined = nullptr;
  // The own transaction is still open: nothing ended it yet.
  bool FOpen = false;
  std::int32_t FInterval = 0;
};

}  // namespace tarn

// One transaction of the program's database for as long as it lives: a
// command that changes several rows or tables either commits all of them
// or, on any failure before Commit, leaves every row as it was.
//
//   TDatabaseTransaction transaction(Context.DB);
//   ... adjust the stock, post the item ...
//   transaction.Commit();
#pragma once

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

class TDatabaseTransaction {
 public:
  // Starts a transaction over all of Database's tables. Raises what the
  // database raises (one already running, for one).
  explicit TDatabaseTransaction(tarn::TTarnDatabase& database);
  // Rolls back when Commit was not reached. A failing rollback is shown
  // through the framework's exception hook, never raised: this runs while
  // another failure unwinds.
  ~TDatabaseTransaction();
  TDatabaseTransaction(const TDatabaseTransaction&) = delete;
  TDatabaseTransaction& operator=(const TDatabaseTransaction&) = delete;

  // Commits, flushing the changes to disk. Raises what the commit raises;
  // the transaction is then rolled back by the destructor.
  void Commit();

 private:
  tarn::TTarnDatabase& FDatabase;
  bool FDone = false;
};

}  // namespace belvane

// One run of a query's SQL script: its statements one after another, each
// prepared on the query's database, given its parameter values and the
// events its kind reports to, and executed; a failure is offered to the
// query's OnQueryError, which may skip the statement, run it again or stop
// the script silently.
//
// Whatever way a run ends (the last statement done, a failure raised, a
// silent stop), the query's scan goes back to the script's first statement,
// so that the next run starts at the beginning and not in the middle of the
// script. A transaction that a START TRANSACTION of the script began, and
// that is still open when the script fails or is stopped, is rolled back: a
// half-run script must not leave its changes waiting for a commit that
// nobody will give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/components/SqlParamScanner.h"

namespace tarn {

class TDataCursor;
class TTarnQuery;

// Where the scan of a script stands, and the place it stood before the last
// statement was cut, to which a retried statement goes back.
class TScanPosition {
 public:
  // Both at the script's start.
  void Reset() {
    FCurrent = {};
    FSaved = {};
  }
  // Taken before each statement is cut.
  void Save() { FSaved = FCurrent; }
  // Back to where the statement cut last began.
  void Restore() { FCurrent = FSaved; }
  TSqlScanPosition& Current() { return FCurrent; }
  const TSqlScanPosition& Current() const { return FCurrent; }
  // Nothing of a text of this many characters is left to scan.
  bool AtEnd(std::size_t textLength) const { return FCurrent.Position > textLength; }

 private:
  TSqlScanPosition FCurrent;
  TSqlScanPosition FSaved;
};

// Only blanks (characters up to the space): no statement to run.
bool IsBlankStatement(const std::string& text);

class TQueryRun {
 public:
  explicit TQueryRun(TTarnQuery& query);
  // Puts the query's scan back on the script's first statement when the
  // run cut another one: however the run ended, the next one starts at the
  // beginning.
  ~TQueryRun();
  TQueryRun(const TQueryRun&) = delete;
  TQueryRun& operator=(const TQueryRun&) = delete;

  // Runs the script from the statement the query has scanned; answers the
  // result cursor of the last statement (nullptr when it has none), which
  // stays prepared. "No SQL statement available" for an empty script.
  TDataCursor* Execute();

 private:
  // Prepares and executes the current statement; answers its result cursor.
  TDataCursor* RunStatement();
  // Offers a failed statement to OnQueryError: returns when the run goes on
  // (with the next statement, or the failed one again), else raises the
  // failure itself or the silent abort.
  void HandleFailure(std::exception_ptr failure);
  // Notes the transaction statements of the script that succeeded.
  void NoteTransaction(std::uint8_t statementKind);
  // Rolls back the transaction the script began, when it is still open.
  void RollbackOwnTransaction() noexcept;

  TTarnQuery& FQuery;
  std::string FText;
  // A START TRANSACTION of this run began the database's transaction.
  bool FStartedTransaction = false;
  // The run cut a statement after the one it started with.
  bool FScanMoved = false;
};

}  // namespace tarn

/*
 * Drives a script through one query object, which holds the scan, the prepared statement and the
 * counters. Execute loops over the statements: RunStatement prepares and executes the current one,
 * HandleFailure settles whether a failure ends the loop, and the scan is then moved to the next.
 * Two flags carry the state of the run: whether the scan moved, which the destructor consults, and
 * whether the script's own transaction is open, which the failure paths consult.
 */
#include "engine/components/QueryRun.h"

#include <optional>
#include <utility>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/Abort.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/EngineParamValues.h"
#include "engine/components/ProgressEvents.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// RunStatement also uses this test to decide whether parameters are asked for, so a statement of
// another kind runs without OnGetParams or master values.
bool ReportsRowProgress(std::uint8_t kind) {
  return kind == sk::Select || kind == sk::Insert || kind == sk::Update || kind == sk::Delete;
}

// The query's own progress event on the statement for one execution; the
// slot is cleared again on every way out, so no routine outlives the run.
class TQueryProgressConnection {
 public:
  // The callback keeps references to the query and its event, not copies, so both must outlive
  // this object.
  TQueryProgressConnection(TQueryStatement& statement, TTarnQuery& query, const TAbortProgressEvent& event)
      : FStatement(statement) {
    if (!event) return;
    FStatement.SetQueryProgressCallback(&query, [&query, &event](void*, std::uint16_t percentDone, bool& abort) {
      event(query, percentDone, abort);
    });
  }
  ~TQueryProgressConnection() { FStatement.SetQueryProgressCallback(nullptr, {}); }
  TQueryProgressConnection(const TQueryProgressConnection&) = delete;
  TQueryProgressConnection& operator=(const TQueryProgressConnection&) = delete;

 private:
  TQueryStatement& FStatement;
};

}  // namespace

// An empty text counts as blank, a lone comment does not. The cast matters where char is signed: a
// byte above 127 would be negative there and pass for a blank.
bool IsBlankStatement(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

TQueryRun::TQueryRun(TTarnQuery& query) : FQuery(query) {}

TQueryRun::~TQueryRun() {
  if (!FScanMoved) return;
  // An exception leaving a destructor would end the program, so a failing restart goes to the
  // exception hook instead.
  try {
    FQuery.RestartScan();
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
}

TDataCursor* TQueryRun::Execute() {
  FText = FQuery.FSQL;
  if (FText.empty()) dataset::DatabaseError(cmsg::NoSqlStatement, &FQuery);
  // Both counters are totals over the script, since RunStatement adds to them: inserts of 3 and 2
  // rows report 5.
  FQuery.FRowsAffected = 0;
  FQuery.FExecutionTime = 0;
  TDataCursor* result = nullptr;
  for (;;) {
    try {
      result = RunStatement();
    } catch (...) {
      // The cursor of an earlier statement must not be returned as the result of a script whose
      // last statement failed.
      result = nullptr;
      HandleFailure(std::current_exception());
    }
    if (FQuery.FAfterExecute) FQuery.FAfterExecute(FQuery);
    // Positions count from 1, so a script of 20 characters is done at position 21. After a retry
    // the scan is back at the failed statement, so even a failed last statement is cut and run
    // again.
    if (FQuery.FScan.AtEnd(FText.size())) break;
    // Set before the cut, so that a scan that fails halfway is still put back by the destructor.
    FScanMoved = true;
    FQuery.ScanStatement();
    // Leaving before Unprepare keeps the last real statement prepared, and with it the cursor to
    // be returned.
    if (IsBlankStatement(FQuery.FStatementText)) break;
    FQuery.Unprepare();
  }
  if (result != nullptr && result->IsReadOnly()) FQuery.FReadOnly = true;
  return result;
}

TDataCursor* TQueryRun::RunStatement() {
  FQuery.Prepare();
  TQueryStatement& statement = *FQuery.FStatement;
  const std::uint8_t kind = statement.StatementKind;
  const TEventConnection events = ConnectStatement(statement, FQuery.GetProgressEvents(), FQuery, kind);
  std::optional<TQueryProgressConnection> rows;
  if (ReportsRowProgress(kind)) {
    rows.emplace(statement, FQuery, FQuery.FOnQueryProgress);
    if (FQuery.FParams.GetCount() > 0 && FQuery.FOnGetParams) FQuery.FOnGetParams(FQuery);
    if (FQuery.GetDataSource() != nullptr) FQuery.SetParamsFromMaster();
  }
  if (FQuery.FBeforeExecute) FQuery.FBeforeExecute(FQuery);
  FQuery.FPlan.clear();
  // Built after the event handlers and the master values, so that parameters they set take part in
  // this execution.
  const TEngineParamValues values(FQuery.FParams);
  TQueryStatement::TExecutionOutcome outcome = statement.Execute(values.GetValues(), FQuery.FGeneratePlan);
  // Reached only when the execution succeeded: a failed statement adds neither rows nor time.
  FQuery.FRowsAffected += statement.RowsAffected;
  FQuery.FExecutionTime += statement.ExecutionTime;
  FQuery.FPlan = statement.PlanText;
  NoteTransaction(kind);
  return outcome.ResultCursor;
}

void TQueryRun::HandleFailure(std::exception_ptr failure) {
  const TAbortErrorEvent& handler = FQuery.FOnQueryError;
  // A handler that leaves the action alone skips the failed statement.
  TAbortAction action = TAbortAction::aaContinue;
  try {
    std::rethrow_exception(failure);
  } catch (const EAbort&) {
    // A silent stop is no failure to offer; the script ends with it.
    RollbackOwnTransaction();
    throw;
  } catch (const std::exception& error) {
    if (!handler) {
      RollbackOwnTransaction();
      throw;
    }
    try {
      // If the handler itself throws, its exception replaces the statement's failure as the one
      // the caller gets.
      handler(FQuery, error, action);
    } catch (...) {
      RollbackOwnTransaction();
      throw;
    }
  } catch (...) {
    RollbackOwnTransaction();
    throw;
  }
  switch (action) {
    case TAbortAction::aaAbort:
      RollbackOwnTransaction();
      throw EAbort();
    case TAbortAction::aaRetry:
      FQuery.FScan.Restore();
      break;
    case TAbortAction::aaContinue:
      break;
  }
}

void TQueryRun::NoteTransaction(std::uint8_t statementKind) {
  // Noted only once the statement succeeded: a START TRANSACTION refused
  // because the program has a transaction of its own must not make the
  // script roll the program's changes back.
  if (statementKind == sk::StartTransaction) FStartedTransaction = true;
  if (statementKind == sk::Rollback || statementKind == sk::Commit) FStartedTransaction = false;
}

void TQueryRun::RollbackOwnTransaction() noexcept {
  if (!FStartedTransaction) return;
  // Cleared before the attempt, so a rollback that fails is not tried a second time.
  FStartedTransaction = false;
  try {
    TTarnDatabase* database = FQuery.GetDatabase();
    if (database != nullptr && database->InTransaction()) database->Rollback();
  } catch (...) {
    // The script's own failure is what the caller must hear of.
    dataset::HandleException(std::current_exception());
  }
}

}  // namespace tarn

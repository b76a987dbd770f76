/*
 * Cuts an SQL script into statements, prepares the current one on the query's database and opens
 * the dataset over a result. ScanStatement fills FStatementText and FParams, Prepare turns that
 * text into FStatement, and a TQueryRun does the executing for both CreateCursor and ExecuteSQL.
 * The held statement is tied to the Prepared use of the database: Unprepare clears that flag, and
 * SetDBFlag frees the statement on the way. Closing has to come before unpreparing, because an
 * open dataset reads a cursor that the statement owns.
 */
#include "engine/components/TarnQuery.h"

#include <exception>
#include <functional>
#include <utility>

#include "dataset/ControlsDisabled.h"
#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/PathNames.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/ProgressEvents.h"
#include "engine/components/TarnDatabase.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// Hands CreateCursor the result ExecuteSQL already has, for the one Open
// that ExecuteSQL runs.
class TReusedCursor {
 public:
  TReusedCursor(TDataCursor*& slot, TDataCursor* cursor) : FSlot(slot) { FSlot = cursor; }
  // Runs also when Open raises, so a later Open executes the SQL again rather than finding a
  // leftover cursor.
  ~TReusedCursor() { FSlot = nullptr; }
  TReusedCursor(const TReusedCursor&) = delete;
  TReusedCursor& operator=(const TReusedCursor&) = delete;

 private:
  TDataCursor*& FSlot;
};

}  // namespace

TTarnQuery::TTarnQuery(dataset::TComponent* owner) : TTarnDBDataSet(owner), FParams(this) {}

TTarnQuery::~TTarnQuery() {
  Destroying();
  try {
    CloseAndUnprepare();
  } catch (...) {
    // Freeing must go on; the failure has nobody left to raise to.
  }
  FDataLink.SetDataSource(nullptr);
}

// ---- SQL text and parameters ----

void TTarnQuery::SetSQL(const std::string& text) {
  if (text == FSQL) return;
  CloseAndUnprepare();
  FSQL = text;
  // The old position belongs to the old text, so it is reset before the new text is scanned.
  FScan.Reset();
  ScanStatement();
  DataEvent(dataset::TDataEvent::PropertyChange);
}

void TTarnQuery::ScanStatement() {
  FScan.Save();
  if (FParamCheck) {
    // ParseSQL rebuilds FParams from the references it finds, so the values are set aside first
    // and put back by name. Going from a statement with :a to one with :a and :b, a keeps its
    // value and b starts unbound.
    TTarnParams previous(this);
    previous.Assign(FParams);
    FStatementText = FParams.ParseSQL(FSQL, FScan.Current(), true);
    FParams.AssignValues(previous);
  } else {
    FStatementText = FParams.ParseSQL(FSQL, FScan.Current(), false);
  }
  // A held statement is only marked here; Prepare replaces it when it is next needed.
  FStatementStale = FStatement != nullptr;
}

void TTarnQuery::RestartScan() {
  FScan.Reset();
  ScanStatement();
}

// ---- Settings ----

void TTarnQuery::SetMaxRowCount(std::int32_t value) {
  FMaxRowCount = value;
  if (FStatement) FStatement->SetMaxRowCount(value);
}

void TTarnQuery::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

bool TTarnQuery::GetCanModify() { return TTarnDBDataSet::GetCanModify() && !FReadOnly; }

bool TTarnQuery::IsLiveResult() const {
  return FStatement && FStatement->RootQuery && FStatement->RootQuery->ResultIsLive;
}

// ---- Master ----

void TTarnQuery::SetDataSource(dataset::TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) dataset::DatabaseError(cmsg::CircularDataLink, this);
  FDataLink.SetDataSource(source);
}

void TTarnQuery::SetParamsFromMaster() {
  dataset::TDataSource* source = GetDataSource();
  dataset::TDataSet* master = source != nullptr ? source->GetDataSet() : nullptr;
  if (master == nullptr) return;
  for (std::size_t i = 0; i < FParams.GetCount(); ++i) {
    TTarnParam& param = FParams.GetItem(i);
    if (param.GetBound()) continue;
    // A name used twice reaches the same first parameter on both passes. As false leaves it
    // unbound, the second pass just assigns the same field again.
    param.AssignField(*master->FieldByName(param.GetName()), false);
  }
}

void TTarnQuery::RefreshParams() {
  dataset::TDataSource* source = GetDataSource();
  dataset::TDataSet* master = source != nullptr ? source->GetDataSet() : nullptr;
  // In SetKey state the master's fields hold a search key being entered, not a record to follow.
  if (!GetActive() || master == nullptr || !master->GetActive() ||
      master->GetState() == dataset::TDataSetState::SetKey)
    return;
  // Controls see one change rather than a closed dataset in between.
  const dataset::TControlsDisabled disabled(*this);
  Close();
  Open();
}

// ---- Preparing ----

void TTarnQuery::Prepare() {
  if (FStatement && FStatementStale) Unprepare();
  if (FStatement) return;
  if (IsBlankStatement(FStatementText)) dataset::DatabaseError(cmsg::NoSqlStatement, this);
  // This use holds the database the statement is about to work on, so it is taken first and given
  // back if preparing fails.
  SetDBFlag(TUseReason::Prepared, true);
  try {
    // Kept in a local until Prepare succeeds, since GetPrepared takes a non-null FStatement to
    // mean a prepared one.
    auto statement = std::make_unique<TQueryStatement>(*GetDatabase()->GetDataDirectory());
    statement->RequestLive = FRequestLive;
    statement->SetMaxRowCount(FMaxRowCount);
    const TSqlScanPosition& scan = FScan.Current();
    statement->Prepare(FStatementText, scan.StatementLine, scan.StatementColumn);
    FStatement = std::move(statement);
    FStatementStale = false;
  } catch (...) {
    SetDBFlag(TUseReason::Prepared, false);
    throw;
  }
}

void TTarnQuery::Unprepare() { SetDBFlag(TUseReason::Prepared, false); }

bool TTarnQuery::SetDBFlag(TUseReason reason, bool on) {
  // The statement goes before the use that holds the database for it: it
  // keeps the database's tables open.
  if (!on && reason == TUseReason::Prepared) {
    FStatement.reset();
    FStatementStale = false;
  }
  return TTarnDBDataSet::SetDBFlag(reason, on);
}

void TTarnQuery::CloseAndUnprepare() {
  Close();
  Unprepare();
}

void TTarnQuery::Disconnect() {
  const TDatabaseClosingScope closing(*this);
  CloseForDatabase();
  Unprepare();
}

void TTarnQuery::SetDatabaseName(const std::string& name) {
  // Normalized before comparing, so the same folder written with other delimiters keeps the
  // prepared statement.
  if (NormalizePathDelimiters(name) != GetDatabaseName()) {
    CheckInactive();
    Unprepare();
  }
  TTarnDBDataSet::SetDatabaseName(name);
}

void TTarnQuery::SetSessionName(const std::string& name) {
  if (name != GetSessionName()) {
    CheckInactive();
    Unprepare();
  }
  TTarnDBDataSet::SetSessionName(name);
}

// ---- Running ----

TCursorPtr TTarnQuery::CreateCursor() {
  // Set only during the Open inside ExecuteSQL; executing here again would repeat the script's
  // inserts and updates.
  if (FExecutedCursor != nullptr) return LendCursor(FExecutedCursor);
  return LendCursor(TQueryRun(*this).Execute());
}

void TTarnQuery::ExecuteSQL() {
  CheckInactive();
  // Taken before the run so that the database stays held throughout. A SELECT result passes the
  // use on to the open query; the other paths release it.
  SetDBFlag(TUseReason::OpenCursor, true);
  try {
    TDataCursor* result = TQueryRun(*this).Execute();
    if (result != nullptr && FStatement && FStatement->StatementKind == sk::Select) {
      const TReusedCursor reuse(FExecutedCursor, result);
      Open();
    } else {
      SetDBFlag(TUseReason::OpenCursor, false);
    }
  } catch (...) {
    SetDBFlag(TUseReason::OpenCursor, false);
    throw;
  }
}

// ---- Transfers ----

void TTarnQuery::RunTransfer(TProgressOperation operation, bool addsRecords,
                             const std::function<void(TDataCursor& cursor)>& work) {
  CheckActive();
  CheckBrowseMode();
  RunOpenTransfer(operation, addsRecords, work);
}

}  // namespace tarn

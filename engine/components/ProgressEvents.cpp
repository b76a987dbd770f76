/*
 * Looks up which events belong to a long operation, wraps the assigned ones in engine routines and
 * installs them on a cursor or statement. The returned connection carries a closure that takes the
 * same routines off again, run by Disconnect, by the destructor or by a move assignment over it.
 * For a statement, its kind is first translated into an operation, and a kind without one yields
 * an empty connection. A routine reaches its event through a pointer into the TProgressEvents
 * object, so a handler replaced during the run is the one called.
 */
#include "engine/components/ProgressEvents.h"

#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

const TProgressEvent* TProgressEvents::GetProgress(TProgressOperation operation) const {
  switch (operation) {
    case TProgressOperation::Import: return &FOnImportProgress;
    case TProgressOperation::Export: return &FOnExportProgress;
    case TProgressOperation::LoadFromStream: return &FOnLoadFromStreamProgress;
    case TProgressOperation::SaveToStream: return &FOnSaveToStreamProgress;
    case TProgressOperation::Index: return &FOnIndexProgress;
    case TProgressOperation::Optimize: return &FOnOptimizeProgress;
    case TProgressOperation::Alter: return &FOnAlterProgress;
    // Written out without a default, so a compiler that warns about unhandled enumerators points
    // here when an operation is added; the lookups below would answer nullptr for it silently.
    case TProgressOperation::Verify:
    case TProgressOperation::Repair:
    case TProgressOperation::Upgrade: return nullptr;
  }
  return nullptr;
}

const TSteppedProgressEvent* TProgressEvents::GetSteppedProgress(TProgressOperation operation) const {
  switch (operation) {
    case TProgressOperation::Verify: return &FOnVerifyProgress;
    case TProgressOperation::Repair: return &FOnRepairProgress;
    case TProgressOperation::Upgrade: return &FOnUpgradeProgress;
    default: return nullptr;
  }
}

const TLogEvent* TProgressEvents::GetLog(TProgressOperation operation) const {
  switch (operation) {
    case TProgressOperation::Verify: return &FOnVerifyLog;
    case TProgressOperation::Repair: return &FOnRepairLog;
    case TProgressOperation::Upgrade: return &FOnUpgradeLog;
    default: return nullptr;
  }
}

const TDataLostEvent* TProgressEvents::GetDataLost(TProgressOperation operation) const {
  return operation == TProgressOperation::Alter ? &FOnDataLost : nullptr;
}

TEventConnection& TEventConnection::operator=(TEventConnection&& other) noexcept {
  if (this != &other) {
    // Without this the routines held so far would stay installed with nothing left to clear them.
    // The right-hand side has already set its own routines by now, so to reconnect the same cursor
    // or statement, call Disconnect before making the new connection.
    Disconnect();
    FDisconnect = std::move(other.FDisconnect);
    // A moved-from std::function has an unspecified state; once emptied, the source's destructor
    // has nothing to run.
    other.FDisconnect = nullptr;
  }
  return *this;
}

void TEventConnection::Disconnect() {
  if (!FDisconnect) return;
  // The member is emptied before the call, so a second Disconnect, or the destructor after an
  // explicit one, returns at the test above and the routines are cleared once.
  const std::function<void()> disconnect = std::move(FDisconnect);
  FDisconnect = nullptr;
  disconnect();
}

namespace {

// The engine routines of one operation's assigned events; a routine is
// made only for an assigned event, since an operation may work differently
// when nobody listens (an upgrade writes no step texts then).
struct TOperationRoutines {
  TProgressCallback Progress;
  TStepProgressCallback SteppedProgress;
  TLogCallback Log;
  TDataLostCallback DataLost;
};

TOperationRoutines MakeRoutines(const TProgressEvents& events, dataset::TComponent& sender,
                                TProgressOperation operation) {
  TOperationRoutines routines;
  // The pointer is null where the operation has no such event, and the event itself is empty where
  // no handler was assigned; either leaves the routine empty. An event first assigned after this
  // point is not heard by the connection.
  if (const TProgressEvent* event = events.GetProgress(operation); event && *event)
    routines.Progress = [event, &sender](void*, std::uint16_t percentDone) { (*event)(sender, percentDone); };
  if (const TSteppedProgressEvent* event = events.GetSteppedProgress(operation); event && *event)
    routines.SteppedProgress = [event, &sender](void*, const std::string& step, std::uint16_t percentDone) {
      (*event)(sender, step, percentDone);
    };
  if (const TLogEvent* event = events.GetLog(operation); event && *event)
    routines.Log = [event, &sender](void*, const std::string& message) { (*event)(sender, message); };
  // The two answers change places: the engine passes stopAsking before continueOperation, while
  // the event takes continueOperation first. Both are bool references, so a mix-up would compile
  // and swap the answers.
  if (const TDataLostEvent* event = events.GetDataLost(operation); event && *event)
    routines.DataLost = [event, &sender](void*, TDataLossCause cause, const std::string& context, bool& stopAsking,
                                         bool& continueOperation) {
      (*event)(sender, cause, context, continueOperation, stopAsking);
    };
  return routines;
}

}  // namespace

TEventConnection ConnectCursor(TDataCursor& cursor, const TProgressEvents& events, dataset::TComponent& sender,
                               TProgressOperation operation) {
  TOperationRoutines routines = MakeRoutines(events, sender, operation);
  // The flags are read before the moves below, because a moved-from routine no longer tells
  // reliably whether it was set.
  const bool progress = static_cast<bool>(routines.Progress);
  const bool stepped = static_cast<bool>(routines.SteppedProgress);
  const bool log = static_cast<bool>(routines.Log);
  const bool dataLost = static_cast<bool>(routines.DataLost);
  if (progress) cursor.SetProgressCallback(&sender, std::move(routines.Progress));
  if (stepped) cursor.SetSteppedProgressCallback(&sender, std::move(routines.SteppedProgress));
  if (log) cursor.SetLogCallback(&sender, std::move(routines.Log));
  if (dataLost) cursor.SetDataLostCallback(&sender, std::move(routines.DataLost));
  // Only the kinds set above are cleared, so a connection without a log event leaves the cursor's
  // log routine alone. Clearing sets null and does not bring back an earlier routine. The cursor
  // is held by reference and must still exist when the connection ends.
  return TEventConnection([&cursor, progress, stepped, log, dataLost] {
    if (progress) cursor.SetProgressCallback(nullptr, nullptr);
    if (stepped) cursor.SetSteppedProgressCallback(nullptr, nullptr);
    if (log) cursor.SetLogCallback(nullptr, nullptr);
    if (dataLost) cursor.SetDataLostCallback(nullptr, nullptr);
  });
}

// The output is written only when the result is true. LoadFromStream and SaveToStream have no
// statement kind here.
bool StatementProgressOperation(std::uint8_t statementKind, TProgressOperation& operation) {
  switch (statementKind) {
    case sk::AlterTable: operation = TProgressOperation::Alter; return true;
    case sk::OptimizeTable: operation = TProgressOperation::Optimize; return true;
    case sk::ExportTable: operation = TProgressOperation::Export; return true;
    case sk::ImportTable: operation = TProgressOperation::Import; return true;
    case sk::VerifyTable: operation = TProgressOperation::Verify; return true;
    case sk::RepairTable: operation = TProgressOperation::Repair; return true;
    case sk::UpgradeTable: operation = TProgressOperation::Upgrade; return true;
    case sk::CreateIndex: operation = TProgressOperation::Index; return true;
    default: return false;
  }
}

TEventConnection ConnectStatement(TQueryStatement& statement, const TProgressEvents& events,
                                  dataset::TComponent& sender, std::uint8_t statementKind) {
  TProgressOperation operation;
  // On this early return operation has not been set, and the empty connection has nothing to undo.
  if (!StatementProgressOperation(statementKind, operation)) return {};
  TOperationRoutines routines = MakeRoutines(events, sender, operation);
  const bool progress = static_cast<bool>(routines.Progress);
  const bool stepped = static_cast<bool>(routines.SteppedProgress);
  const bool log = static_cast<bool>(routines.Log);
  const bool dataLost = static_cast<bool>(routines.DataLost);
  if (progress) statement.SetProgressCallback(&sender, std::move(routines.Progress));
  if (stepped) statement.SetStepProgressCallback(&sender, std::move(routines.SteppedProgress));
  if (log) statement.SetLogCallback(&sender, std::move(routines.Log));
  if (dataLost) statement.SetDataLostCallback(&sender, std::move(routines.DataLost));
  // The statement is captured by reference, so it must outlive the connection.
  return TEventConnection([&statement, progress, stepped, log, dataLost] {
    if (progress) statement.SetProgressCallback(nullptr, nullptr);
    if (stepped) statement.SetStepProgressCallback(nullptr, nullptr);
    if (log) statement.SetLogCallback(nullptr, nullptr);
    if (dataLost) statement.SetDataLostCallback(nullptr, nullptr);
  });
}

}  // namespace tarn

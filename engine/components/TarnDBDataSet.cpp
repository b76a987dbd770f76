/*
 * Ties an engine dataset to a database that a session finds by name, and holds it while some use
 * reason is set. Cursor opening, cursor closing and TDBFlagHold go through SetDBFlag, which takes
 * the database with the first reason and releases it with the last. When the database itself does
 * the closing, FDatabaseClosing keeps the release from closing it a second time. Transfers are
 * passed as callbacks to the subclass's RunTransfer; RunOpenTransfer runs one on the open cursor
 * and then realigns the records shown.
 */
#include "engine/components/TarnDBDataSet.h"

#include <exception>
#include <utility>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/PathNames.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/DataSetTransfer.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnSession.h"
#include "engine/cursor/DataCursor.h"

namespace tarn {

TTarnDBDataSet::TTarnDBDataSet(dataset::TComponent* owner) : TTarnDataSet(owner) {}

// The base classes cannot reach this part of the object once it is gone:
// the use of the database ends here, with the cursor.
TTarnDBDataSet::~TTarnDBDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
  // Close gives up only the OpenCursor reason, so another one, such as Prepared, can still hold
  // the database here; ReleaseDatabase drops all that remain at once.
  if (FDatabase != nullptr) {
    try {
      ReleaseDatabase();
    } catch (...) {
      dataset::HandleException(std::current_exception());
    }
  }
}

void TTarnDBDataSet::SetDatabaseName(const std::string& name) {
  const std::string value = NormalizePathDelimiters(name);
  // Compared after normalizing: with "data/main" stored, setting "data\main" returns here, even on
  // an open dataset, and sends no event.
  if (value == FDatabaseName) return;
  CheckInactive();
  // A prepared statement still holds the database under the old name.
  if (FDatabase != nullptr) dataset::DatabaseError(cmsg::DatabaseOpen, this);
  FDatabaseName = value;
  DataEvent(dataset::TDataEvent::PropertyChange);
}

void TTarnDBDataSet::SetSessionName(const std::string& name) {
  if (name == FSessionName) return;
  CheckInactive();
  FSessionName = name;
  DataEvent(dataset::TDataEvent::PropertyChange);
}

void TTarnDBDataSet::Disconnect() {
  // Must stand before the close, whose CloseCursor clears the OpenCursor reason and may so reach
  // ReleaseDatabase.
  const TDatabaseClosingScope closing(*this);
  CloseForDatabase();
}

void TTarnDBDataSet::CloseForDatabase() {
  if (FDatabase != nullptr && FDatabase->IsDiscarding())
    CloseDiscarding();
  else
    Close();
}

// With OpenCursor set, adding Maintenance only extends the set, and clearing it again leaves
// OpenCursor holding the same database.
bool TTarnDBDataSet::SetDBFlag(TUseReason reason, bool on) {
  const bool wasSet = FUseReasons.Contains(reason);
  if (on == wasSet) return wasSet;
  if (on) {
    if (FUseReasons.IsEmpty()) {
      TTarnSession& session = GetEngineComponent().GetSession(FSessionName);
      TTarnDatabase& database = session.OpenDatabase(FDatabaseName);
      database.RegisterDataSet(this);
      FDatabase = &database;
    }
    // Recorded only after the database is open and registered: if opening throws, the set stays
    // empty and the next call tries again.
    FUseReasons.Include(reason);
  } else {
    FUseReasons.Exclude(reason);
    if (FUseReasons.IsEmpty()) ReleaseDatabase();
  }
  return wasSet;
}

void TTarnDBDataSet::ReleaseDatabase() {
  // Pointer and reasons are cleared before any outside call, so a failure below cannot lead to a
  // second release.
  TTarnDatabase* database = std::exchange(FDatabase, nullptr);
  FUseReasons = {};
  database->UnregisterDataSet(this);
  // A database that is closing this dataset ends every use itself.
  if (FDatabaseClosing) return;
  if (TTarnSession* session = database->GetSession()) session->CloseDatabase(*database);
}

// ---- Transfers ----

void TTarnDBDataSet::ImportTable(const std::string& fileName, const TTextTransferOptions& options,
                                 const std::vector<std::string>* fieldNames) {
  RunTransfer(TProgressOperation::Import, true,
              [&](TDataCursor& cursor) { ImportCursorText(cursor, fileName, options, fieldNames); });
}

void TTarnDBDataSet::ExportTable(const std::string& fileName, const TTextTransferOptions& options,
                                 const std::vector<std::string>* fieldNames) {
  RunTransfer(TProgressOperation::Export, false,
              [&](TDataCursor& cursor) { ExportCursorText(cursor, fileName, options, fieldNames); });
}

void TTarnDBDataSet::LoadFromStream(dataset::TStream& stream) {
  RunTransfer(TProgressOperation::LoadFromStream, true,
              [&](TDataCursor& cursor) { LoadCursorFromStream(cursor, stream); });
}

void TTarnDBDataSet::SaveToStream(dataset::TStream& stream) {
  RunTransfer(TProgressOperation::SaveToStream, false,
              [&](TDataCursor& cursor) { SaveCursorToStream(cursor, stream); });
}

void TTarnDBDataSet::RunOpenTransfer(TProgressOperation operation, bool addsRecords,
                                     const std::function<void(TDataCursor& cursor)>& work) {
  TDataCursor& cursor = *GetCursor();
  std::exception_ptr failure;
  try {
    const TEventConnection events = ConnectCursor(cursor, GetProgressEvents(), *this, operation);
    work(cursor);
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after a failed transfer too; an error raised here is passed on only if the transfer
  // itself succeeded.
  try {
    CursorPosChanged();
    UpdateCursorPos();
    if (addsRecords) Resync({});
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TTarnDBDataSet::OpenCursor(bool infoQuery) {
  SetDBFlag(TUseReason::OpenCursor, true);
  // A failed open is closed by the framework (CloseCursor), which gives the
  // use back.
  TTarnDataSet::OpenCursor(infoQuery);
}

void TTarnDBDataSet::CloseCursor() {
  try {
    TTarnDataSet::CloseCursor();
  } catch (...) {
    // The reason is cleared on both paths, and only after the base class has let the cursor go,
    // since the cursor depends on the database.
    SetDBFlag(TUseReason::OpenCursor, false);
    throw;
  }
  SetDBFlag(TUseReason::OpenCursor, false);
}

// ---- TDBFlagHold ----

TDBFlagHold::~TDBFlagHold() {
  // In nested holds of one reason the inner one finds it set and leaves the clearing to the outer.
  if (FWasSet) return;
  try {
    FDataSet.SetDBFlag(FReason, false);
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
}

}  // namespace tarn

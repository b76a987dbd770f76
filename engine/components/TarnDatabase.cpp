/*
 * Connects a database component to an engine directory and back again. SetConnected wraps
 * DoConnect and DoDisconnect in the events; DoConnect binds and activates the session named by
 * FSessionName, then has its engine session open the directory. FDataDirectory is the connected
 * state: the property setters that would change what is open refuse while it is set, and the
 * transaction methods need it. Datasets register themselves here, and a disconnect closes them
 * before the directory is let go. Each change of session goes through ChangeSession, so the
 * session's list and FSession stay in step.
 */
#include "engine/components/TarnDatabase.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/LocaleText.h"
#include "engine/base/PathNames.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/ComponentPaths.h"
#include "engine/components/TarnDBDataSet.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnParams.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

// The longest folder the session's database-folder hook may give.
constexpr std::size_t kMaxFolderLength = 255;

}  // namespace

TTarnDatabase::TTarnDatabase(dataset::TComponent* owner) : dataset::TComponent(owner) {
  auto* session = dynamic_cast<TTarnSession*>(owner);
  FSession = session != nullptr ? session : &GetDefaultSession();
  FSessionName = FSession->GetSessionName();
  FSession->AddDatabase(this);
}

TTarnDatabase::~TTarnDatabase() {
  // Marks the component as being freed before Close, which silences the connection events and
  // makes IsDiscarding true, so datasets cannot refuse.
  Destroying();
  try {
    Close();
  } catch (...) {
    // An exception must not leave a destructor, so it goes to the handler and the session still
    // drops its pointer below.
    dataset::HandleException(std::current_exception());
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

void TTarnDatabase::CheckOpen() const {
  if (!GetConnected()) dataset::DatabaseError(cmsg::DatabaseClosed, this);
}

void TTarnDatabase::CheckClosed() const {
  if (GetConnected()) dataset::DatabaseError(cmsg::DatabaseOpen, this);
}

// ---- Connection ---------------------------------------------------------------------------

void TTarnDatabase::SetConnected(bool value) {
  // With the state already right no event fires, so Open and Close may be called repeatedly.
  if (value == GetConnected()) return;
  // A component being freed fires no events of its own.
  const bool events = !IsDestroying();
  if (value) {
    if (events && FBeforeConnect) FBeforeConnect(*this);
    DoConnect();
    if (events && FAfterConnect) FAfterConnect(*this);
  } else {
    if (events && FBeforeDisconnect) FBeforeDisconnect(*this);
    DoDisconnect();
    if (events && FAfterDisconnect) FAfterDisconnect(*this);
  }
}

void TTarnDatabase::DoConnect() {
  // Tested again because a BeforeConnect handler may itself have connected the database.
  if (GetConnected()) return;
  if (FDatabaseName.empty() && !FTemporary) dataset::DatabaseError(cmsg::DatabaseNameMissing, this);
  // Must come before the engine session is fetched: it settles which session is bound and
  // activates it. It also raises on an unknown session name or a database name already taken
  // there.
  BindSession(true);
  TDataSession& engineSession = *FSession->GetEngineSession();
  const std::string bareName = RemoveOuterBackslashes(FDatabaseName);
  if (IsMemoryDirectoryName(bareName)) {
    // The in-memory database, whatever Directory says.
    std::string folder;
    // The folder goes into a local, so the Directory property keeps its value.
    engineSession.DoGetDatabaseDirectory(bareName, folder, kMaxFolderLength);
    FDataDirectory = &engineSession.OpenDataDirectory(bareName, folder, false, FKeepTablesOpen);
  } else {
    FDataDirectory = &engineSession.OpenDataDirectory(FDatabaseName, FDirectory, false, FKeepTablesOpen);
  }
  FAttached = false;
}

void TTarnDatabase::DoDisconnect() {
  if (!GetConnected()) return;
  // If this throws, nothing below runs and the database stays connected. A returned failure is
  // held until the directory is released.
  std::exception_ptr failure = CloseDataSets();
  TDataDirectory* directory = FDataDirectory;
  // Cleared before the directory is closed, so the component counts as disconnected even when that
  // close fails.
  FDataDirectory = nullptr;
  FUserCount = 0;
  // An attached directory was opened elsewhere and is not this component's to close.
  if (FAttached) {
    FAttached = false;
  } else if (FSession != nullptr && FSession->GetActive()) {
    try {
      FSession->GetEngineSession()->CloseDataDirectory(directory);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Closing a dataset unregisters it: a copy is walked, last first. A dataset
// that cannot close (a detail of it cannot post) stops the disconnect with
// the database connected, since its cursor stands on the folder; the uses
// of those that closed are counted off. Discarding, every dataset closes
// whatever it held, and the first failure is answered for the caller to
// raise once the folder is released.
std::exception_ptr TTarnDatabase::CloseDataSets() {
  std::exception_ptr failure;
  const std::vector<TTarnDBDataSet*> dataSets = FDataSets;
  for (auto it = dataSets.rbegin(); it != dataSets.rend(); ++it) {
    // Closing one dataset may have unregistered others still in the copy; those pointers may be
    // dead and are skipped.
    if (std::find(FDataSets.begin(), FDataSets.end(), *it) == FDataSets.end()) continue;
    try {
      (*it)->Disconnect();
    } catch (...) {
      if (IsDiscarding()) {
        if (!failure) failure = std::current_exception();
        continue;
      }
      // With three datasets and three uses, if the last closes and the second refuses, the copy
      // holds 3 and the list 2, so one use is taken off and two remain.
      const auto closed = static_cast<std::int32_t>(dataSets.size() - FDataSets.size());
      FUserCount = std::max(0, FUserCount - closed);
      throw;
    }
  }
  return failure;
}

void TTarnDatabase::CloseDiscarding() {
  // The old value is put back by the local's destructor, also when Close throws, and a nested call
  // leaves the outer one still discarding.
  const bool was = std::exchange(FDiscarding, true);
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FDiscarding, was};
  Close();
}

void TTarnDatabase::AttachDirectory(TDataDirectory& directory) {
  FDataDirectory = &directory;
  // Makes DoDisconnect skip closing the directory. Name and folder are written directly, without
  // the setters' checks.
  FAttached = true;
  FDatabaseName = directory.DatabaseName;
  FDirectory = directory.GetDisplayName();
}

// ---- Properties ---------------------------------------------------------------------------------

void TTarnDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = NormalizePathDelimiters(value);
  // Compared after normalizing, so giving the same name with other delimiters passes even while
  // connected.
  if (name == FDatabaseName) return;
  CheckClosed();
  if (!FTemporary && !IsValidDatabaseName(name))
    dataset::DatabaseErrorFmt(cmsg::DatabaseNameInvalid, {name}, this);
  CheckDatabaseName(name);
  FDatabaseName = name;
}

void TTarnDatabase::CheckDatabaseName(const std::string& name) {
  if (FSession == nullptr || name.empty()) return;
  TTarnDatabase* other = FSession->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (other->IsTemporary() && other->FUserCount == 0) {
    // The destructor takes the other database off the session's list, which leaves the name free
    // for this one.
    delete other;
    return;
  }
  dataset::DatabaseErrorFmt(cmsg::DatabaseNameExists, {name}, this);
}

void TTarnDatabase::SetDirectory(const std::string& value) {
  const std::string folder = NormalizeDirectory(value);
  if (folder == FDirectory) return;
  CheckClosed();
  FDirectory = folder;
}

void TTarnDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  // Compares the use count, not the list of registered datasets; Close would close any still
  // listed.
  if (!value && FUserCount == 0) Close();
}

void TTarnDatabase::SetKeepTablesOpen(bool value) {
  if (value == FKeepTablesOpen) return;
  CheckClosed();
  FKeepTablesOpen = value;
}

void TTarnDatabase::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  CheckClosed();
  FSessionName = value;
  BindSession(false);
}

void TTarnDatabase::BindSession(bool mustExist) {
  TTarnEngine& engine = GetEngineComponent();
  TTarnSession* session = mustExist ? &engine.GetSession(FSessionName) : engine.FindSession(FSessionName);
  // When the name need not exist, an unknown one leaves the present session bound, and the next
  // connect looks it up again.
  if (session != nullptr && session != FSession) ChangeSession(session);
  try {
    CheckDatabaseName(FDatabaseName);
  } catch (...) {
    // The session has already changed by now, so the clashing name is dropped rather than kept
    // twice in one session.
    FDatabaseName.clear();
    throw;
  }
  // FSession cannot be null here: GetSession gave a session or raised, and it is now the bound
  // one.
  if (mustExist) FSession->SetActive(true);
}

void TTarnDatabase::ChangeSession(TTarnSession* session) {
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = session;
  session->AddDatabase(this);
}

void TTarnDatabase::SessionFreed(TTarnSession* session, TTarnSession* fallback) {
  if (session != FSession) return;
  try {
    Close();
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
  // Cleared first so that ChangeSession does not call RemoveDatabase on the session being freed.
  FSession = nullptr;
  // The session going may be the default one, with the engine component:
  // then there is nothing to fall back to, and the name stays for a later
  // binding.
  if (fallback == nullptr || fallback == session) return;
  // An empty name is what FindSession resolves to the default session.
  FSessionName.clear();
  ChangeSession(fallback);
}

// ---- Transactions -----------------------------------------------------------------------------------

bool TTarnDatabase::InTransaction() const { return GetConnected() && FDataDirectory->InTransaction(); }

// ---- Statements ------------------------------------------------------------------------------------

std::int32_t TTarnDatabase::Execute(const std::string& sql, const TTarnParams* params, TTarnQuery* query) {
  Open();
  std::unique_ptr<TTarnQuery> temporary;
  if (query == nullptr) {
    temporary = std::make_unique<TTarnQuery>();
    query = temporary.get();
  }
  // Closed before its session, database and SQL are replaced, since a caller's query may still be
  // open.
  query->Close();
  query->SetSessionName(FSessionName);
  query->SetDatabaseName(FDatabaseName);
  query->SetSQL(sql);
  if (params != nullptr) query->GetParams().Assign(*params);
  query->ExecuteSQL();
  return query->GetRowsAffected();
}

void TTarnDatabase::StartTransaction(const std::vector<std::string>& tables) {
  // Unlike Execute, the transaction methods do not connect by themselves; this check also guards
  // the pointer used next.
  CheckOpen();
  if (FDataDirectory->InTransaction()) dataset::DatabaseErrorFmt(cmsg::TransactionActive, {FDatabaseName}, this);
  FDataDirectory->StartTransaction(tables);
}

void TTarnDatabase::Commit(bool forceFlush) {
  CheckOpen();
  if (!FDataDirectory->InTransaction()) dataset::DatabaseErrorFmt(cmsg::NoTransaction, {FDatabaseName}, this);
  FDataDirectory->CommitTransaction(forceFlush, true);
}

void TTarnDatabase::Rollback() {
  CheckOpen();
  if (!FDataDirectory->InTransaction()) dataset::DatabaseErrorFmt(cmsg::NoTransaction, {FDatabaseName}, this);
  FDataDirectory->RollbackTransaction();
}

// ---- Datasets --------------------------------------------------------------------------------------------

void TTarnDatabase::RegisterDataSet(TTarnDBDataSet* dataSet) {
  // Each dataset is listed once, which the count of closed ones in CloseDataSets relies on.
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) FDataSets.push_back(dataSet);
}

void TTarnDatabase::UnregisterDataSet(TTarnDBDataSet* dataSet) {
  auto it = std::find(FDataSets.begin(), FDataSets.end(), dataSet);
  // A dataset not in the list is ignored, and erasing keeps the others in registration order for
  // the last-first close.
  if (it != FDataSets.end()) FDataSets.erase(it);
}

}  // namespace tarn

/*
 * Runs an engine session on behalf of a component and lends out its databases by name. The session
 * counts as active exactly while FEngineSession is set: settings rest in the component's own
 * fields, are copied over at activation and are passed on singly after that. OpenDatabase adds a
 * user to a database and CloseDatabase takes one away, so the calls must come in pairs, as
 * GetTableNames does with a guard. Deactivation closes the databases before the engine session
 * beneath them goes. Automatic naming draws a number from the engine component and spreads the
 * resulting name to the components on the same owner.
 */
#include "engine/components/TarnSession.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnDBDataSet.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

// The owner's other session that names itself after the owner, if any.
TTarnSession* FindAutoSession(const dataset::TComponent* owner, const TTarnSession* except) {
  if (owner == nullptr) return nullptr;
  for (std::size_t i = 0; i < owner->GetComponentCount(); ++i) {
    auto* session = dynamic_cast<TTarnSession*>(owner->GetComponent(i));
    if (session != nullptr && session != except && session->GetAutoSessionName()) return session;
  }
  return nullptr;
}

bool OwnerHoldsOtherSession(const dataset::TComponent* owner, const TTarnSession* except) {
  if (owner == nullptr) return false;
  for (std::size_t i = 0; i < owner->GetComponentCount(); ++i) {
    auto* session = dynamic_cast<TTarnSession*>(owner->GetComponent(i));
    if (session != nullptr && session != except) return true;
  }
  return false;
}

}  // namespace

TTarnSession::TTarnSession(dataset::TComponent* owner) : dataset::TComponent(owner) {
  if (FindAutoSession(owner, this) != nullptr) {
    // The base has already joined the owner; it leaves it again on the way
    // out.
    dataset::DatabaseError(cmsg::AutoSessionExists);
  }
  // Registration comes after the check because a constructor that throws does not run this class's
  // destructor: a session registered earlier would stay listed after its memory is gone.
  FEngine = &GetEngineComponent();
  FEngine->AddSession(this);
}

TTarnSession::~TTarnSession() {
  // Marks the component first, because Deactivate reads IsDestroying to discard pending work,
  // carry on past failures and skip the shutdown handler. An exception must not leave a
  // destructor, so a failure is only reported.
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
  TTarnSession* fallback = nullptr;
  if (FEngine != nullptr) {
    FEngine->FreeSessionNumber(FSessionNumber);
    FEngine->RemoveSession(this);
    fallback = FEngine->GetDefaultSession();
  }
  // The databases bound here fall back to the default session (to none when
  // this is the default session going with the engine component).
  std::vector<TTarnDatabase*> databases = FDatabases;
  // The list is emptied before the callbacks run, so a database that calls RemoveDatabase from
  // SessionFreed finds nothing to erase and cannot disturb the loop over the copy.
  FDatabases.clear();
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) (*it)->SessionFreed(this, fallback);
}

void TTarnSession::CheckActive() const {
  if (!GetActive()) dataset::DatabaseError(cmsg::SessionInactive, this);
}

void TTarnSession::CheckInactive() const {
  if (GetActive()) dataset::DatabaseError(cmsg::SessionActive, this);
}

// ---- Life ---------------------------------------------------------------------------

void TTarnSession::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value)
    Activate();
  else
    Deactivate();
}

// The steps before CreateSession can throw without cleanup, as nothing has been made yet. The
// startup handler runs ahead of the name check and while GetActive is still false, so it may still
// supply the session name.
void TTarnSession::Activate() {
  TTarnEngine& engine = GetEngineComponent();
  engine.SetActive(true);
  if (FOnStartup) FOnStartup(*this);
  if (FSessionName.empty()) dataset::DatabaseError(cmsg::SessionNameMissing, this);
  // The comparison with this keeps the default session from activating itself again without end,
  // since it does not count as active yet at this point.
  if (this != engine.GetDefaultSession() && engine.GetDefaultSession() != nullptr)
    engine.GetDefaultSession()->SetActive(true);
  // From here GetActive answers true although the setup is not finished. A failure in the block
  // below must therefore both free the engine session and reset the pointer, or the component
  // would pass for active on a dead session.
  FEngineSession = &GetDataEngine().CreateSession();
  try {
    // The component's address is unique among live components, which is
    // all the engine session's name needs.
    FEngineSession->SessionName = FSessionName + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    ApplySettings();
    FEngineSession->SetOnPassword([this](TDataSession&) { return AnswerPassword(); });
    FEngineSession->SetLocalMode(true);
    FEngineSession->SetSessionType(TSessionType::stLocal);
  } catch (...) {
    GetDataEngine().FreeSession(FEngineSession);
    FEngineSession = nullptr;
    throw;
  }
}

void TTarnSession::ApplySettings() {
  // An empty private folder is not handed on: the engine session starts on
  // the system's temporary folder, which an empty value would clear.
  if (!FPrivateDir.empty()) FEngineSession->SetPrivateDir(FPrivateDir);
  FEngineSession->SetStrictChangeDetection(FStrictChangeDetection);
  FEngineSession->SetForceBufferFlush(FForceBufferFlush);
  FEngineSession->SetLockRetryCount(FLockRetryCount);
  FEngineSession->SetLockWaitTime(FLockWaitTime);
  FEngineSession->SetLockProtocol(FLockProtocol);
  FEngineSession->SetProgressSteps(FProgressSteps);
}

// Last first. A database whose datasets cannot close (a detail that cannot
// post) stops the deactivation with the session still active, its engine
// session and folders kept under the datasets' cursors. A session being
// freed closes its databases whatever they hold.
void TTarnSession::Deactivate() {
  std::exception_ptr failure;
  // A copy is walked because closing or deleting a database can change FDatabases during the loop.
  std::vector<TTarnDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // Freeing one database may free another it owns: only those still
    // listed are handled.
    if (std::find(FDatabases.begin(), FDatabases.end(), *it) == FDatabases.end()) continue;
    TTarnDatabase* database = *it;
    try {
      if (IsDestroying())
        database->CloseDiscarding();
      else
        database->Close();
    } catch (...) {
      // Outside destruction the first failure ends the loop at once. With A, B and C listed and B
      // failing, C has already been closed or freed, B reports its error and A has not been
      // touched. During destruction the first failure is kept and the rest are still handled.
      if (!IsDestroying()) throw;
      if (!failure) failure = std::current_exception();
    }
    if (database->IsTemporary()) delete database;
  }
  // An attached engine session belongs to whoever opened it, so it is let go without being freed.
  if (FAttached)
    FAttached = false;
  else
    GetDataEngine().FreeSession(FEngineSession);
  // Cleared before the shutdown handler is called, so the handler sees an inactive session and
  // may, for instance, rename it.
  FEngineSession = nullptr;
  if (FOnShutdown && !IsDestroying()) FOnShutdown(*this);
  // Raised only once the engine session is gone. A failure gets this far during destruction alone,
  // where the destructor catches and reports it.
  if (failure) std::rethrow_exception(failure);
}

// The fields are filled directly and not through the setters: with FEngineSession already set,
// SetSessionName would refuse the change and the other setters would write the values back to the
// session they came from.
void TTarnSession::AttachEngineSession(TDataSession& engineSession) {
  FEngineSession = &engineSession;
  FAttached = true;
  FSessionName = engineSession.SessionName;
  FPrivateDir = engineSession.GetPrivateDir();
  FStrictChangeDetection = engineSession.StrictChangeDetection;
  FForceBufferFlush = engineSession.ForceBufferFlush;
  FLockRetryCount = engineSession.LockRetryCount;
  FLockWaitTime = engineSession.LockWaitTime;
  FLockProtocol = engineSession.LockProtocol;
  FProgressSteps = engineSession.ProgressSteps;
  engineSession.SetOnPassword([this](TDataSession&) { return AnswerPassword(); });
}

bool TTarnSession::AnswerPassword() {
  // Without a handler nobody can supply a password: the engine then
  // reports its own password error.
  if (!FOnPassword) return false;
  // Starts as a refusal, so a handler that leaves it untouched declines the password request.
  bool proceed = false;
  FOnPassword(*this, proceed);
  return proceed;
}

// ---- Settings -----------------------------------------------------------------------------

void TTarnSession::SetForceBufferFlush(bool value) {
  // The setters here share one pattern: an unchanged value ends the call, a new one is stored, and
  // an active engine session gets it at once. While inactive the stored value waits for
  // ApplySettings.
  if (value == FForceBufferFlush) return;
  FForceBufferFlush = value;
  if (GetActive()) FEngineSession->SetForceBufferFlush(value);
}

void TTarnSession::SetLockRetryCount(std::uint8_t value) {
  if (value == FLockRetryCount) return;
  FLockRetryCount = value;
  if (GetActive()) FEngineSession->SetLockRetryCount(value);
}

void TTarnSession::SetLockWaitTime(std::uint16_t value) {
  if (value == FLockWaitTime) return;
  FLockWaitTime = value;
  if (GetActive()) FEngineSession->SetLockWaitTime(value);
}

void TTarnSession::SetLockProtocol(TLockProtocol value) {
  if (value == FLockProtocol) return;
  FLockProtocol = value;
  if (GetActive()) FEngineSession->SetLockProtocol(value);
}

void TTarnSession::SetPrivateDir(const std::string& value) {
  if (!GetActive()) {
    FPrivateDir = value;
    return;
  }
  if (value == FPrivateDir) return;
  // Unlike ApplySettings, which can skip an empty folder on a fresh engine session, this must
  // replace a folder already in use, so empty is turned into the temporary folder. The field
  // itself stays empty.
  FPrivateDir = value;
  // Empty means the system's temporary folder, as a new session has it.
  FEngineSession->SetPrivateDir(value.empty() ? GetTempDirectory() : value);
}

void TTarnSession::SetProgressSteps(std::uint16_t value) {
  // 100 is still accepted; 101 leaves the old value in place without an error.
  if (value > 100 || value == FProgressSteps) return;
  FProgressSteps = value;
  if (GetActive()) FEngineSession->SetProgressSteps(value);
}

void TTarnSession::SetStrictChangeDetection(bool value) {
  if (value == FStrictChangeDetection) return;
  FStrictChangeDetection = value;
  if (GetActive()) FEngineSession->SetStrictChangeDetection(value);
}

// ---- Names ------------------------------------------------------------------------------------

void TTarnSession::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  // FSettingGeneratedName is true only while GenerateSessionName runs, which lets the generated
  // name through and refuses names set from elsewhere.
  if (FAutoSessionName && !FSettingGeneratedName) dataset::DatabaseError(cmsg::AutoSessionActive, this);
  CheckInactive();
  // An empty name skips the duplicate check, so several sessions may be unnamed at once; Activate
  // refuses to start one that still is.
  if (!value.empty()) {
    TTarnSession* other = GetEngineComponent().FindSession(value);
    if (other != nullptr && other != this) dataset::DatabaseErrorFmt(cmsg::SessionNameExists, {value}, this);
  }
  FSessionName = value;
}

void TTarnSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  // Switching off is allowed on an active session, since the name does not change. The number goes
  // back to -1 so that the destructor does not return one that another session may hold by then.
  if (!value) {
    FAutoSessionName = false;
    GetEngineComponent().FreeSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    return;
  }
  CheckInactive();
  if (OwnerHoldsOtherSession(GetOwner(), this)) dataset::DatabaseError(cmsg::AutoSessionOnlyActive, this);
  FSessionNumber = GetEngineComponent().AllocSessionNumber();
  FAutoSessionName = true;
  // Generating can fail, for example when another registered session already has the name. The
  // flag and the number are then undone together, so the number is not lost to other sessions.
  try {
    GenerateSessionName();
  } catch (...) {
    FAutoSessionName = false;
    GetEngineComponent().FreeSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    throw;
  }
}

void TTarnSession::GenerateSessionName() {
  // Resets the flag on every way out, including an exception from SetSessionName; left set, it
  // would let later callers rename an auto-named session.
  struct TGeneratingGuard {
    bool& Flag;
    explicit TGeneratingGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TGeneratingGuard() { Flag = false; }
  } guard(FSettingGeneratedName);
  // Numbers count from zero but are shown from one: a component named Main with number 0 becomes
  // Main_1.
  SetSessionName(GetName() + "_" + std::to_string(FSessionNumber + 1));
  UpdateSessionNames();
}

void TTarnSession::UpdateSessionNames() {
  const dataset::TComponent* owner = GetOwner();
  if (owner == nullptr) return;
  // The datasets beside it are renamed too, or they would look for the
  // session under the name it no longer has the first time they connect.
  for (std::size_t i = 0; i < owner->GetComponentCount(); ++i) {
    dataset::TComponent* component = owner->GetComponent(i);
    if (auto* database = dynamic_cast<TTarnDatabase*>(component)) {
      if (CompareShortText(database->GetSessionName(), FSessionName) != 0) database->SetSessionName(FSessionName);
    } else if (auto* dataSet = dynamic_cast<TTarnDBDataSet*>(component)) {
      if (CompareShortText(dataSet->GetSessionName(), FSessionName) != 0) dataSet->SetSessionName(FSessionName);
    }
  }
}

// ---- Databases -----------------------------------------------------------------------------------

TTarnDatabase* TTarnSession::FindDatabase(const std::string& name) const {
  for (TTarnDatabase* database : FDatabases) {
    // Without this test an empty name would match a database component that has simply not been
    // named yet.
    if (database->GetDatabaseName().empty() && !database->IsTemporary()) continue;
    if (CompareShortText(database->GetDatabaseName(), name) == 0) return database;
  }
  return nullptr;
}

TTarnDatabase& TTarnSession::OpenDatabase(const std::string& name) {
  SetActive(true);
  // Names are compared as the database stores them: with '/' delimiters.
  TTarnDatabase* database = FindDatabase(NormalizePathDelimiters(name));
  std::unique_ptr<TTarnDatabase> temporary;
  if (database == nullptr) {
    // Held by the smart pointer until the open has succeeded, so an exception in naming or opening
    // frees it.
    temporary = std::make_unique<TTarnDatabase>(this);
    // Marked temporary before it is named: only a temporary database may be
    // named by a folder path.
    temporary->FTemporary = true;
    temporary->SetDatabaseName(name);
    if (IsPathName(name) && !IsMemoryDirectoryName(name)) temporary->SetDirectory(name);
    // The temporary database takes over the session's setting, which decides whether CloseDatabase
    // leaves it open for reuse once its last user has gone.
    temporary->SetKeepConnection(FKeepConnections);
    database = temporary.get();
  }
  database->Open();
  // Counted only after a successful open, so a failed call leaves no user behind. The pointer is
  // released last; from then on CloseDatabase or Deactivate frees a temporary database.
  ++database->FUserCount;
  temporary.release();
  return *database;
}

void TTarnSession::CloseDatabase(TTarnDatabase& database) {
  // With two users the first call goes from 2 to 1 and returns; the second reaches 0 and goes on
  // unless the connection is kept. A count already at 0 is not lowered further, but the closing
  // below still applies.
  if (database.FUserCount > 0) --database.FUserCount;
  if (database.FUserCount > 0 || database.GetKeepConnection()) return;
  if (database.IsTemporary()) {
    // A database already being destroyed may arrive here through its own closing; deleting it
    // again would destroy it twice.
    if (!database.IsDestroying()) delete &database;
  } else {
    database.Close();
  }
}

void TTarnSession::AddDatabase(TTarnDatabase* database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), database) == FDatabases.end()) FDatabases.push_back(database);
}

void TTarnSession::RemoveDatabase(TTarnDatabase* database) {
  auto it = std::find(FDatabases.begin(), FDatabases.end(), database);
  if (it != FDatabases.end()) FDatabases.erase(it);
}

void TTarnSession::GetTableNames(const std::string& databaseName, std::vector<std::string>& list) {
  // Emptied before the open, so a failure does not leave the caller with names from an earlier
  // call.
  list.clear();
  TTarnDatabase& database = OpenDatabase(databaseName);
  struct TCloseGuard {
    TTarnSession& Session;
    TTarnDatabase& Database;
    // Gives the user count back even when listing the tables throws. Destructors are noexcept by
    // default, so an exception escaping from here would end the program; it is reported instead.
    ~TCloseGuard() {
      try {
        Session.CloseDatabase(Database);
      } catch (...) {
        dataset::HandleException(std::current_exception());
      }
    }
  } guard{*this, database};
  database.GetDataDirectory()->GetTableNames(list);
}

// ---- Passwords -----------------------------------------------------------------------------------

void TTarnSession::AddPassword(const std::string& password) {
  // The check must come before the call, as FEngineSession is null while inactive. The two methods
  // below rely on the same order.
  CheckActive();
  FEngineSession->AddPassword(password);
}

void TTarnSession::RemovePassword(const std::string& password) {
  CheckActive();
  FEngineSession->DeletePassword(password);
}

void TTarnSession::RemoveAllPasswords() {
  CheckActive();
  FEngineSession->DeleteAllPasswords();
}

}  // namespace tarn

#include "engine/components/TarnEngine.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/LocaleText.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnSession.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

// The one engine component of the process and how many instances were
// asked for. The default session is made with it and is the registry's
// first entry.
class TEngineComponentHolder {
 public:
  static TEngineComponentHolder& Get() {
    static TEngineComponentHolder holder;
    return holder;
  }

  // The component, made on first use as the first instance.
  TTarnEngine& Instance() {
    std::lock_guard guard(FLock);
    if (FInstance == nullptr) Create();
    return *FInstance;
  }

  TTarnEngine& NewInstance() {
    std::lock_guard guard(FLock);
    if (FInstance == nullptr) {
      Create();
      return *FInstance;
    }
    if (FCount >= 2) dataset::DatabaseError(cmsg::EngineComponentExists);
    ++FCount;
    return *FInstance;
  }

  void Release() {
    std::lock_guard guard(FLock);
    if (FInstance == nullptr) return;
    if (--FCount == 0) Destroy();
  }

  void FreeAll() {
    std::lock_guard guard(FLock);
    if (FInstance != nullptr) Destroy();
  }

 private:
  void Create() {
    // The reference is set before the default session is made: the session
    // registers itself through GetEngineComponent.
    FInstance = new TTarnEngine();
    FCount = 1;
    try {
      auto* session = new TTarnSession(nullptr);
      FInstance->FDefaultSession = session;
      session->SetSessionName(kDefaultSessionName);
    } catch (...) {
      Destroy();
      throw;
    }
  }

  // Stops the engine and frees the sessions while the component is still
  // reachable (each session unregisters on its way out), then puts the
  // engine object back as a fresh process has it. A stop refused because a
  // table would not close (a detail that cannot post) cannot stand: the
  // freed sessions close their tables whatever they hold, the refusal goes
  // to the exception handler as a freed session's does, and the engine is
  // stopped then.
  void Destroy() {
    TTarnEngine* engine = FInstance;
    std::exception_ptr failure;
    try {
      engine->SetActive(false);
    } catch (...) {
      failure = std::current_exception();
    }
    engine->FreeSessions();
    if (failure && GetDataEngine().Active()) {
      dataset::HandleException(std::exchange(failure, nullptr));
      try {
        engine->SetActive(false);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    engine->FDefaultSession = nullptr;
    if (!GetDataEngine().Active()) {
      engine->SetDefaults();
      GetDataEngine().SetCreateTempTablesInDatabase(false);
    }
    delete engine;
    FInstance = nullptr;
    FCount = 0;
    if (failure) std::rethrow_exception(failure);
  }

  std::recursive_mutex FLock;
  TTarnEngine* FInstance = nullptr;
  int FCount = 0;
};

TTarnEngine& GetEngineComponent() { return TEngineComponentHolder::Get().Instance(); }

TTarnSession& GetDefaultSession() { return *GetEngineComponent().GetDefaultSession(); }

TTarnEngine& NewEngineComponent() { return TEngineComponentHolder::Get().NewInstance(); }

void ReleaseEngineComponent() { TEngineComponentHolder::Get().Release(); }

void FreeEngineComponents() { TEngineComponentHolder::Get().FreeAll(); }

TEngineComponentsRelease::~TEngineComponentsRelease() {
  try {
    FreeEngineComponents();
  } catch (...) {
    try {
      dataset::HandleException(std::current_exception());
    } catch (...) {
      // The handler itself failed: nothing is left to tell.
    }
  }
}

// ---- The component ---------------------------------------------------------------

TTarnEngine::TTarnEngine() : dataset::TComponent(nullptr) {
  // A host that drove the engine object directly may have started it; its
  // settings are then left as they are.
  if (!GetDataEngine().Active()) SetDefaults();
  InstallTriggerHooks();
}

TTarnEngine::~TTarnEngine() {
  Destroying();
  RemoveTriggerHooks();
}

void TTarnEngine::CheckInactive() const {
  if (GetActive()) dataset::DatabaseError(cmsg::EngineActive, this);
}

bool TTarnEngine::GetActive() const { return GetDataEngine().Active(); }

void TTarnEngine::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value) {
    if (FOnStartup) FOnStartup(*this);
    GetDataEngine().Start(GetDataEngine().Settings().LockFileName);
    return;
  }
  CloseSessions();
  std::exception_ptr failure;
  try {
    GetDataEngine().Stop();
  } catch (...) {
    failure = std::current_exception();
  }
  if (FOnShutdown) FOnShutdown(*this);
  if (failure) std::rethrow_exception(failure);
}

// ---- Settings -----------------------------------------------------------------------
// Each setter leaves an unchanged value alone, refuses a change while the
// engine runs, and lets the engine object apply its own adjustments.

namespace {

const TEngineSettings& Settings() { return GetDataEngine().Settings(); }

template <typename T, typename TSetter>
void ChangeSetting(const TTarnEngine& component, const T& current, const T& value, TSetter setter) {
  if (value == current) return;
  component.CheckInactive();
  (GetDataEngine().*setter)(value);
}

}  // namespace

std::string TTarnEngine::GetEngineSignature() const { return Settings().EngineSignature; }
void TTarnEngine::SetEngineSignature(const std::string& value) {
  ChangeSetting(*this, Settings().EngineSignature, value, &TDataEngine::SetEngineSignature);
}

bool TTarnEngine::GetLargeFileSupport() const { return Settings().LargeFileSupport; }
void TTarnEngine::SetLargeFileSupport(bool value) {
  ChangeSetting(*this, Settings().LargeFileSupport, value, &TDataEngine::SetLargeFileSupport);
}

std::string TTarnEngine::GetLockFileName() const { return Settings().LockFileName; }
void TTarnEngine::SetLockFileName(const std::string& value) {
  ChangeSetting(*this, Settings().LockFileName, value, &TDataEngine::SetLockFileName);
}

#define TARN_BUFFER_SETTING(Name)                                                    \
  std::int32_t TTarnEngine::Get##Name() const { return Settings().Name; }             \
  void TTarnEngine::Set##Name(std::int32_t value) {                                   \
    ChangeSetting(*this, Settings().Name, value, &TDataEngine::Set##Name);            \
  }

TARN_BUFFER_SETTING(MaxTableDataBufferSize)
TARN_BUFFER_SETTING(MaxTableDataBufferCount)
TARN_BUFFER_SETTING(MaxTableIndexBufferSize)
TARN_BUFFER_SETTING(MaxTableIndexBufferCount)
TARN_BUFFER_SETTING(MaxTableBlobBufferSize)
TARN_BUFFER_SETTING(MaxTableBlobBufferCount)
#undef TARN_BUFFER_SETTING

namespace {

void ChangeExtension(const TTarnEngine& component, const std::string& current, const std::string& value,
                     void (TDataEngine::*setter)(const std::string&)) {
  if (value == current) return;
  // Every table file needs an extension to be told from its siblings.
  if (value.empty()) dataset::DatabaseError(cmsg::InvalidExtension, &component);
  component.CheckInactive();
  (GetDataEngine().*setter)(value);
}

}  // namespace

#define TARN_EXTENSION_SETTING(Name)                                                 \
  std::string TTarnEngine::Get##Name() const { return Settings().Name; }              \
  void TTarnEngine::Set##Name(const std::string& value) {                             \
    ChangeExtension(*this, Settings().Name, value, &TDataEngine::Set##Name);          \
  }

TARN_EXTENSION_SETTING(TableDataExtension)
TARN_EXTENSION_SETTING(TableIndexExtension)
TARN_EXTENSION_SETTING(TableBlobExtension)
TARN_EXTENSION_SETTING(TableDataBackupExtension)
TARN_EXTENSION_SETTING(TableIndexBackupExtension)
TARN_EXTENSION_SETTING(TableBlobBackupExtension)
TARN_EXTENSION_SETTING(TableDataUpgradeExtension)
TARN_EXTENSION_SETTING(TableIndexUpgradeExtension)
TARN_EXTENSION_SETTING(TableBlobUpgradeExtension)
TARN_EXTENSION_SETTING(TableDataTempExtension)
TARN_EXTENSION_SETTING(TableIndexTempExtension)
TARN_EXTENSION_SETTING(TableBlobTempExtension)
#undef TARN_EXTENSION_SETTING

bool TTarnEngine::GetCreateTempTablesInDatabase() const { return Settings().CreateTempTablesInDatabase; }
void TTarnEngine::SetCreateTempTablesInDatabase(bool value) {
  ChangeSetting(*this, Settings().CreateTempTablesInDatabase, value, &TDataEngine::SetCreateTempTablesInDatabase);
}

std::uint8_t TTarnEngine::GetTableFilterIndexThreshhold() const { return Settings().TableFilterIndexThreshhold; }
void TTarnEngine::SetTableFilterIndexThreshhold(std::uint8_t value) {
  if (value == Settings().TableFilterIndexThreshhold) return;
  CheckInactive();
  GetDataEngine().SetTableFilterIndexThreshhold(value);
}

#define TARN_LOCK_SETTING(Name)                                                      \
  std::uint16_t TTarnEngine::Get##Name() const { return Settings().Name; }            \
  void TTarnEngine::Set##Name(std::uint16_t value) {                                  \
    ChangeSetting(*this, Settings().Name, value, &TDataEngine::Set##Name);            \
  }

TARN_LOCK_SETTING(TableReadLockWaitTime)
TARN_LOCK_SETTING(TableReadLockRetryCount)
TARN_LOCK_SETTING(TableWriteLockWaitTime)
TARN_LOCK_SETTING(TableWriteLockRetryCount)
TARN_LOCK_SETTING(TableTransLockWaitTime)
TARN_LOCK_SETTING(TableTransLockRetryCount)
TARN_LOCK_SETTING(TableMaxReadLockCount)
#undef TARN_LOCK_SETTING

void TTarnEngine::SetDefaults() {
  CheckInactive();
  const TEngineSettings defaults;
  TDataEngine& engine = GetDataEngine();
  engine.SetEngineSignature(defaults.EngineSignature);
  engine.SetLargeFileSupport(defaults.LargeFileSupport);
  engine.SetLockFileName(defaults.LockFileName);
  engine.SetMaxTableDataBufferSize(defaults.MaxTableDataBufferSize);
  engine.SetMaxTableDataBufferCount(defaults.MaxTableDataBufferCount);
  engine.SetMaxTableIndexBufferSize(defaults.MaxTableIndexBufferSize);
  engine.SetMaxTableIndexBufferCount(defaults.MaxTableIndexBufferCount);
  engine.SetMaxTableBlobBufferSize(defaults.MaxTableBlobBufferSize);
  engine.SetMaxTableBlobBufferCount(defaults.MaxTableBlobBufferCount);
  engine.SetTableDataExtension(defaults.TableDataExtension);
  engine.SetTableIndexExtension(defaults.TableIndexExtension);
  engine.SetTableBlobExtension(defaults.TableBlobExtension);
  engine.SetTableDataBackupExtension(defaults.TableDataBackupExtension);
  engine.SetTableIndexBackupExtension(defaults.TableIndexBackupExtension);
  engine.SetTableBlobBackupExtension(defaults.TableBlobBackupExtension);
  engine.SetTableDataUpgradeExtension(defaults.TableDataUpgradeExtension);
  engine.SetTableIndexUpgradeExtension(defaults.TableIndexUpgradeExtension);
  engine.SetTableBlobUpgradeExtension(defaults.TableBlobUpgradeExtension);
  engine.SetTableDataTempExtension(defaults.TableDataTempExtension);
  engine.SetTableIndexTempExtension(defaults.TableIndexTempExtension);
  engine.SetTableBlobTempExtension(defaults.TableBlobTempExtension);
  engine.SetTableFilterIndexThreshhold(defaults.TableFilterIndexThreshhold);
  engine.SetTableReadLockWaitTime(defaults.TableReadLockWaitTime);
  engine.SetTableReadLockRetryCount(defaults.TableReadLockRetryCount);
  engine.SetTableWriteLockWaitTime(defaults.TableWriteLockWaitTime);
  engine.SetTableWriteLockRetryCount(defaults.TableWriteLockRetryCount);
  engine.SetTableTransLockWaitTime(defaults.TableTransLockWaitTime);
  engine.SetTableTransLockRetryCount(defaults.TableTransLockRetryCount);
  engine.SetTableMaxReadLockCount(defaults.TableMaxReadLockCount);
  FFilterRecordCounts = true;
  ClearHookEvents();
  ClearTriggerEvents();
  FFunctionHook.Reset();
}

// ---- Session registry -------------------------------------------------------------

void TTarnEngine::AddSession(TTarnSession* session) {
  std::lock_guard guard(FSessionsLock);
  FSessions.push_back(session);
}

void TTarnEngine::RemoveSession(TTarnSession* session) {
  std::lock_guard guard(FSessionsLock);
  auto it = std::find(FSessions.begin(), FSessions.end(), session);
  if (it != FSessions.end()) FSessions.erase(it);
  if (session == FDefaultSession) FDefaultSession = nullptr;
}

std::vector<TTarnSession*> TTarnEngine::RegisteredSessions() const {
  std::lock_guard guard(FSessionsLock);
  return FSessions;
}

// The walks below call out of the lock: a session freed on the way
// unregisters itself, and deactivating one frees engine sessions under the
// engine's own lock, which must never be taken while this one is held.
// A session attached to an engine session opened elsewhere (a trigger's
// wrapper) belongs to that engine session: the registry never closes or
// frees it, and lets it go when the component goes.
void TTarnEngine::CloseSessions() {
  std::vector<TTarnSession*> sessions = RegisteredSessions();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    // Deactivating one session frees the wrappers of its engine session.
    if (FindRegistered(*it) && !(*it)->IsAttached()) (*it)->SetActive(false);
  }
}

void TTarnEngine::FreeSessions() {
  std::vector<TTarnSession*> sessions = RegisteredSessions();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    // A session freed as part of another (its owner) is gone by now.
    if (!FindRegistered(*it)) continue;
    if ((*it)->IsAttached()) {
      RemoveSession(*it);
      (*it)->FEngine = nullptr;
    } else {
      delete *it;
    }
  }
}

bool TTarnEngine::FindRegistered(const TTarnSession* session) const {
  std::lock_guard guard(FSessionsLock);
  return std::find(FSessions.begin(), FSessions.end(), session) != FSessions.end();
}

TTarnSession* TTarnEngine::FindSession(const std::string& name) const {
  if (name.empty()) return FDefaultSession;
  std::lock_guard guard(FSessionsLock);
  for (TTarnSession* session : FSessions)
    if (CompareShortText(session->GetSessionName(), name) == 0) return session;
  return nullptr;
}

TTarnSession& TTarnEngine::GetSession(const std::string& name) const {
  TTarnSession* session = FindSession(name);
  if (session == nullptr) dataset::DatabaseErrorFmt(cmsg::SessionNameInvalid, {name});
  return *session;
}

std::size_t TTarnEngine::GetSessionCount() const {
  std::lock_guard guard(FSessionsLock);
  return FSessions.size();
}

std::int32_t TTarnEngine::AllocSessionNumber() {
  std::lock_guard guard(FSessionNumbersLock);
  auto it = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  std::size_t number = static_cast<std::size_t>(it - FSessionNumbers.begin());
  if (it == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *it = true;
  return static_cast<std::int32_t>(number);
}

void TTarnEngine::FreeSessionNumber(std::int32_t number) {
  if (number < 0) return;
  std::lock_guard guard(FSessionNumbersLock);
  if (static_cast<std::size_t>(number) < FSessionNumbers.size()) FSessionNumbers[number] = false;
}

}  // namespace tarn

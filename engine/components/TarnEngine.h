// The engine component: the program's one front of the process's engine
// object (GetDataEngine). It shows the engine's settings, starts and stops
// the engine, turns the engine's hooks into events and keeps the registry
// of session components.
//
// The component never owns the engine object: the settings it shows are
// read from and written to that object, so the component and the engine
// can never disagree. Every setting marked "engine inactive" refuses a
// change while the engine runs (CheckInactive), with the component's own
// message, before the engine's setter is reached.
//
// There is one component per process. GetEngineComponent and
// GetDefaultSession make it, with the default session "Default", on first
// use, which counts as the first instance; NewEngineComponent is a further
// instance (the same object; a third is refused) and ReleaseEngineComponent
// gives one back. FreeEngineComponents is the one call that frees it all,
// whatever the count: at program exit, and after every test.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dataset/Component.h"
#include "engine/components/ComponentTypes.h"
#include "engine/components/CustomFunctionHook.h"

namespace tarn {

class TTarnSession;

class TTarnEngine : public dataset::TComponent {
 public:
  ~TTarnEngine() override;

  // Raises "Cannot perform this operation when the engine is active" while
  // the engine runs.
  void CheckInactive() const;

  // ---- Life -----------------------------------------------------------------
  // Whether the engine object is started.
  bool GetActive() const;
  // True: OnStartup, then the engine starts with LockFileName. False: every
  // registered session is deactivated (last first), the engine stops, then
  // OnShutdown; a failure of the stop is raised once the engine is inactive
  // and OnShutdown has run.
  void SetActive(bool value);

  // ---- Settings ---------------------------------------------------------------
  // Reads always give the one version; writing is ignored.
  std::string GetEngineVersion() const { return kEngineVersionText; }
  void SetEngineVersion(const std::string&) {}
  std::string GetEngineSignature() const;
  void SetEngineSignature(const std::string& value);
  bool GetLargeFileSupport() const;
  void SetLargeFileSupport(bool value);
  // Only stored: the engine dataset reads it when it counts records.
  bool GetFilterRecordCounts() const { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool value) { FFilterRecordCounts = value; }
  std::string GetLockFileName() const;
  void SetLockFileName(const std::string& value);

  // Buffer limits are raised to their minimums: data 8192 bytes and 16
  // buffers, index 32768 and 8, BLOB 8192 and 32.
  std::int32_t GetMaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t GetMaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t GetMaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t GetMaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t GetMaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t GetMaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(std::int32_t value);

  // Extensions get a leading "." when they lack one; an empty one is
  // refused, since every table file needs an extension to be told apart.
  std::string GetTableDataExtension() const;
  void SetTableDataExtension(const std::string& value);
  std::string GetTableIndexExtension() const;
  void SetTableIndexExtension(const std::string& value);
  std::string GetTableBlobExtension() const;
  void SetTableBlobExtension(const std::string& value);
  std::string GetTableDataBackupExtension() const;
  void SetTableDataBackupExtension(const std::string& value);
  std::string GetTableIndexBackupExtension() const;
  void SetTableIndexBackupExtension(const std::string& value);
  std::string GetTableBlobBackupExtension() const;
  void SetTableBlobBackupExtension(const std::string& value);
  std::string GetTableDataUpgradeExtension() const;
  void SetTableDataUpgradeExtension(const std::string& value);
  std::string GetTableIndexUpgradeExtension() const;
  void SetTableIndexUpgradeExtension(const std::string& value);
  std::string GetTableBlobUpgradeExtension() const;
  void SetTableBlobUpgradeExtension(const std::string& value);
  std::string GetTableDataTempExtension() const;
  void SetTableDataTempExtension(const std::string& value);
  std::string GetTableIndexTempExtension() const;
  void SetTableIndexTempExtension(const std::string& value);
  std::string GetTableBlobTempExtension() const;
  void SetTableBlobTempExtension(const std::string& value);

  bool GetCreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool value);
  // A percentage above 100 leaves the previous value.
  std::uint8_t GetTableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(std::uint8_t value);
  std::uint16_t GetTableReadLockWaitTime() const;
  void SetTableReadLockWaitTime(std::uint16_t value);
  std::uint16_t GetTableReadLockRetryCount() const;
  void SetTableReadLockRetryCount(std::uint16_t value);
  std::uint16_t GetTableWriteLockWaitTime() const;
  void SetTableWriteLockWaitTime(std::uint16_t value);
  std::uint16_t GetTableWriteLockRetryCount() const;
  void SetTableWriteLockRetryCount(std::uint16_t value);
  std::uint16_t GetTableTransLockWaitTime() const;
  void SetTableTransLockWaitTime(std::uint16_t value);
  std::uint16_t GetTableTransLockRetryCount() const;
  void SetTableTransLockRetryCount(std::uint16_t value);
  // 0 is ignored.
  std::uint16_t GetTableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(std::uint16_t value);

  // Every setting except Active and CreateTempTablesInDatabase back to its
  // default, every hook event cleared (OnStartup and OnShutdown stay). The
  // engine must be inactive.
  void SetDefaults();

  // ---- Life events --------------------------------------------------------------
  void SetOnStartup(TNotifyEvent handler) { FOnStartup = std::move(handler); }
  void SetOnShutdown(TNotifyEvent handler) { FOnShutdown = std::move(handler); }

  // ---- Hook events (cipher, compression, text index) ------------------------------
  // Assigning an event installs the engine hook that calls it, with this
  // component as Sender; clearing it gives the engine its built-in
  // behaviour back.
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TEncryptBlockEvent handler);
  void SetOnDecryptBlock(TDecryptBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);

  // ---- Triggers and record errors -----------------------------------------------------
  // The events receive the session, database and record wrappers of the
  // engine objects of the write (made on first need, owned by those
  // objects). A trigger failing with anything but an engine error (or the
  // silent abort) becomes engine error 11314 naming the table.
  void SetBeforeInsertTrigger(TTriggerEvent handler) { FBeforeInsertTrigger = std::move(handler); }
  void SetAfterInsertTrigger(TTriggerEvent handler) { FAfterInsertTrigger = std::move(handler); }
  void SetBeforeUpdateTrigger(TTriggerEvent handler) { FBeforeUpdateTrigger = std::move(handler); }
  void SetAfterUpdateTrigger(TTriggerEvent handler) { FAfterUpdateTrigger = std::move(handler); }
  void SetBeforeDeleteTrigger(TTriggerEvent handler) { FBeforeDeleteTrigger = std::move(handler); }
  void SetAfterDeleteTrigger(TTriggerEvent handler) { FAfterDeleteTrigger = std::move(handler); }
  // Action comes in as Fail (the failure is raised); Abort ends the write
  // silently, Retry runs it again.
  void SetOnInsertError(TErrorEvent handler) { FOnInsertError = std::move(handler); }
  void SetOnUpdateError(TErrorEvent handler) { FOnUpdateError = std::move(handler); }
  void SetOnDeleteError(TErrorEvent handler) { FOnDeleteError = std::move(handler); }

  // ---- Custom functions ----------------------------------------------------------------
  // The declarations the engine reads when it starts: every change of them
  // is refused while it runs. SetFunctions copies another list's;
  // SetDefaults empties them.
  TTarnFunctions& GetFunctions() { return FFunctionHook.GetFunctions(); }
  void SetFunctions(const TTarnFunctions& functions) { FFunctionHook.GetFunctions().Assign(functions); }
  // Evaluates the calls of declared functions; without one, every call
  // answers NULL.
  void SetOnCustomFunction(TCustomFunctionEvent handler) { FFunctionHook.SetOnCustomFunction(std::move(handler)); }

  // ---- Session registry -------------------------------------------------------------
  // Sessions register in creation order; the default session is the first.
  void AddSession(TTarnSession* session);
  void RemoveSession(TTarnSession* session);
  // Deactivates, or frees, every registered session, last registered first.
  void CloseSessions();
  void FreeSessions();
  // The session of that name, without case, in registration order; an empty
  // name gives the default session; nil when none has it.
  TTarnSession* FindSession(const std::string& name) const;
  // As FindSession, but an unknown name raises "Session name '%s' is not
  // valid".
  TTarnSession& GetSession(const std::string& name) const;
  std::size_t GetSessionCount() const;
  TTarnSession* GetDefaultSession() const { return FDefaultSession; }

  // The lowest free auto-session number (from 0), now taken; a number given
  // back becomes free again (a negative one is ignored).
  std::int32_t AllocSessionNumber();
  void FreeSessionNumber(std::int32_t number);

 private:
  friend class TEngineComponentHolder;

  TTarnEngine();
  // Clears every hook event and its engine hook.
  void ClearHookEvents();
  bool FindRegistered(const TTarnSession* session) const;

  // ---- Triggers and record errors (defined with the trigger hooks) ----
  // The engine's trigger and record-error hooks stay installed while the
  // component lives; the events decide whether anything happens.
  void InstallTriggerHooks();
  void RemoveTriggerHooks();
  void ClearTriggerEvents();
  void DoTrigger(TTriggerKind kind, THookSession* session, std::uint8_t* firstBuffer, std::uint8_t* secondBuffer,
                 std::int32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory);
  void DoRecordError(TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer,
                     const std::exception& error, std::uint8_t* recordBuffer, std::int32_t recordNumber,
                     TDataCursor* cursor, TDataDirectory* directory);
  TTriggerEvent FBeforeInsertTrigger;
  TTriggerEvent FAfterInsertTrigger;
  TTriggerEvent FBeforeUpdateTrigger;
  TTriggerEvent FAfterUpdateTrigger;
  TTriggerEvent FBeforeDeleteTrigger;
  TTriggerEvent FAfterDeleteTrigger;
  TErrorEvent FOnInsertError;
  TErrorEvent FOnUpdateError;
  TErrorEvent FOnDeleteError;
  // The registry as it is now, for walks that call out of the lock.
  std::vector<TTarnSession*> RegisteredSessions() const;

  bool FFilterRecordCounts = true;
  TNotifyEvent FOnStartup;
  TNotifyEvent FOnShutdown;
  TCryptoInitEvent FOnCryptoInit;
  TEncryptBlockEvent FOnEncryptBlock;
  TDecryptBlockEvent FOnDecryptBlock;
  TCryptoResetEvent FOnCryptoReset;
  TCompressEvent FOnCompress;
  TDecompressEvent FOnDecompress;
  TTextIndexFilterEvent FOnTextIndexFilter;
  TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;

  TTarnSession* FDefaultSession = nullptr;
  mutable std::recursive_mutex FSessionsLock;
  std::vector<TTarnSession*> FSessions;
  std::mutex FSessionNumbersLock;
  std::vector<bool> FSessionNumbers;

  // ---- Custom functions: the engine's declaration loader and call hooks,
  // installed while the component lives ----
  TCustomFunctionHook FFunctionHook{*this};
};

// The process's engine component, made with the default session on first
// use.
TTarnEngine& GetEngineComponent();
// The session "Default", made with the engine component on first use.
TTarnSession& GetDefaultSession();
// One more instance of the engine component: the existing one (made when
// none exists); a third instance raises "An engine component already
// exists".
TTarnEngine& NewEngineComponent();
// Gives back one instance; the last frees the component: the engine is
// stopped and every registered session freed.
void ReleaseEngineComponent();
// Frees the component whatever its count: the engine is stopped, every
// registered session freed, the engine's settings and hooks put back to
// their defaults. Nothing happens when there is none.
void FreeEngineComponents();

// Frees the engine's components when it goes (a program's end, after every
// window that used them). A destructor passes nothing on, least of all
// while an exception unwinds past it: a failure of the freeing goes to the
// exception handler.
class TEngineComponentsRelease {
 public:
  TEngineComponentsRelease() = default;
  ~TEngineComponentsRelease();
  TEngineComponentsRelease(const TEngineComponentsRelease&) = delete;
  TEngineComponentsRelease& operator=(const TEngineComponentsRelease&) = delete;
};

}  // namespace tarn

// The session component: the face of one engine session. It holds the
// session's settings (locks, flushing, change detection, private folder,
// progress steps), starts and ends the engine session, keeps its database
// components, opens databases on demand by name, lists table names and
// manages table passwords.
//
// Every session registers with the engine component, which finds it by
// SessionName. Sessions live on the heap; one still registered when the
// engine component is freed is freed with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/Component.h"
#include "engine/components/ComponentTypes.h"
#include "engine/storage/DataSession.h"

namespace tarn {

class TTarnDatabase;

class TTarnSession : public dataset::TComponent {
 public:
  // Refused on an owner that already holds an auto-session ("This
  // auto-session already exists").
  explicit TTarnSession(dataset::TComponent* owner);
  ~TTarnSession() override;

  void CheckActive() const;
  void CheckInactive() const;

  // ---- Life -----------------------------------------------------------------------
  bool GetActive() const { return FEngineSession != nullptr; }
  // True starts the engine when needed and activates the default session
  // first; a failure leaves the session inactive. False frees the databases
  // the session made, closes the others, and frees the engine session (an
  // attached one is only forgotten).
  void SetActive(bool value);
  // Nil while inactive.
  TDataSession* GetEngineSession() const { return FEngineSession; }
  // Makes the component the face of an engine session opened elsewhere:
  // the component takes its name and settings and answers its password
  // requests; deactivating only forgets it.
  void AttachEngineSession(TDataSession& engineSession);

  // ---- Settings ---------------------------------------------------------------------
  // The "live" settings reach an active engine session at once; an
  // inactive session only stores them and hands them on at activation.
  std::string GetEngineVersion() const { return kEngineVersionText; }
  void SetEngineVersion(const std::string&) {}
  bool GetForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool GetKeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  std::uint8_t GetLockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t GetLockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol GetLockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& GetPrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& value);
  // A value above 100 is ignored.
  std::uint16_t GetProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(std::uint16_t value);
  bool GetStrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);

  // ---- Names -------------------------------------------------------------------------
  const std::string& GetSessionName() const { return FSessionName; }
  // Refused while active, while the name is generated (auto-session), and
  // for a name another registered session has.
  void SetSessionName(const std::string& value);
  bool GetAutoSessionName() const { return FAutoSessionName; }
  // True takes an auto-session number and names the session after the
  // component: Name_<number + 1>. False gives the number back; the name
  // stays.
  void SetAutoSessionName(bool value);

  // ---- Events ---------------------------------------------------------------------------
  void SetOnPassword(TPasswordEvent handler) { FOnPassword = std::move(handler); }
  void SetOnStartup(TNotifyEvent handler) { FOnStartup = std::move(handler); }
  void SetOnShutdown(TNotifyEvent handler) { FOnShutdown = std::move(handler); }

  // ---- Databases --------------------------------------------------------------------------
  // The session's database of that name, without case; a database without
  // a name is found only by an empty name, and only when the session made it.
  TTarnDatabase* FindDatabase(const std::string& name) const;
  // An open database of that name, with one more user: an unknown name gets
  // a temporary database, on the folder when the name is a path. A failure
  // frees a temporary database made here.
  TTarnDatabase& OpenDatabase(const std::string& name);
  // One user less; at none, a database without KeepConnection is freed when
  // the session made it, else closed.
  void CloseDatabase(TTarnDatabase& database);
  void AddDatabase(TTarnDatabase* database);
  void RemoveDatabase(TTarnDatabase* database);
  std::size_t GetDatabaseCount() const { return FDatabases.size(); }
  TTarnDatabase* GetDatabase(std::size_t index) const { return FDatabases.at(index); }

  // The table names of the named database's folder, without extension.
  void GetTableNames(const std::string& databaseName, std::vector<std::string>& list);

  // ---- Passwords --------------------------------------------------------------------------
  // Each needs an active session.
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();

 private:
  void Activate();
  void Deactivate();
  // Hands every setting to the engine session, in the engine's order.
  void ApplySettings();
  bool AnswerPassword();
  // The name every database on this session's owner takes after a rename.
  void UpdateSessionNames();
  void GenerateSessionName();

  TDataSession* FEngineSession = nullptr;
  bool FAttached = false;
  std::vector<TTarnDatabase*> FDatabases;
  std::int32_t FSessionNumber = -1;
  bool FSettingGeneratedName = false;

  std::string FSessionName;
  bool FAutoSessionName = false;
  bool FForceBufferFlush = false;
  bool FKeepConnections = true;
  std::uint8_t FLockRetryCount = 15;
  std::uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = TLockProtocol::lpPessimistic;
  std::string FPrivateDir;
  std::uint16_t FProgressSteps = 20;
  bool FStrictChangeDetection = false;

  TPasswordEvent FOnPassword;
  TNotifyEvent FOnStartup;
  TNotifyEvent FOnShutdown;
};

}  // namespace tarn

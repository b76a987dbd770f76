// One client's context inside the engine: its open database folders, where
// its temporary tables go, how it locks records, how it flushes, and the
// table passwords it knows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DataPassword.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/TempTablePool.h"

namespace tarn {

class TDataEngine;
class TDataDirectory;

enum class TLockProtocol : std::uint8_t {
  lpPessimistic = 0,  // a record is locked when its edit begins
  lpOptimistic = 1,   // only when the change is posted
};

// The session components always make local sessions.
enum class TSessionType : std::uint8_t { stLocal = 0 };

// What the SQL engine keeps for a session and frees with it: its cache of
// prepared statements, which holds no table open.
class TSessionStatementCache {
 public:
  virtual ~TSessionStatementCache() = default;
};

class TDataSession : public THookSession {
 public:
  // Answers true when a password may have been added and the open should
  // be tried again.
  using TPasswordHandler = std::function<bool(TDataSession& Session)>;
  // Fills in the folder of a named database; none is set by the system.
  using TDatabaseDirectoryHandler = std::function<void(const std::string& Name, std::string& Folder)>;

  explicit TDataSession(TDataEngine& Engine);
  // Virtual: the engine deletes its sessions through this class, which has
  // virtual members.
  virtual ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine;

  // ---- Settings -------------------------------------------------------------
  // The private folder with a trailing "/"; the current folder when none is
  // set.
  std::string GetPrivateDir() const;
  // Trimmed, with a trailing "/"; an empty text clears the setting.
  void SetPrivateDir(const std::string& Value);
  // 100 div ProgressSteps; 100 when ProgressSteps is 0.
  std::int32_t GetProgressStep() const;
  void SetProgressSteps(std::uint16_t Value) { ProgressSteps = Value; }
  void SetForceBufferFlush(bool Value) { ForceBufferFlush = Value; }
  void SetStrictChangeDetection(bool Value) { StrictChangeDetection = Value; }
  void SetLockRetryCount(std::uint8_t Value) { LockRetryCount = Value; }
  void SetLockWaitTime(std::uint16_t Value) { LockWaitTime = Value; }
  void SetLockProtocol(TLockProtocol Value) { LockProtocol = Value; }
  void SetSessionType(TSessionType Value) { SessionType = Value; }

  std::uint16_t ProgressSteps = 20;
  bool ForceBufferFlush = false;
  bool StrictChangeDetection = false;
  std::uint8_t LockRetryCount = 15;
  std::uint16_t LockWaitTime = 100;
  TLockProtocol LockProtocol = TLockProtocol::lpPessimistic;
  TSessionType SessionType = TSessionType::stLocal;

  // What the upper layers keep on the session: its name, the component
  // wrapping it (set and read by the components) and the last
  // auto-increment value assigned in it.
  std::string SessionName;
  // Freed with the session, after its folders: the wrappers of the folders
  // may still refer to it while they go.
  std::unique_ptr<THookWrapper> ComponentWrapper;
  std::int32_t LastAutoIncValue = 0;
  // Made by the SQL engine on the session's first statement; nil before.
  std::unique_ptr<TSessionStatementCache> StatementCache;

  // ---- Passwords --------------------------------------------------------------
  // An empty text or one already active is ignored; a released password of
  // the same text is reused.
  void AddPassword(const std::string& Text);
  void DeletePassword(const std::string& Text);
  void DeleteAllPasswords();
  bool PasswordExists(const std::string& Text) const;
  TDataPassword* FindPassword(const std::string& Text) const;
  // The first active password whose cipher deciphers CheckValue into its
  // digest.
  TDataPassword* FindPasswordByDigest(const std::array<std::uint8_t, 16>& CheckValue) const;
  void SetOnPassword(TPasswordHandler Handler) { OnPassword = std::move(Handler); }
  bool DoPassword();
  std::size_t ActivePasswordCount() const { return ActivePasswords.size(); }
  std::size_t ReleasedPasswordCount() const { return ReleasedPasswords.size(); }

  // ---- Local mode (THookSession) ----------------------------------------------
  bool GetLocalMode() const override { return LocalMode; }
  void SetLocalMode(bool On) override;

  // ---- Database folders ---------------------------------------------------------
  void SetOnGetDatabaseDirectory(TDatabaseDirectoryHandler Handler) { OnGetDatabaseDirectory = std::move(Handler); }
  // The folder of a named database from the hook, cut to MaxLength; empty
  // without a hook.
  void DoGetDatabaseDirectory(const std::string& Name, std::string& Folder, std::size_t MaxLength) const;
  TDataDirectory& OpenDataDirectory(const std::string& DatabaseName, const std::string& Directory, bool MatchName,
                                    bool KeepTablesOpen);
  void CloseDataDirectory(TDataDirectory* Directory);
  // One more use of an open folder of this session, given back through
  // CloseDataDirectory.
  void HoldDataDirectory(TDataDirectory& Directory);
  // Whether Directory is the folder of the session's private folder.
  bool IsPrivateDirectory(const TDataDirectory& Directory) const;
  // The emptied result tables kept for the next canned results; emptied
  // whenever the private folder changes or the folders close.
  TTempTablePool& TempTables() { return TempTablePool; }
  // Frees every open folder whatever its use count: each rolls back its
  // transaction and closes its tables (an exclusive table writes what it
  // holds) and its lock file, giving back every record and lock-file lock.
  // The engine calls it for every session before it frees the open files.
  // Every folder is closed; the first failure is raised afterwards.
  void CloseDataDirectories();
  std::size_t DirectoryCount() const { return Directories.size(); }

 private:
  std::string PrivateDir;
  bool LocalMode = false;
  TPasswordHandler OnPassword;
  TPasswordHandler SavedOnPassword;
  TDatabaseDirectoryHandler OnGetDatabaseDirectory;
  std::vector<std::unique_ptr<TDataPassword>> ActivePasswords;
  std::vector<std::unique_ptr<TDataPassword>> ReleasedPasswords;
  std::vector<std::unique_ptr<TDataDirectory>> Directories;
  // After Directories: its tables go before their folders.
  TTempTablePool TempTablePool{*this};
};

}  // namespace tarn

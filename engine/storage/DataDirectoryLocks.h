// Coordination of the processes that share a database folder: the folder's
// lock file, its list of table names (a table's position in it is its lock
// slot), and the read, write and transaction locks of each table, all taken
// as byte-range locks on the lock file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DataEngine.h"
#include "engine/storage/LockRegions.h"

namespace tarn {

class TBaseFile;
class TDataDirectoryLocks;

// Flags of a table's locks held by this process.
namespace tl {
constexpr std::uint8_t Read = 1;
constexpr std::uint8_t Write = 2;
constexpr std::uint8_t Trans = 4;
}  // namespace tl

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& Owner, std::int32_t Slot, const std::string& TableName)
      : Owner(Owner), Slot(Slot), TableName(TableName) {}

  // False when a lock of this table is already held; 10225 when the lock is
  // not granted within the read retries.
  bool ReadLock();
  void ReadUnlock();
  // Takes the table's window and, with WithTransactionByte, its transaction
  // byte first; true when this call took the transaction byte (or, without
  // it, the window). False when the write lock is already held.
  bool WriteLock(bool WithTransactionByte);
  void WriteUnlock(bool WithTransactionByte);
  bool TransLock();
  void TransUnlock();

  std::int32_t GetSlot() const { return Slot; }
  const std::string& GetTableName() const { return TableName; }
  std::uint8_t GetFlags() const { return Flags; }

 private:
  friend class TDataDirectoryLocks;
  [[noreturn]] void Raise(TEngineErrorCode Code) const;

  TDataDirectoryLocks& Owner;
  std::int32_t Slot;
  std::string TableName;
  std::uint8_t Flags = 0;
  std::uint16_t ReadByte = 0;
};

// What the locks need to know of their folder.
struct TLockDirectoryInfo {
  std::string Path;         // ends with "/"
  bool InMemory = false;    // the in-memory database
  std::string DisplayName;  // names the folder in errors
  // The folder's tables, without extension, in the order the folder lists them.
  std::function<std::vector<std::string>()> ListTables;
};

class TDataDirectoryLocks {
 public:
  TDataDirectoryLocks(TDataEngine& Engine, TLockDirectoryInfo Directory);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it when the folder has none. A folder
  // whose lock file cannot be created or opened, or carries the read-only
  // attribute, runs without locking. A lock file whose name list does not
  // decode is rebuilt from the folder's tables when no other open of it
  // exists; while another process (or handle) has it open, 10221 is raised.
  void Open();
  // The entry of a table, added to the lock file when it is new; 9480 when
  // the folder already has 4,096 table names.
  TDataTableLocks& GetTableLocks(const std::string& Name);

  void LockAllTransactions();
  void UnlockAllTransactions();
  void LockAllTables();
  void UnlockAllTables();

  bool IsLockingOff() const { return LockingOff; }
  std::int32_t GetLastCounter() const { return LastCounter; }
  std::size_t GetTableCount() const { return Tables.size(); }
  const std::string& GetLockFileName() const { return FileName; }
  // Re-reads the name list when another process changed it.
  void ReadLockFile();

 private:
  friend class TDataTableLocks;

  // How one attempt to open an existing lock file ended.
  enum class TOpenResult { Opened, Failed, Undecodable };
  // How an attempt to rebuild an undecodable lock file ended.
  enum class TRebuildResult { Rebuilt, Failed, Held, Unwritable };

  bool LockRange(const TLockRange& Range);
  bool UnlockRange(const TLockRange& Range);
  // Tries Attempt, then retries up to RetryCount times, WaitTime ms apart.
  static bool Retry(const std::function<bool()>& Attempt, std::uint16_t WaitTime, std::uint32_t RetryCount);
  std::uint16_t RandomWindowByte();
  std::vector<std::string> FolderTableNames() const;
  // Appends an entry for every name beyond the entries already known.
  void AddEntries(const std::vector<std::string>& Names);
  // Appends the entry of the next slot. A folder-wide lock held now covers
  // that slot too, so the entry starts with its flags: a table that joins
  // a transaction over all tables must not take a read lock and re-read
  // its headers over the transaction's changes.
  TDataTableLocks& AppendEntry(const std::string& Name);
  bool CreateLockFile();
  TOpenResult OpenShared();
  TRebuildResult RebuildLockFile();
  // False when the name list does not decode; read failures raise.
  bool ReadNameList();
  void WriteLockFile();
  void CloseLockFile();
  void FolderReadLock();
  void FolderReadUnlock();
  void FolderWriteLock();
  void FolderWriteUnlock();
  [[noreturn]] void Raise(TEngineErrorCode Code) const;
  void ReleaseHeldLocks();

  TDataEngine& Engine;
  TLockDirectoryInfo Directory;
  std::string FileName;
  TBaseFile* File = nullptr;
  std::int32_t Handle = 0;
  std::int32_t LastCounter = 0;
  std::uint16_t ReadByte = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> Tables;
  bool LockingOff = false;
  bool AllTablesLocked = false;
  bool AllTransactionsLocked = false;
};

}  // namespace tarn

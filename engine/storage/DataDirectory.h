// One open database of a session: a folder on disk or the in-memory
// database "Memory". It shares one table object per open table among its
// cursors and statements, creates, renames and deletes tables, and runs the
// folder's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/SafeObject.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/TempTableClaim.h"

namespace tarn {

class TDataSession;
class TDataDirectoryLocks;

// The longest table name, without folder and extension. A longer name is
// refused, never cut: cut, it would name another table.
constexpr std::size_t MaxTableNameLength = 60;

// Cursors and statements registered with a folder: the folder frees those
// still registered when it goes, and each removes itself when freed.
class TDirectoryMember {
 public:
  virtual ~TDirectoryMember() = default;
};

class TDataDirectory : public TSafeObject {
 public:
  TDataDirectory(TDataSession& Session, const std::string& Path, const std::string& DatabaseName);
  ~TDataDirectory() override;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session;
  TDataEngine& Engine;
  // Cut to 60 characters.
  std::string DatabaseName;
  // With a trailing "/"; empty for the in-memory database without a folder.
  std::string Path;
  // The folder's lock file is not usable: every change is refused.
  bool ReadOnly = false;
  bool KeepTablesOpen = false;
  std::uint32_t UseCount = 0;
  // The database component wrapping this folder, set and read by the
  // components; freed with the folder, after its tables are closed.
  std::unique_ptr<THookWrapper> ComponentWrapper;
  // Makes the file objects of the folder's tables: the engine's own
  // formats unless replaced.
  TTableFileFactory TableFiles;

  TDataDirectoryLocks& Locks() { return *LockManager; }

  void AddCursor(TDirectoryMember* Cursor);
  void RemoveCursor(TDirectoryMember* Cursor);
  void AddStatement(TDirectoryMember* Statement);
  void RemoveStatement(TDirectoryMember* Statement);

  // The path without its trailing delimiter.
  std::string GetDisplayName() const;
  bool IsInMemory() const;
  // The names, without extension, of the folder's data files.
  void GetTableNames(std::vector<std::string>& Names);
  // Binary search of the open tables by name (trimmed, without case); on a
  // miss Position is where the name belongs.
  bool FindTable(const std::string& Name, std::size_t& Position) const;
  bool TableExists(const std::string& Name, bool OnlyOpen, bool Temporary);
  // A name for a new temporary table (with the data extension), its data
  // file already claimed on disk under the temporary data extension so that
  // no other process takes it (TempTableClaim.h). Creating the table uses
  // the claimed file. The folder holds the claim until the table's own
  // removal lets go of it (ReleaseTempClaim) or the folder closes; a
  // claimed file still empty then is removed.
  std::string GetTempTableName();
  // Called where a temporary table's files are removed or renamed away
  // (its last close, its deletion or renaming, the end of a table kept for
  // reuse): lets go of the claim of its name once its data file is gone.
  void ReleaseTempClaim(const std::string& Name);
  // The same hunt with the claim of each free name left to Claim, which is
  // given the name and its data file: true when it took the name, false
  // when another process has it (the hunt goes on); its failures pass.
  std::string FindTempTableName(const std::function<bool(const std::string& Name, const std::string& File)>& Claim);
  void CheckWritable(const std::string& Name) const;
  // Raises 12036 "not valid" for a table whose BareName (the name without
  // folder and extension) is longer than MaxTableNameLength; Written is the
  // name as given, for the message.
  void CheckTableNameLength(const std::string& BareName, const std::string& Written) const;
  // The spelling on disk of a file in this folder (names compare without
  // case); for a new file, the name in lower case.
  std::string ResolveFileName(const std::string& FileName, bool ForCreate) const;

  // A temporary table's files get the temporary extensions. Errors name
  // the table by DisplayName when one is given (a work copy under a
  // temporary name stands for the table it copies).
  TDataTable& CreateTable(const std::string& Name, const TTableFileWriter& Writer, bool DiscardOnClose,
                          bool Temporary = false, const std::string& DisplayName = {});
  TDataTable& OpenTable(const std::string& Name, const std::string& DisplayName, bool Verify, bool TableOpenOption,
                        bool NaturalOrder, bool Temporary, bool DiscardOnClose, bool Exclusive,
                        bool KeepIndexFile = false);
  // The last user's close of a reusable temporary table of the session's
  // private folder empties it and hands it to the session's pool
  // (TempTablePool.h) instead of deleting its files.
  void CloseTable(TDataTable& Table, bool Discard, bool TableOpenOption, bool NaturalOrder, bool Temporary);
  // Lists a table taken from the session's pool under its name, open and
  // unused, for a cursor to open; 11013 when a table of that name is
  // listed already (the table is then freed).
  TDataTable& AdoptTable(std::unique_ptr<TDataTable> Table);
  void RenameTable(const std::string& Name, TDataDirectory& Target, TTableFileExtensions Set,
                   const std::string& NewName);
  void DeleteTable(const std::string& Name);
  // Before a table's files are replaced under it: the open table of that
  // name that no cursor uses has its files closed and is dropped, so that
  // the next open reads the new files; 11013 when one is in use.
  void ReleaseTable(const std::string& Name);
  void CloseIdleTables();
  // Rolls back the transaction, frees the cursors and statements and closes
  // every table (an exclusive one writes what it holds) and the lock file,
  // giving back every lock. The first failure is raised once all is closed:
  // a change that could not be written is never dropped in silence.
  void CloseAll();

  // Names empty: every table of the folder.
  void StartTransaction(const std::vector<std::string>& Names = {});
  void CommitTransaction(bool ForceFlush, bool EndTransaction = true);
  void CommitActiveTransaction();
  void RollbackTransaction();
  bool InTransaction() const { return TransactionActive; }
  bool IsRestricted() const { return Restricted; }

  std::size_t OpenTableCount() const { return Tables.size(); }
  TDataTable& OpenTableAt(std::size_t Index) { return *Tables[Index]; }
  const std::vector<TDataTable*>& TransactionTables() const { return TransTables; }

 private:
  [[noreturn]] void Raise(TEngineErrorCode Code, const std::string& Table) const;
  std::unique_ptr<TDataTable> NewTable(const std::string& Name);
  void InsertTable(std::unique_ptr<TDataTable> Table);
  std::unique_ptr<TDataTable> TakeTable(TDataTable& Table);
  // Closes the files of an open table no cursor uses, before it is renamed
  // or deleted; 11013 when it is in use.
  TDataTable* PrepareTableChange(const std::string& Name);
  void RollbackTables(const std::vector<TDataTable*>& Tables);
  // The data file a temporary table of Name has, and its claim is on.
  std::string TempDataFile(const std::string& Name) const;
  // Removes the claimed files no table was made in and lets go of every
  // claim.
  void ReleaseAllClaims();
  // The close of CloseTable for a table whose last user goes, when the
  // session's pool takes it; false leaves it to the usual close.
  bool ReturnToPool(TDataTable& Table);

  std::unique_ptr<TDataDirectoryLocks> LockManager;
  std::vector<std::unique_ptr<TDataTable>> Tables;
  std::vector<TDataTable*> TransTables;
  std::vector<TDirectoryMember*> Cursors;
  std::vector<TDirectoryMember*> Statements;
  // The names GetTempTableName claimed whose tables are not removed yet.
  std::vector<std::unique_ptr<TTempTableClaim>> TempClaims;
  bool TransactionActive = false;
  bool Restricted = false;
};

}  // namespace tarn

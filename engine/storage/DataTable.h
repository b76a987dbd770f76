// One open table shared by every cursor and statement of a database folder:
// its three files, its entry in the folder's lock file, its password, its
// record, table and semaphore locks, its part in the folder's transaction
// and the flush of its changes to disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/RecordsBitmap.h"
#include "engine/storage/BufferedFile.h"
#include "engine/storage/DataPassword.h"
#include "engine/storage/HeaderRepairReport.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

class TDataDirectory;
class TDataSession;
class TIndexFileSwap;
// The detail of the error an open that keeps the index file raises for an
// index file it cannot use.
inline constexpr const char* UnusableIndexFileDetail = "index file";

class TDataTableLocks;
class TTableJournal;
class TJournalEntry;

enum class TTableFileKind : std::uint8_t { Data = 0, Index = 1, Blob = 2 };
// The extension set a table's files take when they are renamed: the live
// table's, the backup's kept by a rewrite, or the one kept by an upgrade.
enum class TTableFileExtensions : std::uint8_t { Table, Backup, Upgrade };
constexpr std::array<TTableFileKind, 3> AllTableFileKinds = {TTableFileKind::Data, TTableFileKind::Index,
                                                             TTableFileKind::Blob};
struct TEngineSettings;
// The extension of a table's file of Kind in the extension set Set.
const std::string& TableFileExtension(const TEngineSettings& settings, TTableFileKind kind, TTableFileExtensions set);

class TDataTable;
class TStandardTableFiles;
class TCacheCursor;
class TRecord;
class TPage;
class TBlock;
struct TDataHeader;
struct TIndexHeader;
struct TBlobHeader;
struct TFieldDescriptor;
struct TIndexDescriptor;

// What the shared table asks of its three files beyond the buffer cache
// they have in common: the parts particular to each kind.
class TTableFileSet {
 public:
  virtual ~TTableFileSet() = default;
  virtual TBufferedFile& File(TTableFileKind Kind) = 0;
  // Called before a file is opened or created: the index and BLOB files
  // take their unit size and cipher from the data file.
  virtual void BeforeOpen(TTableFileKind Kind) {}
  // Read from the open data file's header: without BLOB fields the BLOB
  // file is never used.
  virtual bool HasBlobFields() = 0;
  // Writes the field or index descriptors when they changed; true when
  // written. The BLOB file has none.
  virtual bool WriteDescriptors(TTableFileKind Kind) = 0;
  virtual void ReadDescriptors(TTableFileKind Kind) = 0;
  // Raises the corruption error on the first fault of the file's header.
  virtual void VerifyHeader(TTableFileKind Kind) = 0;
  // Reports every fault of the file's header to Log and, unless
  // VerifyOnly, fixes what it can.
  virtual THeaderRepairResult RepairHeader(TTableFileKind Kind, TRepairLog& Log, THeaderRepairMode Mode) = 0;
  // Gives a newly created, empty index file its header and descriptors
  // from the data file (written forced).
  virtual void WriteEmptyIndexFile() = 0;
  // Byte locks in the data file; false when not granted.
  virtual bool LockRecordByte(std::int32_t RecordNumber) = 0;
  virtual bool UnlockRecordByte(std::int32_t RecordNumber) = 0;
  // Records First .. Last, each locked on its own, released at once.
  virtual bool UnlockRecordRun(std::int32_t First, std::int32_t Last) = 0;
  virtual bool LockTableRange() = 0;
  virtual bool UnlockTableRange() = 0;
  virtual bool LockSemaphoreByte(std::int32_t Semaphore) = 0;
  virtual bool UnlockSemaphoreByte(std::int32_t Semaphore) = 0;
};

// Fills the files of a table being created, after each was created empty:
// Kind names the file to fill. The definition (fields, indexes,
// properties, password) lives with the caller.
using TTableFileWriter = std::function<void(TDataTable& Table, TTableFileKind Kind)>;

// Makes the file objects of a table.
using TTableFileFactory = std::function<std::unique_ptr<TTableFileSet>(TDataTable& Table)>;

constexpr std::int32_t MaxSemaphores = 1024;

// What the header check of a table's three files found: true per file when
// nothing (the BLOB file of a table without BLOB fields counts as sound).
struct TFileHeaderResults {
  bool Data = true;
  bool Index = true;
  bool Blob = true;
  // False when a fault cannot be fixed, or a header value the records are
  // walked with stays unusable: the verify or repair of the table stops
  // after the headers.
  bool Usable = true;
};

class TDataTable : public TTableFileOwner {
 public:
  TDataTable(TDataDirectory& Directory, const std::string& TableName);
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  TDataDirectory& Directory;
  TDataSession& Session() const;
  TDataEngine& Engine() const;

  // ---- TTableFileOwner --------------------------------------------------------
  bool InTransaction() const override { return InTrans; }
  bool HasWrittenFiles() const override { return FilesWritten; }
  void MarkFilesWritten() override { FilesWritten = true; }
  bool ForceBufferFlush() const override;
  // A canned result (temporary, deleted when it closes) keeps what it holds
  // in memory rather than writing it out and reading it back: each of its
  // three files a third of the engine's ResultMemoryLimit at least, so that
  // its caches reach that limit together before any file's cache is full;
  // rows and BLOBs whose files hold their bytes in memory beneath the
  // cache, a small share only (kCacheShareAboveMemory).
  std::int64_t CacheBytesFloor(const TBufferedFile& File) const override;
  // A canned result's units are held once. A result of the session's
  // private folder, whose files hold their bytes in memory (below), keeps
  // its units in its caches up to a small share of the engine's
  // ResultMemoryLimit (kCacheShareBeforeMemory); past that the changed
  // units go down to the files in runs, the caches of its rows and BLOBs
  // shrink to a smaller share of the limit (kCacheShareAboveMemory,
  // ShrinkSpilledResult), and the result goes to disk only when its files'
  // bytes and its caches pass the limit together. Any other
  // result keeps its units in its caches while they hold less than the
  // limit together (the heap bytes of their units); past that it goes to
  // disk, the changed units in runs, and once the change that outgrew the
  // limit has been made, the caches of its rows and BLOBs shrink to a
  // sixteenth of the limit each, which still writes and reads long runs,
  // and stay that small. True while Full's cache may grow.
  bool OutlivesProcess() const override { return !(Temporary && DiscardOnClose); }
  bool HoldsResultInCaches(TBufferedFile& Full);
  // The heap bytes the caches of the table's files hold together.
  std::int64_t CachesHeldBytes();
  // Whether Full is a canned result's file whose bytes are held in memory.
  bool HeldInMemoryBeneath(const TBufferedFile& Full) const;
  // The share of the limit a canned result's cache keeps above files that
  // hold their bytes in memory.
  static constexpr std::int64_t kCacheShareAboveMemory = 64;
  // The share of the limit a canned result holds in its caches before its
  // units go down to files that hold their bytes in memory: a result of a
  // few megabytes stays in its caches, and a larger one does not first make
  // an object and an allocation for each of tens of thousands of rows only
  // to write them down and free them again.
  static constexpr std::int64_t kCacheShareBeforeMemory = 8;
  bool ResultSpilled() const { return Spilled; }
  // A canned result of the session's private folder keeps the bytes its
  // files were made with (headers and definitions) in memory, beneath its
  // cache, up to the engine's ResultMemoryLimit for its files together:
  // they reach the disk only together, when the result or they outgrow that
  // (SpillFile.h). Null for any other table.
  std::shared_ptr<TSpillGroup> ScratchSpillGroup();
  std::string TableName() const override { return GetDisplayName(); }
  std::string DatabaseName() const override;
  // Writes the files before File in the flush order first, then File.
  bool WriteForRoom(TBufferedFile& File) override;
  // The first write after the write lock was taken, or after a flush,
  // moves the data header's change counter on disk first: a process that
  // dies part way through its writes leaves a counter that tells every other
  // process to drop what it cached.
  void BeforeWrite() override;
  // A flush of a table that writes through its journal (TableJournal.h)
  // gathers its writes there first.
  bool GathersWritesOf(const TBufferedFile& File) const override;
  std::uint8_t* GatherWriteRoom(TBufferedFile& File, std::int64_t Count) override;
  void GatherTruncate(TBufferedFile& File) override;
  bool DefersCutsOf(const TBufferedFile& File) const override;
  void BeforeStraightWrite(TBufferedFile& File) override;

  // ---- Opening and closing (shared table) ---------------------------------------
  // Unless Reopen, one more user; opens the files when not open yet. A
  // table opened without Verify is opened for the verify or repair of its
  // headers (or is a new table being filled): the data file then leaves the
  // values the header repair rebuilds unchecked until that repair runs.
  // With KeepIndexFile an index file that is missing or no index file of
  // this engine is never made anew (which would drop every index
  // definition): the open fails with its error, whose detail is
  // UnusableIndexFileDetail.
  void Open(bool Reopen, bool Verify, bool KeepIndexFile = false);
  // Whether the files are open for the repair of their headers.
  bool IsRepairOpen() const { return RepairOpen; }
  // Unless Reopen, one user less; closes the files when the last user
  // left, no transaction runs and the folder does not keep the table.
  void Close(bool Dispose, bool Reopen);
  // Closes the files whatever the use count, after rolling back a running
  // transaction; an exclusive table first writes what it holds. A failure
  // is raised once the files are closed and every lock is given back.
  void CloseForGood();
  // Creates the files empty and has Writer fill each; on failure only the
  // files this call created are removed. A temporary table's files take its
  // extensions but outlive their close: they are temporary files (deleted
  // at their last close) only once the table is opened.
  void CreateFiles(const TTableFileWriter& Writer);
  // Deletes the data and index files and the BLOB file when it exists.
  void DeleteFiles();

  // ---- Reuse of a session's temporary tables (TempTablePool.h) -------------------
  // Whether the table may be kept for reuse when its last user closes it:
  // a canned result of this process alone (temporary, its files deleted
  // when they close, exclusive and writable), not enciphered, outside any
  // transaction.
  bool IsReusableTemporary();
  // Drops every buffer unwritten and cuts every open file to nothing: no
  // row of the last use stays, in memory or on disk. The handles stay.
  void EmptyForReuse();
  // Starts an emptied table over as a new one, in memory: each open file's
  // kind sets up a new header over the handle it holds (a BLOB file is made
  // when the new fields need one and goes when they do not), and Writer
  // defines it. Nothing is written until the table's changes are written
  // out; the table is then open with no user, as an open finds it.
  void RenewFiles(const TTableFileWriter& Writer);
  // Renames the three files to NewName in TargetDirectory (a folder path)
  // under the extensions of Set; a kept set (backup or upgrade) replaces
  // older files of its names. A rename that fails part way renames back
  // what it had renamed.
  void RenameFiles(const std::string& TargetDirectory, const std::string& NewName, TTableFileExtensions Set);
  // Every open file back to its bare header, its buffers dropped; the
  // headers are written by the next flush.
  void EmptyTable();
  // The index file back to its header area; the index definitions stay.
  void EmptyIndexFile();
  // The start of an index rebuild that must never leave the table without
  // a whole index file: the pages start over in a new file beside the old
  // one, with the header and definitions as they stand, and the old file
  // stays the table's until CommitIndexRebuild puts the new one in its
  // place (TIndexFileSwap). A close before that drops the new file; a
  // process killed meanwhile leaves the old one for the next open. In the
  // in-memory database, and for a temporary table, the file is emptied in
  // place.
  void BeginIndexRebuild();
  // The start of a change to the indexes of a table on disk (an added
  // index, an alteration's rebuild of some indexes) made in a copy of the
  // index file (TIndexFileSwap): what the cache holds is written, the
  // index file copied and the copy opened in its place, so that the old
  // file stays the table's, whole, until CommitIndexRebuild. False, with
  // nothing done, in the in-memory database, for a temporary table and
  // while a rebuild is under way: the change is made in place.
  bool BeginIndexChange();
  // During such a change, before its records or definitions change: the
  // file of Kind (data or BLOB) is copied too and the copy opened in its
  // place, to be swapped in with the index file. Nothing when it is not
  // open or has its copy already.
  void AddFileToIndexChange(TTableFileKind Kind);
  // Once every change of the rebuild is written (the caller flushed): the
  // new files take the old ones' places. Nothing without a rebuild under
  // way.
  void CommitIndexRebuild();
  // Drops a change begun by BeginIndexChange or BeginIndexRebuild: the
  // cached changes go, the old files are opened again, the copies removed,
  // and the headers and index definitions read again as the old files
  // hold them. Nothing without a change under way.
  void AbortIndexChange();
  void ReadHeaders();
  void VerifyHeaders();
  // Examines the headers of the data file, the index file and, with BLOB
  // fields, the BLOB file, in that order, reporting every fault to Log;
  // unless VerifyOnly the files fix what they found, in memory (the next
  // flush writes it) but for partial units cut off the files' ends at once.
  // When any file has a fault that cannot be fixed, nothing is fixed in any
  // of them and nothing written.
  TFileHeaderResults RepairFileHeaders(TRepairLog& Log, bool VerifyOnly);
  // Whether the stored values of BLOB field Field were compressed, as the
  // first of them that reads whole shows; nothing when none reads
  // (StoredCompression.cpp).
  std::optional<bool> StoredValuesCompressed(const TFieldDescriptor& Field);
  // Change detection after a lock was newly taken: true (and every cache
  // dropped, every header re-read) when another process wrote the table.
  // A change a process left half made (its journal entry whole, the
  // counter moved) is made whole first, under the write window; ForWriting
  // looks for one also when the counter stayed, before a change is begun on
  // what the cache holds.
  bool RereadHeaders(bool ForWriting = false);
  // Whether the table's flushes go through its journal: a table on disk
  // that lasts and is written, but for one opened for the repair of its
  // headers and one whose writes were given up on (WriteWithoutJournal).
  bool WritesThroughJournal() const { return JournalWrites; }
  // The table's files are a copy that a process killed while it writes
  // them throws away whole (the copy a swap puts in place): its flushes
  // write straight to them.
  void WriteWithoutJournal() { JournalWrites = false; }
  // When the caches hold more than their limits (the changes of an
  // exclusive table wait there, and a table that writes through its
  // journal never writes part of a change to make room), the changes made
  // so far are written out.
  void FlushWhenCachesOutgrown();
  // Whether a change a process left half made was made whole since the
  // last call (by the open or a lock), once.
  bool TakeMendReport() {
    const bool mended = Mended;
    Mended = false;
    return mended;
  }
  std::string GetDisplayName() const { return TrimText(DisplayName).empty() ? Name : DisplayName; }
  void IncUseCount() { ++UseCount; }
  void DecUseCount() {
    if (UseCount > 0) --UseCount;
  }
  void IncVisibleCursorCount() { ++VisibleCursorCount; }
  void DecVisibleCursorCount() {
    if (VisibleCursorCount > 0) --VisibleCursorCount;
  }

  // The file names the table uses: folder + name with the kind's extension
  // (a temporary table's own extensions, for a create too).
  std::string FileNameOf(TTableFileKind Kind, bool ForCreate) const;
  TBufferedFile& File(TTableFileKind Kind) { return Files->File(Kind); }
  TTableFileSet& FileSet() { return *Files; }
  bool HasBlobFields() { return Files->HasBlobFields(); }
  // Whether any field descriptor is a BLOB field, whatever the data
  // header's count of them says: what a repair open goes by.
  bool DescriptorsHoldBlobFields();

  // ---- Passwords and cipher ---------------------------------------------------------
  // The session's password whose cipher fits an encrypted table's check
  // value, asking the session's password handler while none fits; 10498
  // when it declines.
  TDataPassword& OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue);
  // The check value of a new encrypted table from a password text the
  // session holds (or its handler supplies); 10498 otherwise.
  std::array<std::uint8_t, 16> SetupEncryption(const std::string& PasswordText);
  const std::string& GetPassword() const { return Password.GetText(); }
  TDataPassword& GetPasswordObject() { return Password; }

  // ---- Locks (data-file bytes and the lock file) ---------------------------------------
  bool LockRecord(std::int32_t RecordNumber);
  void UnlockRecord(std::int32_t RecordNumber);
  void UnlockAll(bool Deferred);
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(std::int32_t Semaphore);
  bool UnlockSemaphore(std::int32_t Semaphore);
  void UnlockAllSemaphores();
  bool AcquireReadLock();
  void ReleaseReadLock();
  // Whether this process holds the table read lock now.
  bool HoldsReadLock() const;
  bool AcquireWriteLock();
  void ReleaseWriteLock();

  // ---- Transactions and flushing -------------------------------------------------------
  void StartTransaction();
  void RollbackTransaction();
  // When the flush fails the table stays in the transaction, its unwritten
  // buffers kept for a rollback, and the failure passes on.
  void CommitTransaction(bool OSFlush, bool EndTransaction);
  // Outside a transaction moves the data change counter on disk, then
  // writes what the changes took and rewrote, the BLOB file first, then the data file, then the index file, each file's
  // new units before the units that may point at them and its header after
  // them; then links the units the changes gave back into their free chains,
  // index file first, BLOB file last. With OSFlush or the session's
  // ForceBufferFlush every file is flushed to disk before the next is
  // written. A crash between any two writes leaves no unit pointed at that
  // is unwritten or listed free, and every value old or new.
  void FlushBuffers(bool Trim, bool ForceData, bool ForceIndex, bool ForceBlob, bool OSFlush);
  void MarkHeadersChanged(bool Data, bool Index, bool Blob);
  void DiscardBuffers(bool Trim, bool Reread, bool RereadIndexDefs);
  void FlushOSBuffers();

  // ---- Index-file backup copies ---------------------------------------------------------
  // The backup name of the index file in Folder.
  std::string IndexBackupName(const std::string& Folder) const;
  void BackupIndexFile(const std::string& Folder);
  void FinishIndexBackup(const std::string& Folder, bool Succeeded, bool DeleteBackup);
  // With the session's forced flush, the names of Folder (a folder path)
  // reach the disk; 9218 naming the table when they cannot.
  void SyncFolderOf(const std::string& Folder);

  // ---- Header values and buffers of tables on the engine's own files ----------
  // Each forwards to the file that keeps it.
  std::int32_t GetRecordCount();
  void SetRecordCount(std::int32_t Count);
  void IncRecordCount();
  void DecRecordCount();
  std::uint16_t GetFieldCount();
  std::int16_t GetBlobFieldCount();
  std::uint16_t GetRecordSize();
  std::int32_t GetBlobBlockSize();
  std::int32_t GetIndexPageSize();
  std::uint32_t GetLocaleID();
  std::uint16_t GetUserMajorVersion();
  std::uint16_t GetUserMinorVersion();
  std::string GetDescription();
  double GetLastUpdated();
  bool IsEncrypted();
  std::int32_t GetLastRecordID();
  void SetLastRecordID(std::int32_t Value);
  std::int32_t NextRecordID();
  std::int32_t GetLastAutoIncValue();
  void SetLastAutoIncValue(std::int32_t Value);
  std::int32_t NextBlobVersion();
  std::int32_t GetFreeRecordNumber();
  void SetFreeRecordNumber(std::int32_t Number);
  std::uint32_t GetPhysicalRecordCount();
  std::int32_t GetDataChangeCount();
  const TDataHeader& GetDataHeader();
  std::int64_t GetDataFileSize();
  TFieldDescriptor* GetFieldDef(std::int32_t I);
  void UpdateFieldDef(std::int32_t I, const TFieldDescriptor& Source);
  TFieldDescriptor* GetFieldDefByNumber(std::int16_t Number);
  TFieldDescriptor* GetFieldDefByName(const std::string& Name);
  std::int32_t GetFieldIndex(const std::string& Name);
  std::uint8_t GetSecondaryIndexCount();
  void SetSecondaryIndexCount(std::uint8_t Count);
  bool HasRecordIDPrimaryIndex();
  const TIndexDescriptor& GetIndexDef(std::uint8_t N);
  void SetIndexDef(std::uint8_t N, const TIndexDescriptor& Definition);
  void UpdateIndexDef(std::uint8_t N, const TIndexDescriptor& Definition);
  bool IndexExists(const std::string& Name);
  void AddPrimaryIndex(const TIndexDescriptor& Definition);
  void AddSecondaryIndex(const TIndexDescriptor& Definition);
  void DeleteIndex(std::uint8_t N, bool Remove);
  std::int32_t GetIndexChangeCount();
  std::uint32_t GetIndexPageCount();
  const TIndexHeader& GetIndexHeader();
  std::int32_t GetIndexRoot(std::uint8_t N);
  void SetIndexRoot(std::uint8_t N, std::int32_t Page);
  std::int32_t GetIndexParamsPage(std::uint8_t N);
  void SetIndexParamsPage(std::uint8_t N, std::int32_t Page);
  std::int32_t GetFreePageNumber();
  void SetFreePageNumber(std::int32_t Page);
  std::int64_t GetIndexFileSize();
  std::int32_t GetBlobChangeCount();
  std::int64_t GetBlobFileSize();
  std::uint32_t GetBlobBlockCount();
  const TBlobHeader& GetBlobHeader();
  std::int32_t GetFreeBlockNumber();
  void SetFreeBlockNumber(std::int32_t Number);
  // Sets the header of a new table; with Encrypted the password joins the
  // session's passwords and sets up the table's cipher.
  void SetTableProperties(std::uint32_t LocaleID, std::uint16_t UserMajorVersion, std::int32_t LastAutoIncValue,
                          std::int32_t BlobBlockSize, std::int32_t IndexPageSize, const std::string& Description,
                          bool Encrypted, const std::string& PasswordText, std::uint16_t UserMinorVersion);
  // Cached units for cursors, pinned until released; false when the cursor
  // must restart because another process changed the table.
  // WithDigest false: the caller only tests field values, so a digest the
  // record was stored without (DeferredDigests.h) may stay missing.
  bool GetRecordBuffer(TCacheCursor* Cursor, std::uint32_t RecordNumber, bool ReadAhead, std::int32_t Direction,
                       TRecord*& Record, bool WithDigest = true);
  // Works out every digest the data file's records were stored without
  // (DeferredDigests.h), into the cached records, unless the file's bytes
  // are held in memory, where they wait for their first read.
  void CompleteDeferredDigests();
  bool GetBlobBlock(TCacheCursor* Cursor, std::uint32_t BlockNumber, bool ReadAhead, std::int32_t Direction,
                    TBlock*& Block);
  bool GetIndexPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, std::uint32_t PageNumber, TPage*& Page);
  void ReleaseRecordBuffer(TRecord* Record);
  void ReleaseBlobBlock(TBlock* Block);
  void ReleaseIndexPage(TPage* Page);
  // Stand-alone units outside the caches, cleared for their kind.
  std::unique_ptr<TRecord> CreateRecordBuffer();
  std::unique_ptr<TPage> CreateIndexPage(std::uint8_t IndexNumber);
  void FreeRecordBuffer(std::unique_ptr<TRecord>& Record);
  void FreeIndexPage(std::unique_ptr<TPage>& Page);
  // Units taken from and given back to the free chains. What is given back
  // joins its chain only in the second phase of the flush that writes what
  // stopped pointing at it (FlushBuffers); a rollback or a change by another
  // process forgets it with the cached buffers.
  bool AllocRecordSlot(TCacheCursor* Cursor, TRecord*& Record);
  void FreeRecordSlot(TRecord& Record);
  bool AllocIndexPage(TCacheCursor* Cursor, std::uint8_t IndexNumber, TPage*& Page);
  void AddPageToFreeList(TPage& Page);
  // A BLOB value goes to newly taken blocks and its old chain is given back
  // (tarn::WriteBlobValue); returns the new first block, 0 for no value.
  std::int32_t WriteBlobValue(TCacheCursor* Cursor, std::int32_t FirstBlock, std::int32_t Version,
                              const std::vector<std::uint8_t>& Stored);
  void FreeBlobChain(TCacheCursor* Cursor, std::int32_t FirstBlock);
  TStandardTableFiles& Standard();
  // The same, or null for a file set of another kind.
  TStandardTableFiles* StandardOrNull();

  // ---- State ---------------------------------------------------------------------------------
  std::uint16_t UseCount = 0;
  std::uint16_t VisibleCursorCount = 0;
  std::string Name;
  std::string DisplayName;
  bool IsOpen = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  bool DiscardOnClose = false;
  bool IndexRecreated = false;
  bool FilesWritten = false;
  // The open looks for no swap marker and takes the files as they are:
  // only for a look at the table's own files beside a marker that is not
  // one (TableSwap.h).
  bool IgnoreSwapMarker = false;
  TDataTableLocks* TableLocks = nullptr;
  TRecordsBitmap LockedRecords;
  TRecordsBitmap DeferredUnlocks;
  bool TableLocked = false;
  bool TableLockDeferred = false;
  TRecordsBitmap Semaphores;

 private:
  // Releases every record of Held (LockedRecords or DeferredUnlocks)
  // outside a transaction.
  void UnlockRecordRuns(TRecordsBitmap& Held);
  bool IsFileUsed(TTableFileKind Kind);
  bool IsFileOpen(TTableFileKind Kind);
  void SetFileNames(bool ForCreate);
  // Whether an index change or rebuild is made in copies of the files.
  bool ChangesFilesInCopies() const;
  // The file of Kind opened on CopyPath in place of its own: a copy of its
  // bytes (KeepBytes) or a new, empty file. Its own file stays open when
  // that fails.
  void SwitchFileToCopy(TTableFileKind Kind, const std::string& CopyPath, bool KeepBytes);
  void OpenFiles();
  // Opens the data file once no swap of the table's files is under way: one
  // a killed process left is finished or undone first (TableSwap.h).
  void OpenDataFile();
  void OpenIndexFile();
  void RecreateIndexFile();
  void CloseFiles();
  // The table's errors name it and its folder.
  [[noreturn]] void Raise(TEngineErrorCode Code) const;
  // Tries Attempt, then LockRetryCount more times LockWaitTime ms apart,
  // calling BeforeWait before each sleep and AfterWait after it.
  bool RetryLock(const std::function<bool()>& Attempt, const std::function<void()>& BeforeWait,
                 const std::function<void()>& AfterWait);
  // One file's share of a flush phase; true when its header was written.
  bool FlushFile(TTableFileKind Kind, bool Force, bool Sync);
  // The writes of a flush in the order that keeps the files readable after
  // any of them (TableFormat.md).
  void WriteChangesInOrder(bool ForceData, bool ForceIndex, bool ForceBlob, bool Sync);
  // The flush's writes, gathered in Entry: into the journal, then to the
  // files. A failure before the entry is whole in the journal leaves the
  // files as they were; after, what the entry holds is made once more. Either
  // way the caches are dropped and the headers read again before it passes
  // on.
  void CommitJournalEntry(TJournalEntry& Entry, bool Sync);
  void DropChangesAfterFailedFlush();
  std::string JournalName() const;
  // The journal's entries since its checkpoint, made at the open before
  // anything of the table's files is read (a power cut may have lost any of
  // their writes), under the write window or with the files held
  // exclusively; then the checkpoint.
  void MendAtOpen();
  // For the open table, the entry a writer that died left unfinished, made
  // under the write window (whatever lock the caller holds is given back
  // meanwhile and taken again); true when the files changed.
  bool MendFromJournal();
  // The table's files synced (with Sync) and the journal started over.
  void CheckpointJournal(bool Sync);
  // At the close of a table that wrote: its journal's entries go into its
  // files for good and the journal goes.
  void FinishJournalAtClose();
  class TMendWindow;
  TTableFileKind KindOf(const TBufferedFile& File) const;
  bool RestrictedTransaction() const;

  bool InTrans = false;
  bool CounterMoved = false;
  // The table's journal: read by every open of a table on disk that lasts,
  // written when JournalWrites.
  std::unique_ptr<TTableJournal> Journal;
  bool JournalWrites = false;
  // The entry of the flush under way.
  TJournalEntry* Gathering = nullptr;
  // A flush failed with its entry in the journal and its writes not all
  // made: the next lock looks at the journal whatever the counter says.
  bool MendPending = false;
  bool Mended = false;
  bool RepairOpen = false;
  bool KeepIndexFile = false;
  TDataPassword Password;
  std::unique_ptr<TTableFileSet> Files;
  // The group of a canned result's files, made at their first open.
  std::shared_ptr<TSpillGroup> SpillGroup;
  // The canned result outgrew the engine's ResultMemoryLimit and lives on
  // disk; its caches are shrunk once it is safe (ShrinkSpilledResult) and
  // Shrunk is set. Both cleared when its files are made anew.
  bool Spilled = false;
  bool Shrunk = false;
  // Between two changes, where no unit is used unpinned: the caches of a
  // spilled result written and trimmed to their spilled size.
  void ShrinkSpilledResult();
  // The index rebuild or change under way (BeginIndexRebuild,
  // BeginIndexChange), with the files it copies open on their copies.
  std::unique_ptr<TIndexFileSwap> IndexRebuild;
  // Files as the engine's own formats, once Standard has cast it.
  TStandardTableFiles* StandardFiles = nullptr;
};

}  // namespace tarn

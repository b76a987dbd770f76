// The engine's one process-wide object: every engine-wide setting, the
// registries of open files, the sessions, and the way to the error context.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/CriticalSection.h"
#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"
#include "engine/storage/DataBlockCache.h"
#include "engine/storage/DataLocale.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TBaseFile;
class TSpillGroup;
class TDataSession;

// Raised by a setting's setter while the engine is active.
class EEngineActive : public std::runtime_error {
 public:
  EEngineActive() : std::runtime_error("Cannot perform this operation when the engine is active") {}
};

using TSignatureDigest = TDigest;

constexpr const char* kDefaultEngineSignature = "Tarn Database Engine Signature";

// Where the byte-range locks of lock files and data files lie, fixed at
// engine start from LargeFileSupport.
struct TLockLayout {
  std::int64_t MaxTableFileSize = 0;
  std::int64_t LockTop = 0;           // L: the same for lock files and data files
  std::int64_t RecordRegionSize = 0;  // R
  std::int64_t WindowSize = 65535;    // W
  std::int64_t TableSlots = 4096;     // S
  std::int64_t Semaphores = 1024;
};

TLockLayout MakeLockLayout(bool largeFileSupport);

// The settings, read directly by every part of the engine and written only
// through the engine's setters while it is inactive.
struct TEngineSettings {
  bool LargeFileSupport = false;
  std::string LockFileName = "tarn.lck";
  std::string EngineSignature = kDefaultEngineSignature;
  TSignatureDigest SignatureDigest{};

  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";

  bool CreateTempTablesInDatabase = false;

  std::int32_t MaxTableDataBufferSize = 32768;
  std::int32_t MaxTableDataBufferCount = 8192;
  std::int32_t MaxTableIndexBufferSize = 65536;
  std::int32_t MaxTableIndexBufferCount = 8192;
  std::int32_t MaxTableBlobBufferSize = 32768;
  std::int32_t MaxTableBlobBufferCount = 8192;
  // Bytes of data file pages the engine keeps beneath the record caches
  // (TDataBlockCache); less than one page turns the page cache off. Pages
  // read at random (probes, reads by key) stay; a scan's first pass keeps
  // none, so what it holds is what the lists and reports read again. Beside
  // the results' limit below it keeps the program within about 120 MB at
  // two hundred thousand customers, where twice as much costs some 17 MB.
  std::int32_t DataBlockCacheSize = 16 * 1024 * 1024;
  // Bytes a canned result holds in memory before it goes to disk: its
  // units in its caches and what its files hold in memory, together.
  std::int64_t ResultMemoryLimit = 40 * 1024 * 1024;

  std::uint8_t TableFilterIndexThreshhold = 1;

  std::uint16_t TableReadLockWaitTime = 3;
  std::uint16_t TableReadLockRetryCount = 32768;
  std::uint16_t TableWriteLockWaitTime = 3;
  std::uint16_t TableWriteLockRetryCount = 32768;
  std::uint16_t TableTransLockWaitTime = 3;
  std::uint16_t TableTransLockRetryCount = 32768;
  std::uint16_t TableMaxReadLockCount = 100;
};

// The hooks with the custom function table (TEngineHooks) and the locale
// list (TDataLocales) are part of the engine object.
class TDataEngine : public TEngineHooks, public TDataLocales {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- Life ---------------------------------------------------------------
  bool Active() const { return IsActive; }
  // Also fills the custom function table from the load-functions hook.
  void Start(const std::string& lockFileName);
  // Closes the folders of every session first (their tables write what
  // they hold and give back every lock; the sessions themselves stay), then
  // frees every registered file (the in-memory database is emptied) and the
  // custom function declarations. A change a table could not write on the
  // way is raised once the engine has stopped.
  void Stop();

  // True on the old platform whose case mapping needs a separate buffer;
  // set by Start.
  bool Windows95() const { return OnWindows95; }
  const TLockLayout& LockLayout() const { return Layout; }
  // A uniform random number in 0 .. range - 1 (range > 0), from the
  // generator seeded by Start.
  std::uint32_t Random(std::uint32_t range);

  // ---- Settings -----------------------------------------------------------
  const TEngineSettings& Settings() const { return Config; }
  // Every setter raises EEngineActive while the engine is active.
  void SetLargeFileSupport(bool value);
  void SetLockFileName(const std::string& value);
  // Stores the text and makes its digest the mark of new table files.
  void SetEngineSignature(const std::string& value);
  // Extensions get a leading "." when they lack one.
  void SetTableDataExtension(const std::string& value);
  void SetTableIndexExtension(const std::string& value);
  void SetTableBlobExtension(const std::string& value);
  void SetTableDataBackupExtension(const std::string& value);
  void SetTableIndexBackupExtension(const std::string& value);
  void SetTableBlobBackupExtension(const std::string& value);
  void SetTableDataUpgradeExtension(const std::string& value);
  void SetTableIndexUpgradeExtension(const std::string& value);
  void SetTableBlobUpgradeExtension(const std::string& value);
  void SetTableDataTempExtension(const std::string& value);
  void SetTableIndexTempExtension(const std::string& value);
  void SetTableBlobTempExtension(const std::string& value);
  void SetCreateTempTablesInDatabase(bool value);
  // Buffer limits are raised to their minimums: data 8192 bytes / 16
  // buffers, index 32768 / 8, BLOB 8192 / 32.
  void SetMaxTableDataBufferSize(std::int32_t value);
  void SetMaxTableDataBufferCount(std::int32_t value);
  void SetMaxTableIndexBufferSize(std::int32_t value);
  void SetMaxTableIndexBufferCount(std::int32_t value);
  void SetMaxTableBlobBufferSize(std::int32_t value);
  void SetMaxTableBlobBufferCount(std::int32_t value);
  // A percentage above 100 leaves the previous value.
  void SetTableFilterIndexThreshhold(std::int32_t value);
  void SetTableReadLockWaitTime(std::uint16_t value);
  void SetTableReadLockRetryCount(std::uint16_t value);
  void SetTableWriteLockWaitTime(std::uint16_t value);
  void SetTableWriteLockRetryCount(std::uint16_t value);
  void SetTableTransLockWaitTime(std::uint16_t value);
  void SetTableTransLockRetryCount(std::uint16_t value);
  // 0 is ignored.
  void SetTableMaxReadLockCount(std::uint16_t value);
  // A negative value counts as 0.
  void SetDataBlockCacheSize(std::int32_t value);
  // A negative value counts as 0.
  void SetResultMemoryLimit(std::int64_t value);

  // ---- Blocks of the data files, shared by every open table -----------------
  TDataBlockCache& DataBlocks() { return BlockCache; }

  // ---- General lock (format settings switched to a table's locale) --------
  void Lock() { GeneralLock.lock(); }
  void Unlock() { GeneralLock.unlock(); }

  // ---- Errors (the error context and its lock) -----------------------------
  [[noreturn]] void RaiseError(TEngineErrorCode code, const TErrorArgs& args = {});
  std::int32_t SetPendingOSError();
  std::string GetErrorMessage(TEngineErrorCode code) const;
  void ClearErrorContext();
  TErrorContext GetErrorContext() const;
  void LockError();
  void UnlockError();

  // ---- Open-file registries ------------------------------------------------
  // Makes the shared object of each physical file the registries create,
  // open, rename or delete: a TPhysicalFile unless a test wraps it to stop or
  // fail a chosen write, flush or rename. Set only while the engine is
  // inactive.
  using TPhysicalFileFactory = std::function<std::unique_ptr<TBaseFile>(TDataEngine& engine, const std::string& name)>;
  void SetPhysicalFileFactory(TPhysicalFileFactory factory) {
    CheckInactive();
    FileFactory = std::move(factory);
  }
  const TPhysicalFileFactory& PhysicalFileFactory() const { return FileFactory; }
  // Results are a handle (0 or more) or a negated engine error code; nothing
  // here raises. InMemory selects the memory-file registry. A physical file
  // that a create or open makes with a SpillGroup holds its bytes
  // in memory with the rest of its SpillGroup while it is temporary (SpillFile.h).
  bool FindFile(const std::string& name, bool inMemory, std::size_t& index);
  bool FileExists(const std::string& name, bool inMemory);
  void ListFiles(bool inMemory, const std::string& pattern, std::vector<std::string>& list, bool withExtension);
  std::int32_t CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden, TBaseFile*& file,
                          const std::shared_ptr<TSpillGroup>& spillGroup = nullptr);
  std::int32_t OpenFile(const std::string& name, bool inMemory, bool hidden, bool temporary, bool exclusive,
                        bool& readOnly, bool& readOnlyAttribute, TBaseFile*& file,
                        const std::shared_ptr<TSpillGroup>& spillGroup = nullptr);
  std::int32_t CloseFile(TBaseFile* file, bool inMemory, std::int32_t handle);
  std::int32_t RenameFile(const std::string& oldName, bool inMemory, const std::string& newName);
  std::int32_t DeleteFile(const std::string& name, bool inMemory);
  // An unused file name in Directory; a physical one is created empty so
  // that no other process can take it meanwhile.
  std::int32_t MakeUniqueFileName(const std::string& directory, const std::string& extension, bool inMemory,
                                  std::string& name);

  void LockPhysicalFiles() { PhysicalFilesLock.lock(); }
  void UnlockPhysicalFiles() { PhysicalFilesLock.unlock(); }
  void LockMemoryFiles() { MemoryFilesLock.lock(); }
  void UnlockMemoryFiles() { MemoryFilesLock.unlock(); }

  // ---- Sessions --------------------------------------------------------------
  // A new session of this engine, listed until FreeSession.
  TDataSession& CreateSession();
  // Frees a listed session; any other pointer is left alone.
  void FreeSession(TDataSession* session);
  std::size_t SessionCount();
  void LockSessions() { SessionsLock.lock(); }
  void UnlockSessions() { SessionsLock.unlock(); }

 private:
  void CheckInactive() const;
  void FreeFiles(std::vector<std::unique_ptr<TBaseFile>>& files, TCriticalSection& lock);
  std::vector<std::unique_ptr<TBaseFile>>& FileList(bool inMemory) {
    return inMemory ? MemoryFiles : PhysicalFiles;
  }
  TCriticalSection& FileListLock(bool inMemory) { return inMemory ? MemoryFilesLock : PhysicalFilesLock; }

  // State.
  bool IsActive = false;
  bool OnWindows95 = false;
  TLockLayout Layout;
  std::mutex RandomLock;
  std::mt19937 RandomGenerator;

  // General lock.
  TCriticalSection GeneralLock;

  // Settings.
  TEngineSettings Config;

  // Open-file registries, each sorted by file name.
  TPhysicalFileFactory FileFactory;
  std::vector<std::unique_ptr<TBaseFile>> PhysicalFiles;
  TCriticalSection PhysicalFilesLock;
  std::vector<std::unique_ptr<TBaseFile>> MemoryFiles;
  TCriticalSection MemoryFilesLock;

  TDataBlockCache BlockCache;

  // Sessions.
  std::vector<TDataSession*> Sessions;
  TCriticalSection SessionsLock;
};

// The process's engine object.
TDataEngine& GetDataEngine();

}  // namespace tarn

/*
 * Coordinates table access between processes through byte-range locks on one lock file per folder,
 * whose name list gives each table its slot by position. Open creates or reads that file,
 * GetTableLocks finds or adds the slot of a table, and the per-table objects then lock the slot's
 * window for reading and writing and its transaction byte. A reader locks one random byte of a
 * window and a writer the whole of it, so readers rarely meet while a writer excludes them all.
 * Flags on the entries record what is held and must agree with the ranges locked in the file. A
 * counter at the head of the file tells when the list has to be read again. With LockingOff set,
 * lock and unlock calls succeed without touching the file.
 */
#include "engine/storage/DataDirectoryLocks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberHelpers.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/LockFileList.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// The folder's own read and write locks wait the same fixed time.
constexpr std::uint16_t kFolderLockWaitTime = 3;
// With 3 ms between attempts, 32768 retries keep a caller waiting about 98 seconds before the lock
// counts as refused.
constexpr std::uint32_t kFolderLockRetryCount = 32768;
// Attempts to open an existing lock file, 100 ms apart.
constexpr int kOpenAttempts = 11;
// The first attempt is made at once, so eleven attempts have ten pauses, one second in all; waits
// for the folder lock inside an attempt come on top.
constexpr int kOpenRetryDelay = 100;
// The list never needs more than this many bytes.
constexpr std::size_t kMaxLockFileSize = LockFilePrefixSize + 4096 * 256;

void Sleep(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

// ---------------------------------------------------------------------------
// TDataTableLocks

void TDataTableLocks::Raise(TEngineErrorCode Code) const {
  RaiseError(Code, {.Database = Owner.Directory.DisplayName, .Table = TableName});
}

// The result tells the caller whether this call took the lock and so has to be paired with
// ReadUnlock. Any lock already held on the table, the transaction byte included, stands in for a
// read lock and gives false. Failure is raised, not returned.
bool TDataTableLocks::ReadLock() {
  if ((Flags & (tl::Read | tl::Write | tl::Trans)) != 0) return false;
  const TEngineSettings& settings = Owner.Engine.Settings();
  const TLockRange window = TableWindow(Owner.Engine.LockLayout(), Slot);
  const bool locked = TDataDirectoryLocks::Retry(
      [&] {
        // A new byte is drawn for each attempt: a refusal may only mean that another reader chose
        // the same byte, and the next draw then gets past it. A writer holds the whole window, so
        // every draw fails until it is done.
        ReadByte = Owner.RandomWindowByte();
        return Owner.LockRange(WindowByte(window, ReadByte));
      },
      settings.TableReadLockWaitTime, settings.TableReadLockRetryCount);
  if (!locked) Raise(err::TableReadLock);
  Flags |= tl::Read;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if ((Flags & tl::Read) == 0) return;
  const TLockRange window = TableWindow(Owner.Engine.LockLayout(), Slot);
  // The byte must be the one ReadLock settled on, which is why it is kept in ReadByte. The flag is
  // cleared only after the unlock succeeded, so a failed unlock leaves the lock on record.
  if (!Owner.UnlockRange(WindowByte(window, ReadByte))) Raise(err::TableReadUnlock);
  Flags &= static_cast<std::uint8_t>(~tl::Read);
}

// Takes the transaction byte first when asked to, then the whole window. The result depends on the
// mode: without the transaction byte, true means the window was taken; with it, true means the
// transaction byte was newly taken, so a table that already had that byte gives false although its
// window is now locked. A table already write-locked gives false at once and its transaction byte
// is not looked at.
bool TDataTableLocks::WriteLock(bool WithTransactionByte) {
  if ((Flags & tl::Write) != 0) return false;
  const TEngineSettings& settings = Owner.Engine.Settings();
  const TLockLayout& layout = Owner.Engine.LockLayout();
  bool result = false;
  bool tookTransactionByte = false;
  if (WithTransactionByte && (Flags & tl::Trans) == 0) {
    const TLockRange byte = TransactionByte(layout, Slot);
    if (!TDataDirectoryLocks::Retry([&] { return Owner.LockRange(byte); }, settings.TableWriteLockWaitTime,
                                    settings.TableWriteLockRetryCount)) {
      Raise(err::TableWriteLock);
    }
    Flags |= tl::Trans;
    tookTransactionByte = true;
    result = true;
  }
  const TLockRange window = TableWindow(layout, Slot);
  if (TDataDirectoryLocks::Retry([&] { return Owner.LockRange(window); }, settings.TableWriteLockWaitTime,
                                 settings.TableWriteLockRetryCount)) {
    Flags |= tl::Write;
    return WithTransactionByte ? result : true;
  }
  // Only a byte taken by this very call is given back; one held since an earlier TransLock still
  // belongs to the running transaction.
  if (tookTransactionByte) {
    Owner.UnlockRange(TransactionByte(layout, Slot));
    Flags &= static_cast<std::uint8_t>(~tl::Trans);
  }
  Raise(err::TableWriteLock);
}

// Releases in the reverse order of WriteLock. Without WithTransactionByte a held transaction byte
// stays locked and flagged, so the table remains part of its transaction after the write is over.
// Locks that are not held are skipped without error.
void TDataTableLocks::WriteUnlock(bool WithTransactionByte) {
  const TLockLayout& layout = Owner.Engine.LockLayout();
  if ((Flags & tl::Write) != 0) {
    if (!Owner.UnlockRange(TableWindow(layout, Slot))) Raise(err::TableWriteUnlock);
    Flags &= static_cast<std::uint8_t>(~tl::Write);
  }
  if (WithTransactionByte && (Flags & tl::Trans) != 0) {
    if (!Owner.UnlockRange(TransactionByte(layout, Slot))) Raise(err::TableWriteUnlock);
    Flags &= static_cast<std::uint8_t>(~tl::Trans);
  }
}

// Gives false when the byte is already held, also when LockAllTransactions marked the entry, so
// that only the caller that got true has a lock of its own to undo.
bool TDataTableLocks::TransLock() {
  if ((Flags & tl::Trans) != 0) return false;
  const TEngineSettings& settings = Owner.Engine.Settings();
  const TLockRange byte = TransactionByte(Owner.Engine.LockLayout(), Slot);
  if (!TDataDirectoryLocks::Retry([&] { return Owner.LockRange(byte); }, settings.TableTransLockWaitTime,
                                  settings.TableTransLockRetryCount)) {
    Raise(err::TransLock);
  }
  Flags |= tl::Trans;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if ((Flags & tl::Trans) == 0) return;
  if (!Owner.UnlockRange(TransactionByte(Owner.Engine.LockLayout(), Slot))) Raise(err::TransUnlock);
  Flags &= static_cast<std::uint8_t>(~tl::Trans);
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& Engine_, TLockDirectoryInfo Directory_)
    : Engine(Engine_), Directory(std::move(Directory_)) {}

// The order matters: releasing reads the flags and slots of the entries and needs the open file,
// so the entries go next and the file last.
TDataDirectoryLocks::~TDataDirectoryLocks() {
  ReleaseHeldLocks();
  Tables.clear();
  CloseLockFile();
}

// Folder-wide ranges are released in one call, and the table loop then skips the windows and bytes
// they covered, whose flags were only set as copies. Refused unlocks are not raised here, unlike
// in the single unlock methods. Afterwards no flag is set, so a second call finds nothing to
// release.
void TDataDirectoryLocks::ReleaseHeldLocks() {
  // Every handle of this process shares one descriptor, so closing ours
  // would leave our ranges locked for the other handles: release them.
  if (File == nullptr || LockingOff) return;
  const TLockLayout& layout = Engine.LockLayout();
  if (AllTablesLocked) UnlockRange(AllTableWindows(layout));
  if (AllTransactionsLocked) UnlockRange(AllTransactionBytes(layout));
  for (const auto& table : Tables) {
    if ((table->Flags & tl::Read) != 0) UnlockRange(WindowByte(TableWindow(layout, table->Slot), table->ReadByte));
    if ((table->Flags & tl::Write) != 0 && !AllTablesLocked) UnlockRange(TableWindow(layout, table->Slot));
    if ((table->Flags & tl::Trans) != 0 && !AllTransactionsLocked) {
      UnlockRange(TransactionByte(layout, table->Slot));
    }
    table->Flags = 0;
  }
  AllTablesLocked = false;
  AllTransactionsLocked = false;
}

void TDataDirectoryLocks::Raise(TEngineErrorCode Code) const {
  RaiseError(Code, {.Database = Directory.DisplayName});
}

// Makes one attempt more than RetryCount and sleeps only between attempts: a count of 0 tries once
// without waiting, a count of 2 tries three times with two pauses. An exception from Attempt ends
// the loop and passes to the caller.
bool TDataDirectoryLocks::Retry(const std::function<bool()>& Attempt, std::uint16_t WaitTime,
                                std::uint32_t RetryCount) {
  for (std::uint32_t retries = 0;; ++retries) {
    if (Attempt()) return true;
    if (retries >= RetryCount) return false;
    Sleep(WaitTime);
  }
}

std::uint16_t TDataDirectoryLocks::RandomWindowByte() {
  const std::uint32_t r = Engine.Random(65535);
  // Zero is turned into 1, so window bytes are numbered from 1 here.
  return static_cast<std::uint16_t>(r == 0 ? 1 : r);
}

// The two special cases differ: with locking off every request is granted, while a missing file
// refuses it, which makes the callers use up their retries and raise.
bool TDataDirectoryLocks::LockRange(const TLockRange& Range) {
  if (LockingOff) return true;
  if (File == nullptr) return false;
  return File->LockRange(Range.Offset, Range.Length);
}

bool TDataDirectoryLocks::UnlockRange(const TLockRange& Range) {
  if (LockingOff) return true;
  if (File == nullptr) return false;
  return File->UnlockRange(Range.Offset, Range.Length);
}

// May be called with no file open. File and Handle are reset together, since Open's loop and the
// lock calls take a null File to mean that nothing is open.
void TDataDirectoryLocks::CloseLockFile() {
  if (File != nullptr) Engine.CloseFile(File, Directory.InMemory, Handle);
  File = nullptr;
  Handle = 0;
}

std::vector<std::string> TDataDirectoryLocks::FolderTableNames() const {
  std::vector<std::string> names;
  if (Directory.ListTables) names = Directory.ListTables();
  // Names beyond the number of slots in the layout could not be locked, so they are left out of
  // the list.
  if (names.size() > static_cast<std::size_t>(Engine.LockLayout().TableSlots)) {
    names.resize(static_cast<std::size_t>(Engine.LockLayout().TableSlots));
  }
  return names;
}

// Appends just the names past those already known. With 3 entries and a list of 5 names, the
// fourth and fifth become slots 4 and 5. This relies on the list only growing at its end: a name
// moved or removed further up would go unnoticed, and the slots here would no longer match the
// file.
void TDataDirectoryLocks::AddEntries(const std::vector<std::string>& Names) {
  for (std::size_t i = Tables.size(); i < Names.size(); ++i) AppendEntry(Names[i]);
}

TDataTableLocks& TDataDirectoryLocks::AppendEntry(const std::string& Name) {
  // Slots count from 1 and follow the position in the list, so the third entry has slot 3. Entries
  // are held by pointer, which keeps references handed out by GetTableLocks valid when the vector
  // grows.
  Tables.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<std::int32_t>(Tables.size() + 1), Name));
  TDataTableLocks& entry = *Tables.back();
  // A folder-wide lock already covers the range of the new slot, so the entry starts out marked as
  // locked; otherwise its own lock calls would go to the file for a range that is held.
  if (AllTablesLocked) entry.Flags |= tl::Write;
  if (AllTransactionsLocked) entry.Flags |= tl::Trans;
  return entry;
}

// Writes a first list from the folder's tables and enters them here only once it is fully written.
// False is not final for Open, which goes on to open the file if it exists by then, as when
// another process won the race.
bool TDataDirectoryLocks::CreateLockFile() {
  const std::vector<std::string> names = FolderTableNames();
  LastCounter = 0;
  const std::vector<std::uint8_t> bytes = EncodeLockFile(NextSequenceNumber(LastCounter), names);
  bool written = false;
  if (Directory.InMemory) {
    TBaseFile* file = nullptr;
    const std::int32_t handle = Engine.CreateFile(FileName, true, false, true, file);
    if (handle < 0) return false;
    written = file->Write(handle, bytes.data(), static_cast<std::int64_t>(bytes.size())) ==
              static_cast<std::int64_t>(bytes.size());
    Engine.CloseFile(file, true, handle);
  } else {
    // Created only when no other process made it first; the loser of that
    // race opens the winner's file below.
    const TOSHandle handle = CreateNewOSFile(FileName, false, true);
    if (handle < 0) return false;
    written = WriteOSFileAt(handle, 0, bytes.data(), static_cast<std::int64_t>(bytes.size())) ==
                  static_cast<std::int64_t>(bytes.size()) &&
              FlushOSFile(handle);
    CloseOSFile(handle);
  }
  if (!written) return false;
  // Remembering the counter just written lets the next ReadNameList see the list as unchanged and
  // skip decoding it.
  LastCounter = NextSequenceNumber(LastCounter);
  AddEntries(names);
  return true;
}

// Ends in one of three ways: the file is open, locking is off, or LockFileReadLock is raised. An
// attempt that finds the list undecodable rebuilds it and opens it again at once; one that is
// refused is repeated after a pause. A file that vanishes in between ends the loop.
void TDataDirectoryLocks::Open() {
  FileName = Directory.Path + Engine.Settings().LockFileName;
  LockingOff = false;
  if (!Engine.FileExists(FileName, Directory.InMemory)) {
    if (!CreateLockFile() && !Engine.FileExists(FileName, Directory.InMemory)) {
      LockingOff = true;
      return;
    }
  }
  // Set once an attempt failed while the file was there: another process
  // held it (rebuilding it, or holding its folder lock) or a read failed.
  bool refused = false;
  for (int attempt = 0; attempt < kOpenAttempts && File == nullptr; ++attempt) {
    if (attempt > 0) Sleep(kOpenRetryDelay);
    if (!Engine.FileExists(FileName, Directory.InMemory)) break;
    const TOpenResult opened = OpenShared();
    if (opened == TOpenResult::Failed) refused = true;
    if (opened != TOpenResult::Undecodable) continue;
    switch (RebuildLockFile()) {
      case TRebuildResult::Rebuilt:
        if (OpenShared() != TOpenResult::Opened) refused = true;
        break;
      case TRebuildResult::Held:
      case TRebuildResult::Failed:
        refused = true;
        break;
      case TRebuildResult::Unwritable:
        LockingOff = true;
        return;
    }
  }
  if (File != nullptr) return;
  // Running without locks while other processes lock by the file's slots
  // would let them write the same table unseen: a lock file that is there
  // but could not be had is an error. Only one that is gone (or cannot be
  // written, above) leaves the folder without locks.
  if (refused && Engine.FileExists(FileName, Directory.InMemory)) Raise(err::LockFileReadLock);
  LockingOff = true;
}

// Opens the file for sharing and, when no entries are known yet, loads the list under the folder
// read lock, so that no writer changes it halfway. Known entries are kept as they are and the read
// is skipped; GetTableLocks catches up with later additions.
TDataDirectoryLocks::TOpenResult TDataDirectoryLocks::OpenShared() {
  bool readOnly = false;
  bool readOnlyAttribute = false;
  TBaseFile* file = nullptr;
  const std::int32_t handle =
      Engine.OpenFile(FileName, Directory.InMemory, true, false, false, readOnly, readOnlyAttribute, file);
  if (handle < 0) return TOpenResult::Failed;
  File = file;
  Handle = handle;
  // A file with the read-only attribute stays open, but the lock calls then succeed without
  // locking anything.
  LockingOff = readOnlyAttribute;
  if (LockingOff || !Tables.empty()) return TOpenResult::Opened;
  bool decoded = false;
  try {
    FolderReadLock();
    try {
      decoded = ReadNameList();
    } catch (...) {
      FolderReadUnlock();
      throw;
    }
    FolderReadUnlock();
  } catch (const std::exception&) {
    // A failed attempt is forgotten and retried.
    CloseLockFile();
    return TOpenResult::Failed;
  }
  if (decoded) return TOpenResult::Opened;
  CloseLockFile();
  return TOpenResult::Undecodable;
}

// Rebuilds the list as a new lock file is built, from the folder's tables.
// The file is opened exclusively, which write-locks its share-mode byte and
// is refused while any other open of it exists, here or in another process:
// such an open may hold locks by the slots of the damaged list, which a new
// list could give to other tables.
TDataDirectoryLocks::TRebuildResult TDataDirectoryLocks::RebuildLockFile() {
  bool readOnly = false;
  bool readOnlyAttribute = false;
  TBaseFile* file = nullptr;
  const std::int32_t handle =
      Engine.OpenFile(FileName, Directory.InMemory, true, false, true, readOnly, readOnlyAttribute, file);
  // Failed opens return the negated error code; a denied one means another open exists, which Open
  // treats as worth waiting for.
  if (handle == -err::AccessDenied) return TRebuildResult::Held;
  if (handle < 0) return TRebuildResult::Failed;
  File = file;
  Handle = handle;
  TRebuildResult result = TRebuildResult::Rebuilt;
  if (readOnly || readOnlyAttribute) {
    result = TRebuildResult::Unwritable;
  } else {
    try {
      // Another process may have rebuilt it since it was read.
      if (!ReadNameList()) {
        LastCounter = 0;
        AddEntries(FolderTableNames());
        WriteLockFile();
      }
    } catch (const std::exception&) {
      // A lock file that cannot be read back or rewritten is no more use
      // than one that cannot be created.
      Tables.clear();
      result = TRebuildResult::Unwritable;
    }
  }
  // The exclusive open has to end before Open can open the file shared. The entries stay, so that
  // open does not read the list again unless it is empty.
  CloseLockFile();
  return result;
}

// For callers that need a usable list: what ReadNameList reports as undecodable becomes a read
// error here.
void TDataDirectoryLocks::ReadLockFile() {
  if (!ReadNameList()) RaiseError(err::ReadError, {.Table = FileName});
}

// Brings the entries up to date with the file. True means they are current, also when nothing had
// to be read; false means the content cannot be decoded; failed reads raise. Callers hold the
// folder lock or have the file open exclusively, so the counter and the names read after it belong
// together.
bool TDataDirectoryLocks::ReadNameList() {
  if (LockingOff || File == nullptr) return true;
  const TErrorArgs where{.Table = FileName};
  // Seek and read are two steps on one file object, and the section keeps other threads from
  // moving its position in between.
  std::lock_guard<TCriticalSection> guard(File->Section());
  std::uint8_t counterBytes[LockFileCounterSize] = {};
  if (File->Seek(Handle, kSeekStart, 0) != 0) RaiseError(err::ReadError, where);
  const std::int64_t got = File->Read(Handle, counterBytes, LockFileCounterSize);
  if (got < 0) RaiseError(err::ReadError, where);
  // A file shorter than its counter holds no list yet.
  const std::int32_t counter = got == LockFileCounterSize ? ReadI32LE(counterBytes) : 0;
  // Any difference counts, not just a higher number. A file too short for a counter reads as 0:
  // with LastCounter at 0 it passes as an unchanged, empty list, otherwise it goes on and fails
  // the prefix check below.
  if (counter == LastCounter) return true;
  const std::int64_t size = std::min<std::int64_t>(File->GetSize(), kMaxLockFileSize);
  // The buffer has at least the size of the counter, even if the file has shrunk since the first
  // read; the amount really read is checked afterwards.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, LockFileCounterSize)));
  if (File->Seek(Handle, kSeekStart, 0) != 0) RaiseError(err::ReadError, where);
  const std::int64_t read = File->Read(Handle, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (read < 0) RaiseError(err::ReadError, where);
  if (read < static_cast<std::int64_t>(LockFilePrefixSize)) return false;
  std::vector<std::string> names;
  if (!DecodeLockFileNames(bytes.data() + LockFileCounterSize, static_cast<std::size_t>(read) - LockFileCounterSize,
                           static_cast<std::size_t>(Engine.LockLayout().TableSlots), names)) {
    return false;
  }
  // Set only after decoding succeeded, so a damaged list is looked at again on the next call and
  // not taken for known.
  LastCounter = counter;
  AddEntries(names);
  return true;
}

// Writes the whole list with the next counter value, which is what makes other processes read it
// again. The caller must keep others out, by the folder write lock or an exclusive open, and must
// have read the current list first, or names added elsewhere would be overwritten.
void TDataDirectoryLocks::WriteLockFile() {
  if (LockingOff || File == nullptr) return;
  const TErrorArgs where{.Table = FileName};
  std::lock_guard<TCriticalSection> guard(File->Section());
  std::vector<std::string> names;
  names.reserve(Tables.size());
  for (const auto& table : Tables) names.push_back(table->TableName);
  const std::int32_t counter = NextSequenceNumber(LastCounter);
  const std::vector<std::uint8_t> bytes = EncodeLockFile(counter, names);
  if (File->Seek(Handle, kSeekStart, 0) != 0) RaiseError(err::WriteError, where);
  if (File->Write(Handle, bytes.data(), static_cast<std::int64_t>(bytes.size())) !=
      static_cast<std::int64_t>(bytes.size())) {
    RaiseError(err::WriteError, where);
  }
  // Other processes take their lock slots from this list: one that may not
  // be on disk does not count as written.
  if (!File->Flush()) RaiseError(err::WriteError, where);
  // Advanced only after the flush, so that after a failure LastCounter still stands for the last
  // list known to be complete.
  LastCounter = counter;
}

// Locks one random byte of the folder window, as table readers do in theirs, and keeps its number
// in ReadByte for FolderReadUnlock. There is a single such number, so read locks of the folder
// must not be nested.
void TDataDirectoryLocks::FolderReadLock() {
  const TLockRange window = FolderWindow(Engine.LockLayout());
  if (!Retry(
          [&] {
            ReadByte = RandomWindowByte();
            return LockRange(WindowByte(window, ReadByte));
          },
          kFolderLockWaitTime, kFolderLockRetryCount)) {
    Raise(err::LockFileReadLock);
  }
}

void TDataDirectoryLocks::FolderReadUnlock() {
  if (!UnlockRange(WindowByte(FolderWindow(Engine.LockLayout()), ReadByte))) Raise(err::LockFileReadUnlock);
}

// Locking the full window waits until every reader's byte is released, and keeps new readers out
// until FolderWriteUnlock.
void TDataDirectoryLocks::FolderWriteLock() {
  const TLockRange window = FolderWindow(Engine.LockLayout());
  if (!Retry([&] { return LockRange(window); }, kFolderLockWaitTime, kFolderLockRetryCount)) {
    Raise(err::LockFileWriteLock);
  }
}

void TDataDirectoryLocks::FolderWriteUnlock() {
  if (!UnlockRange(FolderWindow(Engine.LockLayout()))) Raise(err::LockFileWriteUnlock);
}

// Reading, searching, appending and writing all happen under one folder write lock; without it two
// processes could give the same slot to different tables. A name not found gets the next slot, so
// with 2 tables listed it becomes slot 3. Names are compared with CompareShortText, and the entry
// returned stays owned by this object.
TDataTableLocks& TDataDirectoryLocks::GetTableLocks(const std::string& Name) {
  FolderWriteLock();
  TDataTableLocks* found = nullptr;
  try {
    ReadLockFile();
    for (const auto& table : Tables) {
      if (CompareShortText(table->TableName, Name) == 0) {
        found = table.get();
        break;
      }
    }
    if (found == nullptr) {
      if (static_cast<std::int64_t>(Tables.size()) >= Engine.LockLayout().TableSlots) {
        Raise(err::DatabaseFull);
      }
      found = &AppendEntry(Name);
      try {
        WriteLockFile();
      } catch (...) {
        // An entry that may not have reached the file must go again: another process could give
        // its slot to a different table.
        Tables.pop_back();
        throw;
      }
    }
  } catch (...) {
    // The result is ignored here so that the first failure reaches the caller and not one from the
    // unlock.
    UnlockRange(FolderWindow(Engine.LockLayout()));
    throw;
  }
  FolderWriteUnlock();
  return *found;
}

// Locks the transaction bytes of all slots as one range, so tables added later are covered too.
// Marking the entries makes their own TransLock return false without touching the file.
void TDataDirectoryLocks::LockAllTransactions() {
  const TEngineSettings& settings = Engine.Settings();
  const TLockRange range = AllTransactionBytes(Engine.LockLayout());
  if (!Retry([&] { return LockRange(range); }, settings.TableTransLockWaitTime, settings.TableTransLockRetryCount)) {
    Raise(err::TransLock);
  }
  AllTransactionsLocked = true;
  for (const auto& table : Tables) table->Flags |= tl::Trans;
}

void TDataDirectoryLocks::UnlockAllTransactions() {
  if (!UnlockRange(AllTransactionBytes(Engine.LockLayout()))) Raise(err::TransUnlock);
  AllTransactionsLocked = false;
  // Clears the mark on every entry, including those AppendEntry added and marked while the range
  // was held.
  for (const auto& table : Tables) table->Flags &= static_cast<std::uint8_t>(~tl::Trans);
}

// Takes all table windows as one range, which fails as long as any reader or writer elsewhere
// holds a byte in them. It waits by the table write lock settings but raises TransLock on failure,
// as LockAllTransactions does.
void TDataDirectoryLocks::LockAllTables() {
  const TEngineSettings& settings = Engine.Settings();
  const TLockRange range = AllTableWindows(Engine.LockLayout());
  if (!Retry([&] { return LockRange(range); }, settings.TableWriteLockWaitTime, settings.TableWriteLockRetryCount)) {
    Raise(err::TransLock);
  }
  AllTablesLocked = true;
  for (const auto& table : Tables) table->Flags |= tl::Write;
}

// The marks go only after the range is released; if the unlock fails, the entries still count as
// write-locked.
void TDataDirectoryLocks::UnlockAllTables() {
  if (!UnlockRange(AllTableWindows(Engine.LockLayout()))) Raise(err::TransUnlock);
  AllTablesLocked = false;
  for (const auto& table : Tables) table->Flags &= static_cast<std::uint8_t>(~tl::Write);
}

}  // namespace tarn

#include "engine/storage/DataTable.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataDirectoryLocks.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexFile.h"
#include "engine/storage/SpillFile.h"
#include "engine/storage/TableFileFormat.h"
#include "engine/storage/TableJournal.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

constexpr std::int32_t kInitialLockBitmapSize = 8192;
// Swaps of the table that one open waits out, one after the other.
constexpr int kMaxSwapWaits = 4;

// Runs Action and swallows engine and library errors: used where a failure
// is already on its way and the clean-up must go on.
template <typename TAction>
void Quietly(TAction&& Action) {
  try {
    Action();
  } catch (const std::exception&) {
  }
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& Directory_, const std::string& TableName_)
    : Directory(Directory_), Name(TableName_.substr(0, 255)), Password(Directory_.Engine, &Directory_.Session) {
  LockedRecords.SetSize(kInitialLockBitmapSize);
  DeferredUnlocks.SetSize(kInitialLockBitmapSize);
  Semaphores.SetSize(MaxSemaphores);
  if (!Directory.TableFiles) {
    RaiseError(err::FileNotFound, {.Database = Directory.GetDisplayName(), .Table = Name});
  }
  Files = Directory.TableFiles(*this);
}

TDataTable::~TDataTable() {
  Quietly([this] { CloseForGood(); });
  // A file of the group that outlived the table counts its bytes alone.
  if (SpillGroup) SpillGroup->ForgetOtherHeld();
  StandardFiles = nullptr;
  Files.reset();
}

void TDataTable::CloseForGood() {
  std::exception_ptr failure;
  try {
    if (InTrans) RollbackTransaction();
  } catch (...) {
    failure = std::current_exception();
  }
  if (IsOpen) {
    UseCount = 0;
    try {
      Close(true, true);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (IsOpen) Quietly([this] { CloseFiles(); });
  }
  if (failure) std::rethrow_exception(failure);
}

TDataSession& TDataTable::Session() const { return Directory.Session; }
TDataEngine& TDataTable::Engine() const { return Directory.Engine; }
// A temporary table deleted when it closes (a canned result) is read by
// nobody else and lost in a crash anyway: its writes need not reach the disk.
bool TDataTable::ForceBufferFlush() const {
  return Directory.Session.ForceBufferFlush && !(Temporary && DiscardOnClose);
}
std::int64_t TDataTable::CacheBytesFloor(const TBufferedFile& File) const {
  if (OutlivesProcess()) return 0;
  const std::int64_t limit = Engine().Settings().ResultMemoryLimit;
  // Rows and BLOBs held in memory beneath need only a small cache above
  // them; an index, changed all over, keeps its share.
  if (&File != &Files->File(TTableFileKind::Index) && HeldInMemoryBeneath(File)) return limit / kCacheShareAboveMemory;
  return limit / static_cast<std::int64_t>(AllTableFileKinds.size());
}
std::string TDataTable::DatabaseName() const { return Directory.GetDisplayName(); }
// Only where the session's results go: a temporary table made in a
// database's own folder is claimed and written there as any table.
std::shared_ptr<TSpillGroup> TDataTable::ScratchSpillGroup() {
  const bool scratch = Temporary && DiscardOnClose && !Engine().Settings().CreateTempTablesInDatabase &&
                       Session().IsPrivateDirectory(Directory);
  if (!scratch) return nullptr;
  // The files' bytes and the caches above them share the one limit.
  if (!SpillGroup)
    SpillGroup = std::make_shared<TSpillGroup>(Engine().Settings().ResultMemoryLimit, [this] { return CachesHeldBytes(); });
  return SpillGroup;
}

std::int64_t TDataTable::CachesHeldBytes() {
  std::int64_t held = 0;
  for (TTableFileKind kind : AllTableFileKinds) {
    if (IsFileUsed(kind)) held += File(kind).HeldBytes();
  }
  return held;
}

bool TDataTable::HeldInMemoryBeneath(const TBufferedFile& Full) const {
  return SpillGroup && Full.File != nullptr && Full.File->HoldsBytesInMemory();
}

bool TDataTable::HoldsResultInCaches(TBufferedFile& Full) {
  if (OutlivesProcess()) return false;
  const std::int64_t limit = Engine().Settings().ResultMemoryLimit;
  // The index of a result is small beside its rows and is changed all over
  // (a key order other than the rows'): its pages stay cached up to the
  // limit, where the rows, written once in order, need few.
  if (Spilled) return &Full == &File(TTableFileKind::Index) && Full.HeldBytes() < limit;
  // Files that hold their bytes in memory keep a result more compactly than
  // a cache does (a row takes its record size there, where a cached unit
  // takes an object and an allocation of its own besides): past a part of
  // the limit, where a large result begins, the units go down to them, its
  // caches shrink to a small share, and only the limit sends the result to
  // disk. A smaller result is read and written in its caches alone.
  const bool inMemoryBeneath = HeldInMemoryBeneath(Full);
  if (CachesHeldBytes() < (inMemoryBeneath ? limit / kCacheShareBeforeMemory : limit)) return true;
  if (inMemoryBeneath) {
    Spilled = true;
    return false;
  }
  // The units go to disk, not into memory beside the cache: what the files
  // hold in memory goes first. A refusal of the disk is raised by the write
  // that follows, which tries again.
  if (SpillGroup && !SpillGroup->SpillAll()) return false;
  Spilled = true;
  return false;
}

void TDataTable::ShrinkSpilledResult() {
  if (!Spilled || Shrunk || InTrans) return;
  Shrunk = true;
  for (TTableFileKind kind : {TTableFileKind::Data, TTableFileKind::Blob}) {
    if (!IsFileUsed(kind)) continue;
    TBufferedFile& file = File(kind);
    // Above bytes held in memory a cache saves only a copy per read.
    const std::int64_t budget =
        Engine().Settings().ResultMemoryLimit / (HeldInMemoryBeneath(file) ? kCacheShareAboveMemory : 16);
    const std::int64_t units = std::max<std::int64_t>(budget / file.HeldBytesPerUnit(), file.GetGrowthStep());
    const auto limit = static_cast<std::int32_t>(std::min<std::int64_t>(units, std::numeric_limits<std::int32_t>::max()));
    file.TrimBuffersTo(limit);
    // A read pass fills half the cache at most, as with a table's own.
    file.ReadAheadSize = std::max(1, std::min(file.ReadAheadSize, limit / 2));
  }
}

void TDataTable::Raise(TEngineErrorCode Code) const {
  RaiseError(Code, {.Database = Directory.GetDisplayName(), .Table = GetDisplayName()});
}

// ---- Files -------------------------------------------------------------------------

std::string TDataTable::FileNameOf(TTableFileKind Kind, bool ForCreate) const {
  const TEngineSettings& settings = Engine().Settings();
  // A temporary table has its own extensions from its creation on; only the
  // files' delete-at-last-close mark waits for the first open.
  const bool temporary = Temporary;
  std::string extension;
  switch (Kind) {
    case TTableFileKind::Data:
      extension = temporary ? settings.TableDataTempExtension : settings.TableDataExtension;
      break;
    case TTableFileKind::Index:
      extension = temporary ? settings.TableIndexTempExtension : settings.TableIndexExtension;
      break;
    case TTableFileKind::Blob:
      extension = temporary ? settings.TableBlobTempExtension : settings.TableBlobExtension;
      break;
  }
  const std::string name = ReplaceOrAppendFileExt(Name, settings.TableDataExtension, extension);
  return Directory.ResolveFileName(Directory.Path + name, ForCreate);
}

void TDataTable::SetFileNames(bool ForCreate) {
  for (TTableFileKind kind : AllTableFileKinds) {
    TBufferedFile& file = File(kind);
    file.FileName = FileNameOf(kind, ForCreate);
    file.Exclusive = Exclusive;
    file.ReadOnly = ReadOnly;
    file.InMemory = Directory.IsInMemory();
    file.Temporary = Temporary && !ForCreate;
    file.SpillGroup = ForCreate ? nullptr : ScratchSpillGroup();
  }
}

bool TDataTable::IsFileOpen(TTableFileKind Kind) { return File(Kind).IsOpen; }

bool TDataTable::IsFileUsed(TTableFileKind Kind) {
  if (!IsFileOpen(Kind)) return false;
  return Kind != TTableFileKind::Blob || HasBlobFields();
}

void TDataTable::Open(bool Reopen, bool Verify, bool KeepIndexFile) {
  if (!Reopen) IncUseCount();
  if (IsOpen) return;
  const bool readOnlyFolder = ReadOnly;
  try {
    IndexRecreated = false;
    IsOpen = true;
    RepairOpen = !Verify;
    this->KeepIndexFile = KeepIndexFile;
    SetFileNames(false);
    MendAtOpen();
    OpenDataFile();
    OpenIndexFile();
    // A repair reads the BLOB file the header counts fields for or the
    // descriptors hold one for, except that a count no descriptor bears out
    // stands for no file when there is none: a damaged count never leaves
    // values unread, nor asks for a file the table never had.
    bool blobFile = HasBlobFields();
    if (RepairOpen) {
      const bool described = DescriptorsHoldBlobFields();
      blobFile = described || (blobFile && File(TTableFileKind::Blob).Exists());
    }
    if (blobFile) {
      Files->BeforeOpen(TTableFileKind::Blob);
      File(TTableFileKind::Blob).Open();
    }
    ReadOnlyAttribute = false;
    for (TTableFileKind kind : AllTableFileKinds) {
      if (!IsFileOpen(kind)) continue;
      ReadOnly = ReadOnly || File(kind).ReadOnly;
      ReadOnlyAttribute = ReadOnlyAttribute || File(kind).ReadOnlyAttribute;
    }
    if (ReadOnlyAttribute) ReadOnly = true;
    TableLocks = nullptr;
    if (!Exclusive && !ReadOnlyAttribute) {
      TableLocks = &Directory.Locks().GetTableLocks(
          ExtractBareFileName(Name, Engine().Settings().TableDataExtension).substr(0, 60));
    }
    // Nothing of the in-memory database, nor of a temporary table, outlives
    // the process that writes it. The journal knows the engine's own file
    // formats only.
    if (!Directory.IsInMemory() && !Temporary && StandardOrNull() != nullptr) {
      Journal = std::make_unique<TTableJournal>(Engine(), Directory.Path, JournalName(), false,
                                                TErrorArgs{.Database = Directory.GetDisplayName(), .Table = GetDisplayName()});
      JournalWrites = !ReadOnly && !DiscardOnClose && !RepairOpen;
    }
    const bool locked = TableLocks != nullptr && TableLocks->ReadLock();
    try {
      ReadHeaders();
      if (Verify) VerifyHeaders();
    } catch (...) {
      if (locked) Quietly([this] { TableLocks->ReadUnlock(); });
      throw;
    }
    if (locked) TableLocks->ReadUnlock();
  } catch (...) {
    if (!Reopen) DecUseCount();
    Quietly([this] { CloseFiles(); });
    ReadOnly = readOnlyFolder;
    throw;
  }
}

void TDataTable::OpenDataFile() {
  TBufferedFile& data = File(TTableFileKind::Data);
  // A temporary table is never swapped, nor is a file of the in-memory
  // database, which outlives no process.
  const bool swappable = !Temporary && !Directory.IsInMemory() && !IgnoreSwapMarker;
  for (int attempt = 0;; ++attempt) {
    Files->BeforeOpen(TTableFileKind::Data);
    std::exception_ptr missing;
    try {
      data.Open();
    } catch (const ETarnEngineError& error) {
      if (!swappable || error.ErrorCode != err::FileNotFound) throw;
      missing = std::current_exception();
    }
    if (!swappable) return;
    // Only once the data file is open is the marker looked for: a swap that
    // began before has its marker by then, and one that begins after has to
    // wait for the file. Without the data file the table may be half way
    // through a swap.
    const std::string marker = missing ? Directory.ResolveFileName(SwapMarkerName(Directory, data.FileName), false)
                                       : SwapMarkerName(Directory, data.FileName);
    const bool swapped = FileExistsOnDisk(marker);
    // A swap that ended between the failed open and the look for its
    // marker has put the data file back and removed the marker: open again.
    if (missing && !swapped && attempt < kMaxSwapWaits && FileExistsOnDisk(data.FileName)) {
      SetFileNames(false);
      continue;
    }
    if (!swapped || attempt == kMaxSwapWaits) {
      if (missing) std::rethrow_exception(missing);
      if (swapped) Raise(err::TableInUse);
      return;
    }
    if (!missing) data.Close();
    FinishInterruptedSwap(Directory, GetDisplayName(), marker);
    SetFileNames(false);
  }
}

void TDataTable::OpenIndexFile() {
  TBufferedFile& index = File(TTableFileKind::Index);
  Files->BeforeOpen(TTableFileKind::Index);
  try {
    index.Open();
  } catch (const ETarnEngineError& error) {
    // Only a missing index file is rebuilt, or, with the table to ourselves,
    // one that is verifiably no index file of this engine. A read error may
    // pass; rebuilding then would throw away every index.
    const bool missing = error.ErrorCode == err::FileNotFound && !index.Exists();
    const bool foreign = Exclusive && error.ErrorCode == err::InvalidFile;
    if (!missing && !foreign) throw;
    if (KeepIndexFile) {
      RaiseError(error.ErrorCode, {.Database = Directory.GetDisplayName(), .Table = GetDisplayName(),
                                   .Message = UnusableIndexFileDetail});
    }
    RecreateIndexFile();
  }
}

void TDataTable::RecreateIndexFile() {
  TBufferedFile& index = File(TTableFileKind::Index);
  // A repair keeps the definitions the old file still holds: its indexes
  // are rebuilt from them rather than lost.
  std::optional<TIndexFile::TIndexDefsCopy> kept;
  if (RepairOpen) kept = Standard().Index.RecoverIndexDefs();
  index.Close();
  // The pages are all made anew: a page size out of bounds gives way to the
  // default one.
  if (RepairOpen && !IsValidIndexPageSize(Standard().Index.GetPageSize())) {
    Standard().Index.ReplacePageSize(DefaultIndexPageSize);
  }
  // A missing file was looked for under the name as given; made anew it
  // takes the name a create gives, as its sibling files have, so that the
  // next open finds this one and no other spelling.
  index.FileName = FileNameOf(TTableFileKind::Index, true);
  index.CreateNew();
  Files->WriteEmptyIndexFile();
  if (kept) Standard().Index.AdoptIndexDefs(*kept);
  // Made anew, the file and its name reach the disk (with the forced
  // flush) before anything relies on them.
  if (Directory.Session.ForceBufferFlush) index.Flush();
  index.Close();
  index.Open();
  SyncFolderOf(Directory.Path);
  // Definitions kept are the table's own, primary key and text index
  // included: the repair rebuilds every index from them, and the built-in
  // ones the first cursor gives a file made bare would replace them.
  IndexRecreated = !kept;
}

void TDataTable::CloseFiles() {
  // The table's files take in every entry its journal holds: a journal
  // whose table this process wrote goes when nobody else holds it open.
  if (Journal) Quietly([this] { FinishJournalAtClose(); });
  // Every byte lock goes with the files, also those kept for a transaction.
  InTrans = false;
  Quietly([this] { UnlockAll(false); });
  Quietly([this] { UnlockAll(true); });
  Quietly([this] { UnlockAllSemaphores(); });
  if (TableLocks != nullptr) {
    TDataTableLocks* locks = TableLocks;
    Quietly([locks] { locks->ReadUnlock(); });
    Quietly([locks, this] { locks->WriteUnlock(!InTrans); });
  }
  Quietly([this] { File(TTableFileKind::Index).Close(); });
  Quietly([this] { File(TTableFileKind::Blob).Close(); });
  Quietly([this] { File(TTableFileKind::Data).Close(); });
  // An index rebuild or change that was not put in place: its copies go
  // once closed, the old files stay the table's.
  Quietly([this] { IndexRebuild.reset(); });
  Journal.reset();
  JournalWrites = false;
  MendPending = false;
  TableLocks = nullptr;
  IndexRecreated = false;
  FilesWritten = false;
  RepairOpen = false;
  IsOpen = false;
}

void TDataTable::Close(bool Dispose, bool Reopen) {
  if (!IsOpen) return;
  if (!Reopen) DecUseCount();
  if (InTrans || (Directory.KeepTablesOpen && !Exclusive && !Reopen) || UseCount > 0) return;
  std::exception_ptr failure;
  if (Exclusive && !ReadOnly) {
    try {
      // Only files that go at this close need nothing written: those of a
      // temporary table just created stay, and are written as any other.
      if (Dispose && Temporary && File(TTableFileKind::Data).Temporary) {
        DiscardBuffers(false, false, false);
      } else {
        FlushBuffers(true, false, false, false, false);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The checkpoint of the journal writes and syncs: its failure is the
  // close's (CloseFiles only tries it again quietly).
  if (!failure && Journal) {
    try {
      FinishJournalAtClose();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  CloseFiles();
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::CreateFiles(const TTableFileWriter& Writer) {
  IncUseCount();
  IsOpen = true;
  SetFileNames(true);
  std::array<bool, 3> created{};
  try {
    for (TTableFileKind kind : AllTableFileKinds) {
      if (kind == TTableFileKind::Blob && !HasBlobFields()) continue;
      Files->BeforeOpen(kind);
      File(kind).CreateNew();
      created[static_cast<std::size_t>(kind)] = true;
      Writer(*this, kind);
    }
  } catch (...) {
    // Only what this call made goes: a file of the same name it could not
    // create belongs to someone else.
    for (TTableFileKind kind : AllTableFileKinds) {
      TBufferedFile& file = File(kind);
      Quietly([&file] { file.Close(); });
      if (created[static_cast<std::size_t>(kind)]) Quietly([&file] { file.Delete(); });
    }
    DecUseCount();
    IsOpen = false;
    throw;
  }
}

bool TDataTable::IsReusableTemporary() {
  return IsOpen && Temporary && DiscardOnClose && Exclusive && !ReadOnly && !InTrans && !RepairOpen &&
         !Directory.IsInMemory() && File(TTableFileKind::Data).Temporary && GetPassword().empty();
}

void TDataTable::EmptyForReuse() {
  if (TStandardTableFiles* files = StandardOrNull()) files->Data.DeferredDigests().Clear();
  for (TTableFileKind kind : AllTableFileKinds) {
    if (!IsFileOpen(kind)) continue;
    TBufferedFile& file = File(kind);
    file.DropBuffers();
    TFileSectionGuard guard(file);
    file.Seek(kSeekStart, 0);
    file.Truncate();
  }
}

void TDataTable::RenewFiles(const TTableFileWriter& Writer) {
  Spilled = false;
  Shrunk = false;
  IndexRecreated = false;
  RepairOpen = false;
  KeepIndexFile = false;
  CounterMoved = false;
  VisibleCursorCount = 0;
  for (TTableFileKind kind : AllTableFileKinds) {
    TBufferedFile& file = File(kind);
    if (kind == TTableFileKind::Blob && !HasBlobFields()) {
      // A temporary file is deleted as it closes.
      if (file.IsOpen) file.Close();
      continue;
    }
    Files->BeforeOpen(kind);
    if (file.IsOpen) {
      file.RenewOpenFile();
    } else {
      file.FileName = FileNameOf(kind, true);
      file.Exclusive = true;
      file.ReadOnly = false;
      file.InMemory = false;
      file.Temporary = true;
      file.SpillGroup = ScratchSpillGroup();
      file.CreateNew();
    }
    Writer(*this, kind);
  }
  for (TTableFileKind kind : AllTableFileKinds) {
    if (IsFileUsed(kind)) File(kind).AfterOpen();
  }
}

void TDataTable::DeleteFiles() {
  SetFileNames(false);
  File(TTableFileKind::Data).Delete();
  for (TTableFileKind kind : {TTableFileKind::Index, TTableFileKind::Blob}) {
    TBufferedFile& file = File(kind);
    if (file.Exists()) file.Delete();
  }
  // A journal left behind would be of no use to a table made later under
  // the name: its entry names the files it was written for.
  const std::string journal = JournalName();
  if (Engine().FileExists(journal, File(TTableFileKind::Data).InMemory)) {
    Engine().DeleteFile(journal, File(TTableFileKind::Data).InMemory);
  }
}

namespace {

const std::string& PickExtension(TTableFileExtensions set, const std::string& table, const std::string& backup,
                                 const std::string& upgrade) {
  switch (set) {
    case TTableFileExtensions::Backup:
      return backup;
    case TTableFileExtensions::Upgrade:
      return upgrade;
    case TTableFileExtensions::Table:
      break;
  }
  return table;
}

}  // namespace

const std::string& TableFileExtension(const TEngineSettings& settings, TTableFileKind kind, TTableFileExtensions set) {
  switch (kind) {
    case TTableFileKind::Data:
      return PickExtension(set, settings.TableDataExtension, settings.TableDataBackupExtension,
                           settings.TableDataUpgradeExtension);
    case TTableFileKind::Index:
      return PickExtension(set, settings.TableIndexExtension, settings.TableIndexBackupExtension,
                           settings.TableIndexUpgradeExtension);
    case TTableFileKind::Blob:
      break;
  }
  return PickExtension(set, settings.TableBlobExtension, settings.TableBlobBackupExtension,
                       settings.TableBlobUpgradeExtension);
}

void TDataTable::RenameFiles(const std::string& TargetDirectory, const std::string& NewName, TTableFileExtensions Set) {
  const TEngineSettings& settings = Engine().Settings();
  SetFileNames(false);
  const std::string bare = ExtractBareFileName(NewName, settings.TableDataExtension);
  const std::string folder = EnsureTrailingBackslash(NormalizePathDelimiters(TargetDirectory));
  std::array<std::string, 3> targets;
  for (TTableFileKind kind : AllTableFileKinds) {
    const std::string target =
        Directory.ResolveFileName(folder + bare + TableFileExtension(settings, kind, Set), true);
    // A kept set replaces older files of its names: one of those that is a
    // file of the table itself (a backup extension set to a table
    // extension) would be removed before it moves, and the table lost.
    for (TTableFileKind own : AllTableFileKinds) {
      if (Set != TTableFileExtensions::Table &&
          CompareShortText(NormalizePathDelimiters(target), NormalizePathDelimiters(File(own).FileName)) == 0) {
        RaiseError(err::AccessDenied, {.Database = Directory.GetDisplayName(), .Table = target});
      }
    }
    targets[static_cast<std::size_t>(kind)] = target;
  }
  std::vector<std::pair<TBufferedFile*, std::string>> renamed;  // file, old name
  try {
    for (TTableFileKind kind : AllTableFileKinds) {
      TBufferedFile& file = File(kind);
      const std::string& target = targets[static_cast<std::size_t>(kind)];
      if (Set != TTableFileExtensions::Table && Engine().FileExists(target, file.InMemory)) {
        const std::int32_t result = Engine().DeleteFile(target, file.InMemory);
        if (result < 0) RaiseError(static_cast<TEngineErrorCode>(-result), {.Table = target});
      }
      if (kind != TTableFileKind::Data && !file.Exists()) continue;
      const std::string old = file.FileName;
      file.Rename(target);
      renamed.emplace_back(&file, old);
    }
  } catch (...) {
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) {
      TBufferedFile* file = it->first;
      const std::string old = it->second;
      Quietly([file, &old] { file->Rename(old); });
    }
    throw;
  }
  // The journal goes with the table it was written for; beside files kept
  // aside it is of no use.
  const bool inMemory = File(TTableFileKind::Data).InMemory;
  const std::string journal = ReplaceOrAppendFileExt(renamed.front().second, settings.TableDataExtension,
                                                     TableJournalExtension);
  if (!Engine().FileExists(journal, inMemory)) return;
  if (Set == TTableFileExtensions::Table) {
    Engine().RenameFile(journal, inMemory,
                        ReplaceOrAppendFileExt(targets[0], settings.TableDataExtension, TableJournalExtension));
  } else {
    Engine().DeleteFile(journal, inMemory);
  }
}

void TDataTable::EmptyTable() {
  for (TTableFileKind kind : AllTableFileKinds) {
    if (!IsFileUsed(kind)) continue;
    TBufferedFile& file = File(kind);
    file.DropBuffers();
    file.ResetToHeader();
    file.TrimBuffers();
  }
}

void TDataTable::EmptyIndexFile() {
  TBufferedFile& index = File(TTableFileKind::Index);
  index.DropBuffers();
  index.ResetToHeader();
}

void TDataTable::ReadHeaders() {
  for (TTableFileKind kind : AllTableFileKinds) {
    if (IsFileUsed(kind)) File(kind).ReadHeader();
  }
}

void TDataTable::VerifyHeaders() {
  for (TTableFileKind kind : AllTableFileKinds) {
    if (!IsFileUsed(kind)) continue;
    if (kind == TTableFileKind::Index && IndexRecreated) continue;
    Files->VerifyHeader(kind);
  }
}

bool TDataTable::DescriptorsHoldBlobFields() {
  for (std::int32_t i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDescriptor* field = GetFieldDef(i);
    if (field != nullptr && field->DataType == dt::Blob) return true;
  }
  return false;
}

TFileHeaderResults TDataTable::RepairFileHeaders(TRepairLog& Log, bool VerifyOnly) {
  // The open went by the descriptors: a header that counts BLOB fields
  // other than they hold has the BLOB file open exactly when they hold one.
  const bool blobDescriptors = DescriptorsHoldBlobFields();
  std::vector<TTableFileKind> kinds = {TTableFileKind::Data, TTableFileKind::Index};
  if (IsFileOpen(TTableFileKind::Blob) && (HasBlobFields() || blobDescriptors)) kinds.push_back(TTableFileKind::Blob);
  // A compression level lost from a descriptor is told by the values.
  Standard().Data.SetStoredCompressionProbe(
      [this](const TFieldDescriptor& field) { return StoredValuesCompressed(field); });
  struct TProbeReset {
    TDataFile& Data;
    ~TProbeReset() { Data.SetStoredCompressionProbe({}); }
  } probeReset{Standard().Data};
  THeaderRepairMode mode = VerifyOnly ? THeaderRepairMode::VerifyOnly : THeaderRepairMode::Repair;
  if (!VerifyOnly) {
    // A fault that cannot be fixed in any of the files leaves all three as
    // they were: a first, silent pass finds out before anything is fixed.
    TSilentRepairLog silent;
    for (TTableFileKind kind : kinds) {
      if (!Files->RepairHeader(kind, silent, THeaderRepairMode::Held).Fixable) mode = THeaderRepairMode::Held;
    }
  }
  TFileHeaderResults results;
  for (TTableFileKind kind : kinds) {
    const THeaderRepairResult result = Files->RepairHeader(kind, Log, mode);
    results.Usable = results.Usable && result.Usable;
    switch (kind) {
      case TTableFileKind::Data:
        results.Data = result.Sound;
        break;
      case TTableFileKind::Index:
        results.Index = result.Sound;
        break;
      case TTableFileKind::Blob:
        results.Blob = result.Sound;
        break;
    }
  }
  if (mode == THeaderRepairMode::Repair && IsFileOpen(TTableFileKind::Blob) &&
      Standard().Blob.GetBlockSize() != Standard().Data.GetBlobBlockSize()) {
    Standard().Data.SetBlobBlockSize(Standard().Blob.GetBlockSize());
  }
  if (mode == THeaderRepairMode::Repair && Standard().Index.GetPageSize() != Standard().Data.GetIndexPageSize()) {
    Standard().Data.SetIndexPageSize(Standard().Index.GetPageSize());
  }
  return results;
}

bool TDataTable::RereadHeaders(bool ForWriting) {
  TBufferedFile& data = File(TTableFileKind::Data);
  bool changed = data.RereadHeader();
  // A writer that died part way through its writes moved the counter
  // first; one that died before its first write left the files as they
  // were, and only a change about to be begun on them must see its entry
  // made first (a transaction's cache would otherwise be written over it).
  if ((changed || ForWriting || MendPending) && MendFromJournal()) {
    data.RereadHeader();
    changed = true;
  }
  if (!changed) return false;
  data.DropBuffers();
  for (TTableFileKind kind : {TTableFileKind::Index, TTableFileKind::Blob}) {
    if (!IsFileUsed(kind)) continue;
    File(kind).RereadHeader();
    File(kind).DropBuffers();
  }
  return true;
}

// ---- The journal -----------------------------------------------------------------------

namespace {

// Reads the data header's first bytes, where its stamps are; false when
// the file is too short.
bool ReadStampBytes(TEngineFile& data, std::uint8_t* bytes) {
  TFileSectionGuard guard(data);
  data.Seek(kSeekStart, 0);
  return data.TEngineFile::Read(bytes, JournalStampBytes, true) == static_cast<std::int64_t>(JournalStampBytes);
}

// Makes Entries in the files Target gives, in order, when they are
// entries of these files (their stamps); true when the files are theirs.
// Changed: whether any byte of the files was not as an entry leaves it.
bool MakeEntries(const std::vector<std::unique_ptr<TJournalEntry>>& entries, const TJournalTarget& target,
                 bool& changed, std::vector<TTableFileKind>& written) {
  changed = false;
  TEngineFile* data = target(TTableFileKind::Data);
  std::uint8_t header[JournalStampBytes];
  if (data == nullptr || !ReadStampBytes(*data, header) || !StampsMatch(entries, header)) return false;
  std::set<TTableFileKind> kinds;
  for (const auto& entry : entries) {
    const TJournalApplied applied = ApplyJournalEntry(*entry, target);
    changed = changed || applied.Changed;
    kinds.insert(applied.Written.begin(), applied.Written.end());
  }
  written.assign(kinds.begin(), kinds.end());
  return true;
}

}  // namespace

// Holds the table's write window while the journal's entries are made:
// whatever lock the table held is given back meanwhile (a writer's window
// waits for every reader) and taken again at Restore.
class TDataTable::TMendWindow {
 public:
  explicit TMendWindow(TDataTableLocks* locks) : Locks(locks) {
    const std::uint8_t held = Locks != nullptr ? Locks->GetFlags() : 0;
    Window = Locks != nullptr && (held & tl::Write) == 0;
    Read = Window && (held & tl::Read) != 0;
    if (Read) Locks->ReadUnlock();
    if (!Window) return;
    try {
      Locks->WriteLock(false);
    } catch (...) {
      if (Read) Locks->ReadLock();
      throw;
    }
  }
  ~TMendWindow() {
    if (Restored) return;
    Quietly([this] { Restore(); });
  }
  TMendWindow(const TMendWindow&) = delete;
  TMendWindow& operator=(const TMendWindow&) = delete;

  void Restore() {
    Restored = true;
    if (Window) Locks->WriteUnlock(false);
    if (Read) Locks->ReadLock();
  }

 private:
  TDataTableLocks* Locks;
  bool Window = false;
  bool Read = false;
  bool Restored = false;
};

std::string TDataTable::JournalName() const {
  return ReplaceOrAppendFileExt(FileNameOf(TTableFileKind::Data, false), Engine().Settings().TableDataExtension,
                                TableJournalExtension);
}

TTableFileKind TDataTable::KindOf(const TBufferedFile& File) const {
  for (TTableFileKind kind : AllTableFileKinds) {
    if (&Files->File(kind) == &File) return kind;
  }
  return TTableFileKind::Data;
}

bool TDataTable::GathersWritesOf(const TBufferedFile& File) const {
  return Gathering != nullptr && DefersCutsOf(File);
}

bool TDataTable::DefersCutsOf(const TBufferedFile& File) const {
  // A file an index change or rebuild writes beside the table's is no file
  // of the table until it is put in place.
  return JournalWrites && !(IndexRebuild && !IndexRebuild->CopyPathOf(KindOf(File)).empty());
}

std::uint8_t* TDataTable::GatherWriteRoom(TBufferedFile& File, std::int64_t Count) {
  const std::int64_t offset = File.Seek(kSeekCurrent, 0);
  std::uint8_t* room = Gathering->AddWriteRoom(KindOf(File), offset, Count);
  File.Seek(kSeekCurrent, Count);
  return room;
}

void TDataTable::GatherTruncate(TBufferedFile& File) {
  Gathering->AddTruncate(KindOf(File), File.Seek(kSeekCurrent, 0));
}

void TDataTable::BeforeStraightWrite(TBufferedFile& File) {
  // The entries since the checkpoint must never be made again over what a
  // write that is not one of them puts in the file (an index file put
  // back from its backup copy). Any process may have appended them, so the
  // journal's head is asked every time.
  if (Gathering != nullptr || !DefersCutsOf(File) || !Journal) return;
  if (Journal->HasEntriesSinceCheckpoint()) CheckpointJournal(ForceBufferFlush());
}

void TDataTable::CheckpointJournal(bool Sync) {
  if (Sync) {
    for (TTableFileKind kind : AllTableFileKinds) {
      if (IsFileUsed(kind) && DefersCutsOf(File(kind))) File(kind).Flush();
    }
  }
  Journal->Checkpoint(Sync);
}

void TDataTable::MendAtOpen() {
  if (Directory.IsInMemory() || Temporary || StandardOrNull() == nullptr) return;
  TTableJournal journal(Engine(), Directory.Path, JournalName(), false,
                        {.Database = Directory.GetDisplayName(), .Table = GetDisplayName()});
  if (!journal.Exists() || journal.ReadEntriesSinceCheckpoint().empty()) return;
  journal.Close();
  // Entries since the checkpoint: a power cut may have lost any of their
  // writes. The files as the entries write them, each opened on its own,
  // held exclusively for an exclusive open; a file that cannot be opened
  // for writing (read-only media) leaves the table to be read as it is.
  std::array<std::unique_ptr<TEngineFile>, 3> files;
  for (TTableFileKind kind : AllTableFileKinds) {
    auto file = std::make_unique<TEngineFile>(Engine());
    file->FileName = FileNameOf(kind, false);
    file->Exclusive = Exclusive;
    if (kind == TTableFileKind::Blob && !file->Exists()) continue;
    try {
      file->Open();
    } catch (const ETarnEngineError&) {
      return;
    }
    if (file->ReadOnly || file->ReadOnlyAttribute) return;
    files[static_cast<std::size_t>(kind)] = std::move(file);
  }
  TMendWindow window(Exclusive ? nullptr
                               : &Directory.Locks().GetTableLocks(
                                     ExtractBareFileName(Name, Engine().Settings().TableDataExtension).substr(0, 60)));
  const TJournalTarget target = [&files](TTableFileKind kind) { return files[static_cast<std::size_t>(kind)].get(); };
  const std::vector<std::unique_ptr<TJournalEntry>> entries = journal.ReadEntriesSinceCheckpoint();
  if (entries.empty()) return;
  bool changed = false;
  std::vector<TTableFileKind> written;
  // Entries of files replaced since are dropped unmade.
  if (MakeEntries(entries, target, changed, written)) {
    for (const std::unique_ptr<TEngineFile>& file : files) {
      if (file) file->Flush();
    }
  }
  journal.Checkpoint(true);
  Mended = changed;
  window.Restore();
}

bool TDataTable::MendFromJournal() {
  if (!Journal || !Journal->ReadUnfinishedEntry()) {
    MendPending = false;
    return false;
  }
  // The entry is looked at again once the window is held: whoever held it
  // meanwhile may have made it.
  TMendWindow window(TableLocks);
  std::vector<std::unique_ptr<TJournalEntry>> entries;
  if (std::unique_ptr<TJournalEntry> unfinished = Journal->ReadUnfinishedEntry()) entries.push_back(std::move(unfinished));
  bool changed = false;
  std::vector<TTableFileKind> written;
  if (!entries.empty()) {
    MakeEntries(entries, [this](TTableFileKind kind) -> TEngineFile* { return IsFileUsed(kind) ? &File(kind) : nullptr; },
                changed, written);
    // Made, or of files replaced since: either way it is done with.
    Journal->NoteMade(*entries.front());
  }
  MendPending = false;
  Mended = Mended || changed;
  window.Restore();
  return changed;
}

void TDataTable::FinishJournalAtClose() {
  if (!Journal) return;
  if (!JournalWrites || !Journal->Exists()) {
    Journal->Close();
    return;
  }
  TMendWindow window(TableLocks);
  if (std::unique_ptr<TJournalEntry> unfinished = Journal->ReadUnfinishedEntry()) {
    std::vector<std::unique_ptr<TJournalEntry>> entries;
    entries.push_back(std::move(unfinished));
    bool changed = false;
    std::vector<TTableFileKind> written;
    MakeEntries(entries, [this](TTableFileKind kind) -> TEngineFile* { return IsFileUsed(kind) ? &File(kind) : nullptr; },
                changed, written);
    Journal->NoteMade(*entries.front());
  }
  if (Journal->HasEntriesSinceCheckpoint()) CheckpointJournal(ForceBufferFlush());
  Journal->CloseAndRemove(ForceBufferFlush());
  window.Restore();
  Journal.reset();
}

void TDataTable::FlushWhenCachesOutgrown() {
  ShrinkSpilledResult();
  if (!JournalWrites || InTrans || ReadOnly) return;
  for (TTableFileKind kind : AllTableFileKinds) {
    if (!IsFileUsed(kind)) continue;
    TBufferedFile& file = File(kind);
    if (static_cast<std::int64_t>(file.CachedCount()) <= file.GetMaxBuffers()) continue;
    FlushBuffers(true, false, false, false, false);
    return;
  }
}

// ---- Passwords -----------------------------------------------------------------------

TDataPassword& TDataTable::OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue) {
  TDataPassword* found = Session().FindPasswordByDigest(CheckValue);
  while (found == nullptr) {
    if (!Session().DoPassword()) Raise(err::PasswordRequired);
    found = Session().FindPasswordByDigest(CheckValue);
  }
  Password.Assign(*found);
  return Password;
}

std::array<std::uint8_t, 16> TDataTable::SetupEncryption(const std::string& PasswordText) {
  TDataPassword* found = Session().FindPassword(PasswordText);
  while (found == nullptr) {
    if (!Session().DoPassword()) Raise(err::PasswordRequired);
    found = Session().FindPassword(PasswordText);
  }
  Password.Assign(*found);
  return Password.MakeCheckValue();
}

}  // namespace tarn

#include "engine/storage/IndexBackup.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/IndexFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableJournal.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

std::string FolderOf(const std::string& FileName) {
  const std::string name = NormalizePathDelimiters(FileName);
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Copies From (from its start) to To (at its start); the bytes copied.
std::int64_t CopyBytes(TEngineFile& From, TEngineFile& To) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(FileCopyChunkSize));
  From.Seek(kSeekStart, 0);
  To.Seek(kSeekStart, 0);
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t n = From.Read(buffer.data(), FileCopyChunkSize, true);
    To.Write(buffer.data(), n);
    total += n;
    if (n < FileCopyChunkSize) return total;
  }
}

// The staging copy of a table's file: a failure writing it fails the
// request on the table, so its errors name the source's table, not a
// temporary name the user never saw.
class TStagingCopy : public TEngineFile {
 public:
  explicit TStagingCopy(TEngineFile& Source) : TEngineFile(Source.Engine), Source(Source) {}
  TErrorArgs ErrorArgs() const override { return Source.ErrorArgs(); }

 private:
  TEngineFile& Source;
};

void RaiseRegistryError(std::int32_t Result, const std::string& Name) {
  RaiseError(static_cast<TEngineErrorCode>(-Result), {.Table = Name});
}

// Writes every byte of the open file Source, as the disk holds it, into
// the new file Copy (not yet created), cut to the copied length and
// flushed to disk. Copy is closed again, also after a failure.
void WriteCopy(TEngineFile& Source, TEngineFile& Copy) {
  try {
    Copy.CreateNew();
    {
      TFileSectionGuard copyGuard(Copy);
      CopyBytes(Source, Copy);
      Copy.Truncate();
      Copy.Flush();
    }
    Copy.Close();
  } catch (...) {
    Copy.Close();
    throw;
  }
}

template <typename TAction>
void Quietly(TAction&& Action) {
  try {
    Action();
  } catch (const std::exception&) {
  }
}

}  // namespace

void SaveFileCopy(TEngineFile& Source, const std::string& Destination, const std::string& Staging) {
  TDataEngine& engine = Source.Engine;
  TFileSectionGuard sourceGuard(Source);
  std::string staging = Staging;
  if (staging.empty()) {
    const std::int32_t unique = engine.MakeUniqueFileName(FolderOf(Destination), ".tmp", Source.InMemory, staging);
    if (unique < 0) RaiseRegistryError(unique, Source.GetName());
  }
  TStagingCopy copy(Source);
  copy.FileName = staging;
  copy.InMemory = Source.InMemory;
  try {
    WriteCopy(Source, copy);
    if (engine.FileExists(Destination, Source.InMemory)) {
      const std::int32_t deleted = engine.DeleteFile(Destination, Source.InMemory);
      if (deleted < 0) RaiseRegistryError(deleted, Destination);
    }
    const std::int32_t renamed = engine.RenameFile(staging, Source.InMemory, Destination);
    if (renamed < 0) RaiseRegistryError(renamed, Destination);
  } catch (...) {
    copy.Close();
    engine.DeleteFile(staging, Source.InMemory);
    throw;
  }
}

void LoadFileCopy(TEngineFile& Target, const std::string& SourceName) {
  TDataEngine& engine = Target.Engine;
  TFileSectionGuard targetGuard(Target);
  TEngineFile copy(engine);
  copy.FileName = SourceName;
  copy.InMemory = Target.InMemory;
  copy.Exclusive = true;
  copy.Open();
  try {
    TFileSectionGuard copyGuard(copy);
    const std::int64_t length = CopyBytes(copy, Target);
    Target.Seek(kSeekStart, length);
    Target.Truncate();
    Target.Flush();
  } catch (...) {
    copy.Close();
    throw;
  }
  copy.Close();
}

// ---- The table's index backup ------------------------------------------------------

std::string TDataTable::IndexBackupName(const std::string& Folder) const {
  const TEngineSettings& settings = Engine().Settings();
  const std::string name =
      ReplaceOrAppendFileExt(Name, settings.TableDataExtension, settings.TableIndexBackupExtension);
  return Directory.ResolveFileName(EnsureTrailingBackslash(NormalizePathDelimiters(Folder)) + name, true);
}

void TDataTable::BackupIndexFile(const std::string& Folder) {
  FlushBuffers(false, false, false, false, false);
  const std::string own = EnsureTrailingBackslash(NormalizePathDelimiters(Directory.Path));
  if (CompareShortText(EnsureTrailingBackslash(NormalizePathDelimiters(Folder)), own) != 0) {
    SaveFileCopy(File(TTableFileKind::Index), IndexBackupName(Folder));
    SyncFolderOf(Folder);
    return;
  }
  // In the table's folder the copy is staged under a name the table's marker
  // holds: a process killed while it copies leaves nothing behind.
  const TTableScratchFile staging(Directory, Name, IndexBackupStagingExtension);
  SaveFileCopy(File(TTableFileKind::Index), IndexBackupName(Folder), staging.Path());
  // The copy has its name on disk before the marker that covered it goes.
  SyncFolderOf(Folder);
}

void TDataTable::SyncFolderOf(const std::string& Folder) {
  if (Directory.IsInMemory() || !Directory.Session.ForceBufferFlush) return;
  if (SyncFolder(NormalizePathDelimiters(Folder))) return;
  Engine().SetPendingOSError();
  RaiseError(err::WriteError, {.Database = Directory.GetDisplayName(), .Table = GetDisplayName()});
}

void TDataTable::FinishIndexBackup(const std::string& Folder, bool Succeeded, bool DeleteBackup) {
  const bool inMemory = Directory.IsInMemory();
  const std::string backup = IndexBackupName(Folder);
  if (!Succeeded) {
    // The pages of the cancelled change must never reach the restored file.
    TBufferedFile& index = File(TTableFileKind::Index);
    index.DropBuffers();
    LoadFileCopy(index, backup);
    index.ReadHeader();
    FileSet().ReadDescriptors(TTableFileKind::Index);
    // Others learn of the restored index through the data header's counter.
    if (!InTransaction()) FlushBuffers(false, true, false, false, false);
  }
  if (DeleteBackup) {
    if (Engine().FileExists(backup, inMemory)) {
      const std::int32_t deleted = Engine().DeleteFile(backup, inMemory);
      if (deleted < 0) RaiseRegistryError(deleted, backup);
      SyncFolderOf(Folder);
    }
    return;
  }
  const std::string own = EnsureTrailingBackslash(NormalizePathDelimiters(Directory.Path));
  if (CompareShortText(EnsureTrailingBackslash(NormalizePathDelimiters(Folder)), own) == 0) return;
  if (!Engine().FileExists(backup, inMemory)) return;
  TEngineFile kept(Engine());
  kept.FileName = backup;
  kept.InMemory = inMemory;
  kept.Exclusive = true;
  std::exception_ptr failure;
  try {
    kept.Open();
    SaveFileCopy(kept, IndexBackupName(own));
  } catch (...) {
    failure = std::current_exception();
  }
  kept.Close();
  Engine().DeleteFile(backup, inMemory);
  if (failure) std::rethrow_exception(failure);
  // The copy in the table's folder is on disk before the one it replaces
  // is known gone.
  SyncFolderOf(own);
  SyncFolderOf(Folder);
}

// ---- Index changes made in copies of the table's files ----------------------------

bool TDataTable::ChangesFilesInCopies() const { return !Directory.IsInMemory() && !Temporary; }

void TDataTable::SwitchFileToCopy(TTableFileKind Kind, const std::string& CopyPath, bool KeepBytes) {
  TBufferedFile& file = File(Kind);
  // The journal's entries since its checkpoint are made in the table's
  // files, synced, before the change moves to copies: they are of the old
  // files, which a cut before the swap keeps, and must never be made again
  // over the copies once those are the table's.
  BeforeStraightWrite(file);
  // Nothing cached of the old file is written to it any more: it stays as
  // the disk has it.
  file.DropBuffers();
  if (KeepBytes) {
    TStagingCopy copy(file);
    copy.FileName = CopyPath;
    TFileSectionGuard guard(file);
    WriteCopy(file, copy);
  }
  const std::string own = file.FileName;
  file.Close();
  try {
    file.FileName = CopyPath;
    if (KeepBytes) {
      file.Open();
    } else {
      file.CreateNew();
    }
  } catch (...) {
    Quietly([&file] { file.Close(); });
    file.FileName = own;
    file.Open();
    throw;
  }
}

void TDataTable::BeginIndexRebuild() {
  if (!ChangesFilesInCopies() || IndexRebuild) {
    EmptyIndexFile();
    return;
  }
  TIndexFile& index = Standard().Index;
  TIndexFile::TIndexDefsCopy definitions;
  definitions.SecondaryIndexCount = index.GetSecondaryIndexCount();
  for (std::size_t n = 0; n < definitions.Descriptors.size(); ++n) {
    definitions.Descriptors[n] = index.GetIndexDef(static_cast<std::uint8_t>(n));
  }
  auto rebuild = std::make_unique<TIndexFileSwap>(Directory, Name, index.FileName);
  SwitchFileToCopy(TTableFileKind::Index, rebuild->CopyPath(), false);
  try {
    index.AdoptIndexDefs(definitions);
    index.Close();
    index.Open();
  } catch (...) {
    Quietly([&index] { index.Close(); });
    index.FileName = rebuild->IndexPath();
    rebuild.reset();
    index.Open();
    throw;
  }
  IndexRebuild = std::move(rebuild);
}

bool TDataTable::BeginIndexChange() {
  if (!ChangesFilesInCopies() || IndexRebuild) return false;
  // The copy starts from the table as it stands, cache included.
  FlushBuffers(false, false, false, false, false);
  TBufferedFile& index = File(TTableFileKind::Index);
  auto change = std::make_unique<TIndexFileSwap>(Directory, Name, index.FileName);
  SwitchFileToCopy(TTableFileKind::Index, change->CopyPath(), true);
  IndexRebuild = std::move(change);
  return true;
}

void TDataTable::AddFileToIndexChange(TTableFileKind Kind) {
  if (!IndexRebuild || !IsFileOpen(Kind) || !IndexRebuild->CopyPathOf(Kind).empty()) return;
  // What the cache holds of the file so far is the table's as it stood.
  FlushBuffers(false, false, false, false, false);
  const std::string copy = IndexRebuild->AddCopy(Kind, File(Kind).FileName);
  SwitchFileToCopy(Kind, copy, true);
}

void TDataTable::CommitIndexRebuild() {
  if (!IndexRebuild) return;
  // Written while the change is under way: the copies' writes go straight
  // to them, never through the journal.
  FlushBuffers(false, false, false, false, false);
  // The journal's entries write the table's files as they are now; none
  // may be made again over a copy once it is in place.
  if (Journal && JournalWrites && Journal->HasEntriesSinceCheckpoint()) CheckpointJournal(ForceBufferFlush());
  const std::unique_ptr<TIndexFileSwap> change = std::move(IndexRebuild);
  std::vector<TTableFileKind> copied;
  for (TTableFileKind kind : AllTableFileKinds) {
    if (change->CopyPathOf(kind).empty()) continue;
    copied.push_back(kind);
    File(kind).Close();
  }
  std::exception_ptr failure;
  try {
    change->SwapIn();
  } catch (...) {
    failure = std::current_exception();
  }
  // The old files when the swap failed (it put everything back), else the
  // new ones under the old ones' names.
  for (TTableFileKind kind : copied) File(kind).FileName = change->TablePathOf(kind);
  if (failure) {
    for (TTableFileKind kind : copied) Quietly([this, kind] { File(kind).Open(); });
    std::rethrow_exception(failure);
  }
  for (TTableFileKind kind : copied) File(kind).Open();
}

void TDataTable::AbortIndexChange() {
  if (!IndexRebuild) return;
  std::unique_ptr<TIndexFileSwap> change = std::move(IndexRebuild);
  std::vector<TTableFileKind> copied;
  for (TTableFileKind kind : AllTableFileKinds) {
    if (change->CopyPathOf(kind).empty()) continue;
    copied.push_back(kind);
    TBufferedFile& file = File(kind);
    file.DropBuffers();
    Quietly([&file] { file.Close(); });
    file.FileName = change->TablePathOf(kind);
  }
  // The copies go, then the marker.
  change.reset();
  for (TTableFileKind kind : copied) File(kind).Open();
  // The headers and definitions as the old files hold them.
  DiscardBuffers(false, true, true);
}

}  // namespace tarn

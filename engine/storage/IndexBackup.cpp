#include "engine/storage/IndexBackup.h"

#include <vector>

#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"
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
    copy.CreateNew();
    {
      TFileSectionGuard copyGuard(copy);
      CopyBytes(Source, copy);
      copy.Truncate();
      copy.Flush();
    }
    copy.Close();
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
    return;
  }
  // In the table's folder the copy is staged under a name the table's marker
  // holds: a process killed while it copies leaves nothing behind.
  const TTableScratchFile staging(Directory, Name, IndexBackupStagingExtension);
  SaveFileCopy(File(TTableFileKind::Index), IndexBackupName(Folder), staging.Path());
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
}

}  // namespace tarn

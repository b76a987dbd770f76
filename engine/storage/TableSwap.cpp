#include "engine/storage/TableSwap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// The aside, stub and adopted names (TableSwapMarker.h) are named after
// the table, so that only the process holding the table's marker ever
// uses them.
constexpr std::size_t Slot(TTableFileKind kind) { return static_cast<std::size_t>(kind); }

std::string BareName(const std::string& path) {
  const std::string name = NormalizePathDelimiters(path);
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The moves of one swap inside the table's folder, through the engine's
// file registry. Failures raise naming the table.
class TSwapFiles {
 public:
  TSwapFiles(TDataDirectory& directory, std::string tableName)
      : FDirectory(directory), FTableName(std::move(tableName)) {}

  bool Exists(const std::string& name) const { return FileExistsOnDisk(FDirectory.Path + name); }

  void Rename(const std::string& from, const std::string& to) const {
    Check(FDirectory.Engine.RenameFile(FDirectory.Path + from, false, FDirectory.Path + to));
  }

  void RemoveIfThere(const std::string& name) const {
    if (name.empty() || !Exists(name)) return;
    Check(FDirectory.Engine.DeleteFile(FDirectory.Path + name, false));
  }

  // With the session's forced flush, the folder's names reach the disk.
  void SyncFolder() const {
    if (!FDirectory.Session.ForceBufferFlush || tarn::SyncFolder(FDirectory.Path)) return;
    FDirectory.Engine.SetPendingOSError();
    FDirectory.Engine.RaiseError(err::WriteError, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }

  // With the session's forced flush, the bytes of a closed file reach the
  // disk: before a rename gives them a name that others rely on.
  void SyncFile(const std::string& name) const {
    if (!FDirectory.Session.ForceBufferFlush || name.empty() || !Exists(name)) return;
    const TOSHandle handle = OpenOSFile(FDirectory.Path + name, false, false, false, false);
    const bool synced = handle >= 0 && FlushOSFile(handle);
    if (handle >= 0) CloseOSFile(handle);
    if (synced) return;
    FDirectory.Engine.SetPendingOSError();
    FDirectory.Engine.RaiseError(err::WriteError, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }

 private:
  void Check(std::int32_t result) const {
    if (result >= 0) return;
    FDirectory.Engine.RaiseError(static_cast<TEngineErrorCode>(-result),
                                 {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }

  TDataDirectory& FDirectory;
  std::string FTableName;
};

// Steps 1 to 3 undone: the old files back under the table's names, the
// copy's files removed. Each move looks at what is there first, so that
// it can be run again after a kill in the middle of it.
void UndoSwap(const TSwapFiles& files, const TSwapPlan& plan) {
  // A stub still there was never renamed to the copy's name: that name
  // belongs to someone else.
  if (plan.Step == TSwapStep::Claiming && !plan.Stub.empty() && files.Exists(plan.Stub)) {
    files.RemoveIfThere(plan.Stub);
    return;
  }
  for (const TSwapKindFiles& kind : plan.Kinds) {
    if (plan.Step >= TSwapStep::Swapping && !kind.Table.empty()) {
      // The new file took the table's name only once the copy's was gone
      // and the old one stood aside.
      const bool oldAside = !kind.Aside.empty() && files.Exists(kind.Aside);
      const bool newIn = !kind.Copy.empty() && !files.Exists(kind.Copy) && (kind.Aside.empty() || oldAside);
      if (newIn) files.RemoveIfThere(kind.Table);
      if (oldAside && !files.Exists(kind.Table)) files.Rename(kind.Aside, kind.Table);
    }
    files.RemoveIfThere(kind.Copy);
  }
  files.RemoveIfThere(plan.Stub);
}

// Step 4 finished: the old files that are not kept removed.
void FinishSwap(const TSwapFiles& files, const TSwapPlan& plan) {
  for (const TSwapKindFiles& kind : plan.Kinds) {
    // Only where a rename never reached the disk (a power cut without the
    // forced flush) is a copy's file still there.
    if (!kind.Copy.empty() && files.Exists(kind.Copy) && !files.Exists(kind.Table)) {
      files.Rename(kind.Copy, kind.Table);
    }
    if (!plan.KeepAside) files.RemoveIfThere(kind.Aside);
  }
  files.RemoveIfThere(plan.Stub);
}

// Runs end (what undoes or finishes a swap), flushes the folder and
// removes the marker, flushing the folder again so that the request leaves
// nothing unsettled on disk; whatever fails leaves the marker, closed, for
// the next open to end the swap.
void EndSwap(const TSwapFiles& files, TSwapMarker& marker, const std::function<void()>& end) {
  try {
    end();
    files.SyncFolder();
    if (marker.Remove()) files.SyncFolder();
  } catch (...) {
    marker.Close();
  }
}

// Steps 3 and 4 of a plan whose copy is complete and on disk: the old
// files aside (older kept files of the aside names replaced), the copy's
// in the table's names, the marker saying so, then the aside files not kept
// and the marker removed. A failure before the marker says swapped moves
// everything back and passes on; one after it leaves the marker for the
// next open to finish.
void SwapPlanIn(const TSwapFiles& files, TSwapPlan& plan, TSwapMarker& marker) {
  try {
    // The copy's bytes and names reach the disk before anything points at
    // them.
    for (const TSwapKindFiles& kind : plan.Kinds) files.SyncFile(kind.Copy);
    files.SyncFolder();
    plan.Step = TSwapStep::Swapping;
    marker.Write(plan);
    for (const TSwapKindFiles& kind : plan.Kinds) {
      if (plan.KeepAside) files.RemoveIfThere(kind.Aside);
    }
    for (const TSwapKindFiles& kind : plan.Kinds) {
      if (!kind.Aside.empty()) files.Rename(kind.Table, kind.Aside);
    }
    // Every old file stands aside on disk before a new one takes its name:
    // a folder that kept the new name and lost the old one's move would
    // have lost the old file.
    files.SyncFolder();
    for (const TSwapKindFiles& kind : plan.Kinds) {
      if (!kind.Copy.empty()) files.Rename(kind.Copy, kind.Table);
    }
    files.SyncFolder();
    plan.Step = TSwapStep::Swapped;
    marker.Write(plan);
  } catch (...) {
    EndSwap(files, marker, [&] { UndoSwap(files, plan); });
    throw;
  }
  // The table has its new files: a failure from here on only leaves the
  // marker for the next open to finish.
  EndSwap(files, marker, [&] { FinishSwap(files, plan); });
}

void Recover(const TSwapFiles& files, const TSwapPlan& plan) {
  if (plan.Step == TSwapStep::Swapped) {
    FinishSwap(files, plan);
  } else {
    UndoSwap(files, plan);
  }
}

std::string TableDataFileName(TDataDirectory& directory, const std::string& tableName, bool forCreate) {
  const std::string& extension = directory.Engine.Settings().TableDataExtension;
  return directory.ResolveFileName(directory.Path + ReplaceOrAppendFileExt(tableName, extension, extension),
                                   forCreate);
}

// Takes the marker a swap left without sharing. A live swapper holds its
// marker: the take waits as for a locked table, then raises 10031 naming
// displayName. False when the marker is gone meanwhile.
bool TakeLeftMarker(TDataDirectory& directory, TSwapMarker& marker, const std::string& displayName) {
  const TDataSession& session = directory.Session;
  TSwapMarker::TTake taken = marker.Take();
  for (std::uint32_t tries = 0; taken == TSwapMarker::TTake::Held && tries < session.LockRetryCount; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWaitTime));
    taken = marker.Take();
  }
  if (taken == TSwapMarker::TTake::Held) {
    directory.Engine.RaiseError(err::TableInUse, {.Database = directory.GetDisplayName(), .Table = displayName});
  }
  return taken == TSwapMarker::TTake::Taken;
}

// The table's marker, looked for in any spelling when its data file is
// not there (the table may be half way through a swap).
std::string MarkerPathOf(TDataDirectory& directory, const std::string& tableName) {
  const std::string data = TableDataFileName(directory, tableName, false);
  return FileExistsOnDisk(data) ? SwapMarkerName(directory, data)
                                : directory.ResolveFileName(SwapMarkerName(directory, data), false);
}

// Whether the data file at path holds the header of a table of an older
// format version, which only the upgrade reads: its version byte and the
// size of that header.
bool IsOlderTableFile(const std::string& path) {
  constexpr std::int64_t kOlderHeaderSize = 127;
  constexpr std::int64_t kVersionOffset = 8;
  const TOSHandle handle = OpenOSFile(path, true, false, false, false);
  if (handle < 0) return false;
  std::uint8_t version = TableFormatVersion;
  const bool read = GetOSFileSize(handle) >= kOlderHeaderSize && ReadOSFileAt(handle, kVersionOffset, &version, 1) == 1;
  CloseOSFile(handle);
  return read && version < TableFormatVersion;
}

// Whether the table's own files open and pass the header checks of an
// open, read as they are: no swap marker looked at, nothing written, an
// index file that is missing or not one refused rather than made anew. A
// table of an older format version, which no open reads, counts as whole
// when its data file holds such a header: the upgrade checks the rest.
bool TableFilesAreWhole(TDataDirectory& directory, const std::string& tableName) {
  TDataTable probe(directory, tableName);
  probe.Exclusive = true;
  probe.ReadOnly = true;
  probe.IgnoreSwapMarker = true;
  try {
    probe.Open(false, true, true);
    probe.Close(true, false);
  } catch (const ETarnEngineError&) {
    return IsOlderTableFile(TableDataFileName(directory, tableName, false));
  }
  return true;
}

// A name beside path not taken yet, for a file set aside.
std::string SetAsideName(const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    if (!FileExistsOnDisk(candidate)) return candidate;
  }
  return {};
}

// The marker at path, taken, that is not one (its Read raised 12036): it
// says nothing of which files are the table. When the table's own files
// are a whole table and no file a swap sets aside in passing is there,
// nothing can have moved yet: the marker is renamed beside the table
// (never removed: it may be needed to sort out by hand what happened) and
// its names are returned. Otherwise nothing, and the marker stays.
std::optional<TSetAsideMarker> SetAsideTakenMarker(TDataDirectory& directory, TSwapMarker& marker,
                                                   const std::string& tableName) {
  const std::string& path = marker.Path();
  // Old files waiting under the swap's aside names: the table's names may
  // hold a set that is part old, part new.
  const std::string base = ExtractBareFileName(path, SwapMarkerExtension);
  const bool asideThere = std::any_of(SwapAsideExtensions.begin(), SwapAsideExtensions.end(), [&](const char* ext) {
    return FileExistsOnDisk(directory.ResolveFileName(directory.Path + base + ext, false));
  });
  if (asideThere || !TableFilesAreWhole(directory, tableName)) return std::nullopt;
  // A file is renamed only while nobody holds it open; the rename never
  // replaces a file of the new name.
  marker.Close();
  const std::string aside = SetAsideName(path);
  if (aside.empty() || !RenameOSFile(path, aside)) {
    directory.Engine.SetPendingOSError();
    directory.Engine.RaiseError(err::AccessDenied, {.Database = directory.GetDisplayName(), .Table = path});
  }
  TSwapFiles(directory, tableName).SyncFolder();
  return TSetAsideMarker{.Marker = BareName(path), .SetAsideAs = BareName(aside)};
}

// Makes the marker of the table whose data file is data, held, and writes
// plan to it: 10031 when a marker is there (another process's swap).
std::unique_ptr<TSwapMarker> MakeMarker(TDataDirectory& directory, const std::string& tableName,
                                        const std::string& data, const TSwapPlan& plan) {
  auto marker = std::make_unique<TSwapMarker>(directory, SwapMarkerName(directory, data), tableName);
  if (!marker->Create()) {
    directory.Engine.RaiseError(err::TableInUse, {.Database = directory.GetDisplayName(), .Table = tableName});
  }
  try {
    marker->Write(plan);
    // The marker is on disk before the file it names for removal is made.
    TSwapFiles(directory, tableName).SyncFolder();
  } catch (...) {
    marker->Remove();
    throw;
  }
  return marker;
}

}  // namespace

std::string SwapMarkerName(const TDataDirectory& directory, const std::string& dataFileName) {
  return ReplaceOrAppendFileExt(dataFileName, directory.Engine.Settings().TableDataExtension, SwapMarkerExtension);
}

bool FinishInterruptedSwap(TDataDirectory& directory, const std::string& displayName, const std::string& markerPath) {
  if (directory.IsInMemory() || !FileExistsOnDisk(markerPath)) return false;
  TSwapMarker marker(directory, markerPath, displayName);
  if (!TakeLeftMarker(directory, marker, displayName)) return true;
  const TSwapFiles files(directory, displayName);
  std::optional<TSwapPlan> plan;
  try {
    plan = marker.Read();
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode != err::InvalidFile ||
        !SetAsideTakenMarker(directory, marker, ExtractBareFileName(markerPath, SwapMarkerExtension))) {
      throw;
    }
    return true;
  }
  if (plan) Recover(files, *plan);
  files.SyncFolder();
  if (!marker.Remove()) {
    directory.Engine.SetPendingOSError();
    directory.Engine.RaiseError(err::AccessDenied, {.Database = directory.GetDisplayName(), .Table = displayName});
  }
  files.SyncFolder();
  return true;
}

bool FinishInterruptedSwapOf(TDataDirectory& directory, const std::string& tableName) {
  if (directory.IsInMemory()) return false;
  return FinishInterruptedSwap(directory, tableName, MarkerPathOf(directory, tableName));
}

std::optional<TSetAsideMarker> SetAsideInvalidSwapMarker(TDataDirectory& directory, const std::string& tableName) {
  if (directory.IsInMemory()) return std::nullopt;
  const std::string path = MarkerPathOf(directory, tableName);
  if (!FileExistsOnDisk(path)) return std::nullopt;
  TSwapMarker marker(directory, path, tableName);
  if (!TakeLeftMarker(directory, marker, tableName)) return std::nullopt;
  try {
    // A marker that is one is the open's to finish.
    marker.Read();
    return std::nullopt;
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode != err::InvalidFile) throw;
    std::optional<TSetAsideMarker> setAside = SetAsideTakenMarker(directory, marker, tableName);
    if (!setAside) throw;
    return setAside;
  }
}

// ---- The swap --------------------------------------------------------------------------

TTableSwap::TTableSwap(TDataDirectory& directory, const std::string& tableName)
    : FDirectory(directory), FTableName(tableName) {
  if (FDirectory.IsInMemory()) return;
  FinishInterruptedSwapOf(FDirectory, FTableName);
  const std::string data = TableDataFileName(FDirectory, FTableName, true);
  FBase = ExtractBareFileName(data, FDirectory.Engine.Settings().TableDataExtension);
  FMarker = std::make_unique<TSwapMarker>(FDirectory, SwapMarkerName(FDirectory, data), FTableName);
  // A marker made meanwhile is another process's swap, or one it left.
  if (!FMarker->Create()) {
    FinishInterruptedSwap(FDirectory, FTableName, FMarker->Path());
    if (!FMarker->Create()) {
      FDirectory.Engine.RaiseError(err::TableInUse, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
    }
  }
  FPlan.Step = TSwapStep::Copying;
}

TTableSwap::~TTableSwap() {
  if (FEnded) return;
  if (!FMarker) {
    if (FCopyName.empty()) return;
    try {
      if (FDirectory.TableExists(FCopyName, false, false)) FDirectory.DeleteTable(FCopyName);
    } catch (...) {
      // A file that cannot go stays under the copy's name.
    }
    return;
  }
  const TSwapFiles files(FDirectory, FTableName);
  EndSwap(files, *FMarker, [&] {
    if (!FCopyName.empty()) FDirectory.ReleaseTable(FCopyName);
    UndoSwap(files, FPlan);
  });
}

std::string TTableSwap::PathOf(const std::string& name) const { return FDirectory.Path + name; }

const std::string& TTableSwap::CopyName() {
  if (FCopyName.empty()) ClaimCopyName();
  return FCopyName;
}

void TTableSwap::ClaimCopyName() {
  if (!FMarker) {
    FCopyName = FDirectory.GetTempTableName();
    return;
  }
  const TEngineSettings& settings = FDirectory.Engine.Settings();
  // The marker names the stub before it is made, and each candidate before
  // the stub is renamed to it: whatever a kill leaves, the next open knows
  // what is ours to remove.
  FPlan.Step = TSwapStep::Claiming;
  FPlan.Stub = FBase + SwapStubExtension;
  FMarker->Write(FPlan);
  const TSwapFiles files(FDirectory, FTableName);
  // The marker is on disk before the file it names for removal is made.
  files.SyncFolder();
  TOSHandle stub = CreateNewOSFile(PathOf(FPlan.Stub), false, false);
  if (stub < 0 && errno == EEXIST) {
    // Only the holder of the table's marker uses the name: a stub there
    // now is one a swap cut short left behind.
    files.RemoveIfThere(FPlan.Stub);
    stub = CreateNewOSFile(PathOf(FPlan.Stub), false, false);
  }
  if (stub < 0) {
    FDirectory.Engine.SetPendingOSError();
    FDirectory.Engine.RaiseError(err::AccessDenied, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }
  CloseOSFile(stub);
  FCopyName = FDirectory.FindTempTableName([&](const std::string& name, const std::string&) {
    for (TTableFileKind kind : AllTableFileKinds) {
      FPlan.Kinds[Slot(kind)].Copy =
          ReplaceOrAppendFileExt(name, settings.TableDataExtension,
                                 TableFileExtension(settings, kind, TTableFileExtensions::Table));
    }
    FMarker->Write(FPlan);
    const std::string& data = FPlan.Kinds[Slot(TTableFileKind::Data)].Copy;
    // A rename refuses a name that is there: another process got it first.
    if (files.Exists(data)) return false;
    const std::int32_t renamed = FDirectory.Engine.RenameFile(PathOf(FPlan.Stub), false, PathOf(data));
    if (renamed >= 0) return true;
    if (files.Exists(data)) return false;
    FDirectory.Engine.RaiseError(static_cast<TEngineErrorCode>(-renamed),
                                 {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  });
  // The stub has its candidate's name on disk before the marker forgets it.
  files.SyncFolder();
  FPlan.Step = TSwapStep::Copying;
  FPlan.Stub.clear();
  FMarker->Write(FPlan);
}

void TTableSwap::AdoptCopy(TDataDirectory& copyDirectory, const std::string& copyName) {
  if (!FMarker) {
    FCopyName = FDirectory.GetTempTableName();
    copyDirectory.RenameTable(copyName, FDirectory, TTableFileExtensions::Table, FCopyName);
    return;
  }
  if (!FCopyName.empty()) {
    FDirectory.Engine.RaiseError(err::InvalidHandle, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }
  const TEngineSettings& settings = FDirectory.Engine.Settings();
  copyDirectory.ReleaseTable(copyName);
  for (TTableFileKind kind : AllTableFileKinds) {
    FPlan.Kinds[Slot(kind)].Copy = FBase + SwapAdoptedExtensions[Slot(kind)];
  }
  FMarker->Write(FPlan);
  for (TTableFileKind kind : AllTableFileKinds) {
    const std::string from = copyDirectory.ResolveFileName(
        copyDirectory.Path +
            ReplaceOrAppendFileExt(copyName, settings.TableDataExtension,
                                   TableFileExtension(settings, kind, TTableFileExtensions::Table)),
        false);
    if (kind != TTableFileKind::Data && !FileExistsOnDisk(from)) continue;
    const std::int32_t moved = FDirectory.Engine.RenameFile(from, false, PathOf(FPlan.Kinds[Slot(kind)].Copy));
    if (moved < 0) {
      FDirectory.Engine.RaiseError(static_cast<TEngineErrorCode>(-moved),
                                   {.Database = copyDirectory.GetDisplayName(), .Table = copyName});
    }
  }
}

void TTableSwap::BuildSwapPlan(const TTableSwapOptions& options) {
  const TEngineSettings& settings = FDirectory.Engine.Settings();
  const TSwapFiles files(FDirectory, FTableName);
  FPlan.KeepAside = options.KeepOld;
  for (TTableFileKind kind : AllTableFileKinds) {
    TSwapKindFiles& names = FPlan.Kinds[Slot(kind)];
    const std::string& extension = TableFileExtension(settings, kind, TTableFileExtensions::Table);
    const std::string old = FDirectory.ResolveFileName(
        FDirectory.Path + ReplaceOrAppendFileExt(FTableName, settings.TableDataExtension, extension), false);
    const bool hasOld = FileExistsOnDisk(old);
    if (!names.Copy.empty() && !files.Exists(names.Copy)) names.Copy.clear();
    names.Table = hasOld ? BareName(old) : names.Copy.empty() ? std::string() : FBase + extension;
    names.Aside.clear();
    if (!hasOld) continue;
    names.Aside = options.KeepOld ? BareName(FDirectory.ResolveFileName(
                                        FDirectory.Path + FBase + TableFileExtension(settings, kind, options.KeepAs),
                                        true))
                                  : FBase + SwapAsideExtensions[Slot(kind)];
  }
  const TSwapKindFiles& data = FPlan.Kinds[Slot(TTableFileKind::Data)];
  if (data.Table.empty() || data.Copy.empty()) {
    FDirectory.Engine.RaiseError(err::FileNotFound, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
  }
}

void TTableSwap::SwapIn(const TTableSwapOptions& options) {
  if (!FMarker) {
    SwapInMemory(options);
    return;
  }
  FDirectory.ReleaseTable(FTableName);
  if (!FCopyName.empty()) FDirectory.ReleaseTable(FCopyName);
  BuildSwapPlan(options);
  RefuseSharedNames(FPlan);
  const TSwapFiles files(FDirectory, FTableName);
  FEnded = true;
  SwapPlanIn(files, FPlan, *FMarker);
}

void TTableSwap::RefuseSharedNames(const TSwapPlan& plan) const {
  // An aside name that is a table or copy name (a backup extension set to
  // a table extension, say) would have the swap remove the file it is
  // about to keep, or put back: the table would be lost.
  const std::string shared = NameInTwoRoles(plan);
  if (shared.empty()) return;
  FDirectory.Engine.RaiseError(err::AccessDenied, {.Database = FDirectory.GetDisplayName(), .Table = shared});
}

void TTableSwap::SwapInMemory(const TTableSwapOptions& options) {
  const TEngineSettings& settings = FDirectory.Engine.Settings();
  const std::string base = ExtractBareFileName(FTableName, settings.TableDataExtension);
  TSwapPlan names;
  for (TTableFileKind kind : AllTableFileKinds) {
    const std::string& extension = TableFileExtension(settings, kind, TTableFileExtensions::Table);
    names.Kinds[Slot(kind)] = {
        .Table = base + extension,
        .Copy = ReplaceOrAppendFileExt(CopyName(), settings.TableDataExtension, extension),
        .Aside = options.KeepOld ? base + TableFileExtension(settings, kind, options.KeepAs) : std::string()};
  }
  RefuseSharedNames(names);
  const std::string aside = FDirectory.GetTempTableName();
  FDirectory.RenameTable(FTableName, FDirectory, TTableFileExtensions::Table, aside);
  try {
    FDirectory.RenameTable(CopyName(), FDirectory, TTableFileExtensions::Table, FTableName);
  } catch (...) {
    try {
      FDirectory.RenameTable(aside, FDirectory, TTableFileExtensions::Table, FTableName);
    } catch (...) {
    }
    throw;
  }
  FEnded = true;
  try {
    if (options.KeepOld) {
      FDirectory.RenameTable(aside, FDirectory, options.KeepAs, FTableName);
    } else {
      FDirectory.DeleteTable(aside);
    }
  } catch (...) {
    // The table has its new files; the old ones stay under the aside name.
  }
}

// ---- Scratch files ---------------------------------------------------------------------

TTableScratchFile::TTableScratchFile(TDataDirectory& directory, const std::string& tableName,
                                     const std::string& extension)
    : FDirectory(directory), FTableName(tableName) {
  if (FDirectory.IsInMemory()) return;
  FinishInterruptedSwapOf(FDirectory, FTableName);
  const std::string data = TableDataFileName(FDirectory, FTableName, true);
  FName = ExtractBareFileName(data, FDirectory.Engine.Settings().TableDataExtension) + extension;
  TSwapPlan plan;
  plan.Step = TSwapStep::Copying;
  plan.Stub = FName;
  FMarker = MakeMarker(FDirectory, FTableName, data, plan);
  FPath = FDirectory.Path + FName;
}

TTableScratchFile::~TTableScratchFile() {
  if (!FMarker) return;
  const TSwapFiles files(FDirectory, FTableName);
  EndSwap(files, *FMarker, [&] { files.RemoveIfThere(FName); });
}

// ---- An index file rebuilt beside the old one ----------------------------------------------

TIndexFileSwap::TIndexFileSwap(TDataDirectory& directory, const std::string& tableName, const std::string& indexPath)
    : FDirectory(directory), FTableName(tableName), FIndexPath(indexPath) {
  const std::string data = TableDataFileName(FDirectory, FTableName, true);
  FBase = ExtractBareFileName(data, FDirectory.Engine.Settings().TableDataExtension);
  constexpr std::size_t index = Slot(TTableFileKind::Index);
  FPlan.Step = TSwapStep::Copying;
  FPlan.Kinds[index].Copy = FBase + SwapAdoptedExtensions[index];
  // The copy is named in the marker before it is made.
  FMarker = MakeMarker(FDirectory, FTableName, data, FPlan);
  FCopyPath = FDirectory.Path + FPlan.Kinds[index].Copy;
  FTablePaths[index] = FIndexPath;
}

TIndexFileSwap::~TIndexFileSwap() {
  if (FEnded || !FMarker) return;
  const TSwapFiles files(FDirectory, FTableName);
  EndSwap(files, *FMarker, [&] { UndoSwap(files, FPlan); });
}

std::string TIndexFileSwap::AddCopy(TTableFileKind kind, const std::string& tablePath) {
  const std::size_t k = Slot(kind);
  FPlan.Kinds[k].Copy = FBase + SwapAdoptedExtensions[k];
  FMarker->Write(FPlan);
  FTablePaths[k] = tablePath;
  return FDirectory.Path + FPlan.Kinds[k].Copy;
}

std::string TIndexFileSwap::TablePathOf(TTableFileKind kind) const { return FTablePaths[Slot(kind)]; }

std::string TIndexFileSwap::CopyPathOf(TTableFileKind kind) const {
  const std::string& copy = FPlan.Kinds[Slot(kind)].Copy;
  return copy.empty() ? std::string() : FDirectory.Path + copy;
}

void TIndexFileSwap::SwapIn() {
  for (TTableFileKind kind : AllTableFileKinds) {
    const std::size_t k = Slot(kind);
    if (FPlan.Kinds[k].Copy.empty()) continue;
    FPlan.Kinds[k].Table = BareName(FTablePaths[k]);
    FPlan.Kinds[k].Aside = FBase + SwapAsideExtensions[k];
  }
  FPlan.KeepAside = false;
  const TSwapFiles files(FDirectory, FTableName);
  FEnded = true;
  SwapPlanIn(files, FPlan, *FMarker);
}

void SwapInTableCopy(TDataDirectory& directory, const std::string& tableName, TDataDirectory& copyDirectory,
                     const std::string& copyName, const TTableSwapOptions& options) {
  TTableSwap swap(directory, tableName);
  swap.AdoptCopy(copyDirectory, copyName);
  swap.SwapIn(options);
}

}  // namespace tarn

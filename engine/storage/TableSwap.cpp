#include "engine/storage/TableSwap.h"

#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

// The undo of one rename while another failure passes: its own failure
// cannot be reported over the first one.
template <typename TAction>
void UndoQuietly(TAction&& action) noexcept {
  try {
    action();
  } catch (...) {
  }
}

// A table name no file of the folder uses. The temporary-name hunt claims
// the data file on disk (an empty file it just made); the claim is given up
// again here, because the rename onto the name must find it free. A rename
// refuses an existing target, so another process that takes the name in
// between is never overwritten.
std::string FreeAsideName(TDataDirectory& directory) {
  const std::string name = directory.GetTempTableName();
  if (directory.IsInMemory()) return name;
  const TEngineSettings& settings = directory.Engine.Settings();
  if (settings.TableDataTempExtension == settings.TableDataExtension) {
    const std::string claim = ReplaceOrAppendFileExt(directory.Path + name, settings.TableDataExtension,
                                                     settings.TableDataTempExtension);
    directory.Engine.DeleteFile(claim, false);
  }
  return name;
}

void SyncDirectory(TDataDirectory& directory, const std::string& tableName) {
  if (directory.IsInMemory() || !directory.Session.ForceBufferFlush) return;
  if (SyncFolder(directory.Path)) return;
  directory.Engine.SetPendingOSError();
  directory.Engine.RaiseError(err::WriteError, {.Database = directory.GetDisplayName(), .Table = tableName});
}

}  // namespace

void SwapInTableCopy(TDataDirectory& directory, const std::string& tableName, TDataDirectory& copyDirectory,
                     const std::string& copyName, const TTableSwapOptions& options) {
  const std::string aside = FreeAsideName(directory);
  directory.RenameTable(tableName, directory, TTableFileExtensions::Table, aside);
  bool movedIn = false;
  try {
    copyDirectory.RenameTable(copyName, directory, TTableFileExtensions::Table, tableName);
    movedIn = true;
    SyncDirectory(directory, tableName);
    if (options.KeepOld) directory.RenameTable(aside, directory, options.KeepAs, tableName);
  } catch (...) {
    if (movedIn)
      UndoQuietly([&] { directory.RenameTable(tableName, copyDirectory, TTableFileExtensions::Table, copyName); });
    UndoQuietly([&] { directory.RenameTable(aside, directory, TTableFileExtensions::Table, tableName); });
    throw;
  }
  if (!options.KeepOld) UndoQuietly([&] { directory.DeleteTable(aside); });
}

}  // namespace tarn

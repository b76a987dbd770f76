#include "app/shell/DatabaseRestore.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/shell/DatabaseRestoreSwap.h"
#include "backup/BackupFile.h"
#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/components/TarnEngine.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/TableSwap.h"

namespace belvane {

namespace {

// A folder of the engine's session, closed when it goes.
class TOpenedFolder {
 public:
  TOpenedFolder(tarn::TDataSession& session, const std::string& path)
      : FSession(session), FDirectory(&session.OpenDataDirectory("", path, false, false)) {}
  ~TOpenedFolder() { FSession.CloseDataDirectory(FDirectory); }
  TOpenedFolder(const TOpenedFolder&) = delete;
  TOpenedFolder& operator=(const TOpenedFolder&) = delete;

  tarn::TDataDirectory& Directory() const { return *FDirectory; }

 private:
  tarn::TDataSession& FSession;
  tarn::TDataDirectory* FDirectory;
};

// The swap markers of the tables a restore replaces, held from before the
// first file moves until the last has: another process's open of one of
// them waits meanwhile, as for a table the engine swaps. Removed when they
// go; a killed process leaves them empty, and an empty marker journals
// nothing, so the table's next open just removes it.
class THeldTableMarkers {
 public:
  explicit THeldTableMarkers(tarn::TDataDirectory& data) : FData(data) {}
  ~THeldTableMarkers() {
    for (const auto& marker : FMarkers) marker->Remove();
  }
  THeldTableMarkers(const THeldTableMarkers&) = delete;
  THeldTableMarkers& operator=(const THeldTableMarkers&) = delete;

  // A swap of the table that a killed optimise left is ended first; 10031
  // while another process swaps or holds the table.
  void Take(const std::string& table) {
    tarn::FinishInterruptedSwapOf(FData, table);
    FData.ReleaseTable(table);
    const std::string& extension = FData.Engine.Settings().TableDataExtension;
    const std::string data =
        FData.ResolveFileName(FData.Path + tarn::ReplaceOrAppendFileExt(table, extension, extension), true);
    auto marker = std::make_unique<tarn::TSwapMarker>(FData, tarn::SwapMarkerName(FData, data), table);
    if (!marker->Create()) {
      FData.Engine.RaiseError(tarn::err::TableInUse, {.Database = FData.GetDisplayName(), .Table = table});
    }
    FMarkers.push_back(std::move(marker));
  }

 private:
  tarn::TDataDirectory& FData;
  std::vector<std::unique_ptr<tarn::TSwapMarker>> FMarkers;
};

std::string WithTrailingSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every regular file of folder removed through the engine's file system,
// then the folder when that left it empty.
void RemoveFolder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  for (const std::string& file : files) tarn::RemoveFile(file);
  // Only an empty folder goes: anything that could not be removed stays
  // for the next restore.
  std::filesystem::remove(folder, error);
}

}  // namespace

TDatabaseRestore::TDatabaseRestore(tarn::TDataDirectory& data)
    : FData(data), FStaging(StagingFolder(data.Path)) {}

TDatabaseRestore::~TDatabaseRestore() { RemoveStaging(FData.Path); }

std::string TDatabaseRestore::StagingFolder(const std::string& dataFolder) {
  std::string folder = dataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + ".restore/";
}

void TDatabaseRestore::RemoveStaging(const std::string& dataFolder) {
  const std::string staging = StagingFolder(dataFolder);
  const std::string swap = TDatabaseSwap::SwapFolder(staging);
  // The old files of a swap that has not ended wait there.
  if (TRestoreJournal(swap, dataFolder, tarn::TEngineSettings()).State() != TRestoreJournal::TState::None) return;
  RemoveFolder(swap);
  RemoveFolder(staging);
}

void TDatabaseRestore::FinishInterrupted(const std::string& dataFolder) {
  const tarn::TTarnEngine& engine = tarn::GetEngineComponent();
  tarn::TEngineSettings settings;
  settings.TableDataExtension = engine.GetTableDataExtension();
  settings.TableIndexExtension = engine.GetTableIndexExtension();
  settings.TableBlobExtension = engine.GetTableBlobExtension();
  FinishInterrupted(dataFolder, settings);
}

void TDatabaseRestore::FinishInterrupted(const std::string& dataFolder, const tarn::TEngineSettings& settings) {
  const std::string data = WithTrailingSlash(dataFolder);
  TDatabaseSwap(data, StagingFolder(data), tarn::RemoveTrailingBackslash(data), settings).FinishInterrupted();
  RemoveStaging(data);
}

bool TDatabaseRestore::Run(TBackupFile& backup, const std::string& archive) {
  FSwapError = nullptr;
  // What an earlier restore left there is no part of this archive.
  FinishInterrupted(FData.Path, FData.Engine.Settings());
  if (!backup.Restore(archive, FStaging)) return false;
  return SwapTablesIn();
}

std::vector<TRestoreFileMove> TDatabaseRestore::PlanMoves(tarn::TDataDirectory& staging,
                                                          const std::vector<std::string>& tables) const {
  const tarn::TEngineSettings& settings = FData.Engine.Settings();
  std::vector<TRestoreFileMove> moves;
  for (const std::string& table : tables) {
    for (const tarn::TTableFileKind kind : tarn::AllTableFileKinds) {
      const std::string file = tarn::ReplaceOrAppendFileExt(
          table, settings.TableDataExtension,
          tarn::TableFileExtension(settings, kind, tarn::TTableFileExtensions::Table));
      const std::string staged = staging.ResolveFileName(staging.Path + file, false);
      const std::string old = FData.ResolveFileName(FData.Path + file, true);
      const bool hasStaged = tarn::FileExistsOnDisk(staged);
      const bool hasOld = tarn::FileExistsOnDisk(old);
      if (!hasStaged && !hasOld) continue;
      // A table's old file of a kind the archive lacks goes with the rest.
      moves.push_back({.Table = table,
                       .Name = FileNameOf(old),
                       .Kept = hasOld ? std::to_string(moves.size()) + ".old" : std::string(),
                       .Staged = hasStaged ? FileNameOf(staged) : std::string()});
    }
  }
  return moves;
}

bool TDatabaseRestore::SwapTablesIn() {
  TDatabaseSwap swap(FData.Path, FStaging, FData.GetDisplayName(), FData.Engine.Settings());
  THeldTableMarkers markers(FData);
  bool swapping = false;
  try {
    const TOpenedFolder staging(FData.Session, FStaging);
    std::vector<std::string> tables;
    staging.Directory().GetTableNames(tables);
    // In a fixed order, whatever the folder's.
    std::sort(tables.begin(), tables.end());
    for (const std::string& table : tables) markers.Take(table);
    const std::vector<TRestoreFileMove> moves = PlanMoves(staging.Directory(), tables);
    swapping = true;
    swap.SwapIn(moves);
  } catch (...) {
    if (swapping && !swap.LeftAsItWas()) throw;
    FSwapError = std::current_exception();
    return false;
  }
  return true;
}

}  // namespace belvane

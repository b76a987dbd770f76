#include "app/shell/DatabaseRestore.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "backup/BackupFile.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/DataDirectory.h"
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
  std::error_code error;
  if (!std::filesystem::is_directory(staging, error)) return;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(staging, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  for (const std::string& file : files) tarn::RemoveFile(file);
  // Only an empty folder goes: anything that could not be removed stays
  // for the next restore.
  std::filesystem::remove(staging, error);
}

bool TDatabaseRestore::Run(TBackupFile& backup, const std::string& archive) {
  // What an earlier restore left there is no part of this archive.
  RemoveStaging(FData.Path);
  if (!backup.Restore(archive, FStaging)) return false;
  SwapTablesIn();
  return true;
}

void TDatabaseRestore::SwapTablesIn() {
  const TOpenedFolder staging(FData.Session, FStaging);
  std::vector<std::string> tables;
  staging.Directory().GetTableNames(tables);
  // The old files are not kept: the consultant chose to overwrite them, and
  // the swap moves them aside only until the new ones stand.
  const tarn::TTableSwapOptions options{.KeepOld = false};
  for (const std::string& table : tables) {
    tarn::SwapInTableCopy(FData, table, staging.Directory(), table, options);
  }
}

}  // namespace belvane

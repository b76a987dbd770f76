#include "app/shell/BackupCommand.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell/AppContext.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/PromptBackupDialogs.h"
#include "app/shell/frmProgress.h"
#include "backup/DiskInfo.h"
#include "engine/base/OSFiles.h"

namespace belvane {
namespace {

// Names from _1 to this are tried; a folder holding them all gets no name.
constexpr int kMaxProposedNumber = 9999;

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The folder part of Path, ending in "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

TFileDialogOptions SaveDialogOptions(const std::string& folder, const std::string& proposed) {
  TFileDialogOptions options;
  options.Title = "Backup Belvane Data To File";
  options.Filter = "Backup files (*.001)";
  options.DefaultSuffix = "001";
  options.Folder = QString::fromStdString(folder);
  options.FileName = QString::fromStdString(proposed);
  options.OverwritePrompt = true;
  options.PathMustExist = true;
  return options;
}

}  // namespace

const QString kBackupFinishedText = "Backup finished: ";

std::string ProposeBackupFileName(const std::string& folder, tarn::TDateTime today) {
  int year = 0, month = 0, day = 0;
  tarn::DecodeDate(today, year, month, day);
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  for (int n = 1; n <= kMaxProposedNumber; ++n) {
    const std::string name = folder + date + "_" + std::to_string(n) + ".001";
    if (!tarn::FileExistsOnDisk(name)) return name;
  }
  return folder;
}

void ConfigureBackupFile(TBackupFile& backup) {
  backup.SetBackupMode(bmAll);
  backup.SetCompressionLevel(clFastest);
  backup.SetRestoreMode(rmAll);
  backup.SetSetArchiveFlag(false);
  backup.SetRestoreFullPath(false);
  backup.SetSaveFileID(false);
}

void TBackupCommand::Run() {
  const TCommandRun run(FHost.Commands());
  if (!run.Started()) return;
  TAppContext& context = FHost.Context();
  context.Previews().CloseAll();
  const TChildRenewal renewal(FHost);
  // The archive must see the files as the closed tables left them.
  FHost.CloseChild();

  const std::string& dataDir = context.DataDir();
  const std::vector<std::string> files{dataDir + "*.dat", dataDir + "*.idx", dataDir + "*.blb"};
  const std::string folder = WithTrailingSlash(context.General().BackupFolder());
  const std::optional<QString> chosen =
      context.Prompts().SaveFile(SaveDialogOptions(folder, ProposeBackupFileName(folder, context.Clock().Now())));
  if (!chosen) return;

  const auto progress = std::make_unique<TfrmProgress>();
  progress->show();
  const std::string archive = chosen->toStdString();
  const std::string archiveFolder = FolderOf(archive);
  // A volume never grows past the free space of the file system it is
  // written to; when that cannot be read (-1) the archive is not split.
  TDiskInfo disk;
  disk.SetFolder(archiveFolder);
  TPromptBackupDialogs dialogs(context.Prompts());
  TBackupFile backup(&dialogs);
  ConfigureBackupFile(backup);
  backup.SetMaxSize(disk.DiskFree());
  // A failed archive reports itself in its own error box.
  const bool written = backup.Backup(files, archive);
  context.General().SetBackupFolder(archiveFolder);
  if (written) FHost.ShowStatus(kBackupFinishedText, *chosen);
}

}  // namespace belvane

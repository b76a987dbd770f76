#include "app/shell/RestoreCommand.h"

#include <optional>

#include "app/shell/AppContext.h"
#include "app/shell/BackupCommand.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/PromptBackupDialogs.h"
#include "app/shell/StartupUser.h"

namespace belvane {
namespace {

TFileDialogOptions OpenDialogOptions() {
  TFileDialogOptions options;
  options.Title = "Restore Database From File";
  options.Filter = "Backup files (*.001)";
  options.DefaultSuffix = "001";
  options.FileName = "*.001";
  options.FileMustExist = true;
  options.ReadOnlyBox = true;
  return options;
}

}  // namespace

void TRestoreCommand::Run() {
  const TCommandRun run(FHost.Commands());
  if (!run.Started()) return;
  TAppContext& context = FHost.Context();
  context.Previews().CloseAll();
  TUserPrompts& prompts = context.Prompts();
  if (prompts.Box("Restoring will overwrite your entire database with your backup Database.  Continue?",
                  TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes)
    return;
  const std::optional<QString> chosen = prompts.OpenFile(OpenDialogOptions());
  if (!chosen) return;

  const TChildRenewal renewal(FHost);
  // No file may be replaced under an open table.
  FHost.CloseChild();
  TPromptBackupDialogs dialogs(prompts);
  TBackupFile backup(&dialogs);
  ConfigureBackupFile(backup);
  // A failed restore reports itself in its own error box.
  if (backup.Restore(chosen->toStdString(), context.DataDir())) ReadUserTaxRate(context);
}

}  // namespace belvane

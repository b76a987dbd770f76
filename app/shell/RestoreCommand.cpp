#include "app/shell/RestoreCommand.h"

#include <optional>

#include "app/shell/AppContext.h"
#include "app/shell/BackupCommand.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/DatabaseRestore.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/PromptBackupDialogs.h"
#include "app/shell/StartupUser.h"
#include "dataset/ExceptionHook.h"
#include "engine/components/TarnDatabase.h"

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

const QString kRestoreFinishedText = "Restore finished: ";
const char* const kRestoreLeftDataText = "The database was not restored; your data were left as they were.";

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
  tarn::TTarnDatabase& database = FHost.DB();
  database.Open();
  // A failed read of the archive reports itself in its own error box, a
  // table that could not be put in place in the program's; the consultant
  // is told that her data were kept either way.
  TDatabaseRestore restore(*database.GetDataDirectory());
  if (!restore.Run(backup, chosen->toStdString())) {
    if (restore.SwapError()) dataset::HandleException(restore.SwapError());
    prompts.Box(kRestoreLeftDataText, TBoxIcon::Information, TBoxButtons::Ok);
    return;
  }
  ReadUserTaxRate(context);
  FHost.ShowStatus(kRestoreFinishedText, *chosen);
}

}  // namespace belvane

#include "app/shell/ProgramStart.h"

#include <QApplication>
#include <QCoreApplication>

#include "app/shell/AppFonts.h"
#include "app/shell/AppIcon.h"
#include "app/shell/DeferredIconStyle.h"
#include "app/shell/LocaleFormats.h"

namespace belvane {

TStartResult StartBelvane(const TStartOptions& options, TUserPrompts& prompts, const TClock& clock) {
  TStartResult result;
  // The error box exists from the first step: a home folder that cannot be
  // made is reported like any other failure to start.
  result.FGuard = std::make_unique<TExceptionGuard>(prompts);
  try {
    TProgramFolders folders = InitProgramFolders(options.ProgramFolder);

    result.FInstance = std::make_unique<TSingleInstance>(SingleInstanceLockPath());
    if (result.FInstance->HeldByAnother()) {
      prompts.Box("Belvane is already running.", TBoxIcon::Information, TBoxButtons::Ok);
      result.FExitCode = 0;
      return result;
    }

    QCoreApplication::setApplicationName("Belvane");
    InstallDeferredIconStyle();
    // Windows without an icon of their own (the record windows inside the
    // main window) show the program's, not the style's stand-in, which
    // would be read from a picture file before the first paint.
    QApplication::setWindowIcon(AppIcon());
    InstallAppFonts();
    ApplySystemFormats();
    result.FContext = std::make_unique<TAppContext>(std::move(folders), prompts, clock);
    result.FMainWindow = std::make_unique<TfrmMain>(*result.FContext, options.MainWindowParts, options.Arguments);
  } catch (...) {
    result.FGuard->Show(std::current_exception());
    result.FExitCode = 1;
    return result;
  }

  if (result.FMainWindow->Terminated()) {
    result.FMainWindow.reset();
    result.FExitCode = 0;
    return result;
  }
  result.FMainWindow->show();
  return result;
}

}  // namespace belvane

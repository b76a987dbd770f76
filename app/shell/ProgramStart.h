// The program's start-up, from the folders to a shown main window, run
// without an event loop so that every step can be tested:
//   1. the home folder, the settings file and the data folder are fixed
//      (the home folder is made when missing);
//   2. only one copy runs: a second one says "Belvane is already running."
//      and ends with 0, touching nothing else;
//   3. the application's name, style, font and formats, and the error box;
//   4. the main window is created (the database opened, the seller's row
//      read); a failure is shown in the error box and ends the program
//      with 1; a start-up password prompt not ended with OK ends it with 0;
//   5. the main window is shown.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/AppContext.h"
#include "app/shell/Clock.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UserPrompts.h"
#include "app/shell/frmMain.h"

namespace belvane {

struct TStartOptions {
  // The program's command-line arguments after its name.
  QStringList Arguments;
  // The folder of the program file, where a portable belvane.ini may lie.
  std::string ProgramFolder;
  TfrmMain::TParts MainWindowParts;
};

// What a start leaves: either the exit code of a program that must end now,
// or a shown main window with everything that must live as long as it.
// Members are freed in the reverse order of their declaration: the window
// (its child, then its database), the context, the single-instance lock,
// and last the error box, which a failure while freeing may still need.
class TStartResult {
 public:
  TStartResult() = default;
  TStartResult(TStartResult&&) = default;
  TStartResult& operator=(TStartResult&&) = default;

  // Set when the program must end without running the event loop.
  std::optional<int> ExitCode() const { return FExitCode; }
  // The shown main window; nil when the program must end.
  TfrmMain* MainWindow() const { return FMainWindow.get(); }

 private:
  friend TStartResult StartBelvane(const TStartOptions&, TUserPrompts&, const TClock&);

  std::optional<int> FExitCode;
  std::unique_ptr<TExceptionGuard> FGuard;
  std::unique_ptr<TSingleInstance> FInstance;
  std::unique_ptr<TAppContext> FContext;
  std::unique_ptr<TfrmMain> FMainWindow;
};

// Runs the start-up above; a QApplication must exist.
TStartResult StartBelvane(const TStartOptions& options, TUserPrompts& prompts, const TClock& clock);

}  // namespace belvane

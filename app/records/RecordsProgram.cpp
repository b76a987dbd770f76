#include "app/records/RecordsProgram.h"

#include <QApplication>
#include <exception>

#include "app/records/DeleteCustomer.h"
#include "app/records/LeftInvoices.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmUser.h"
#include "app/shell/Clock.h"
#include "app/shell/MainStatusBar.h"
#include "app/shell/ProgramFolders.h"
#include "app/shell/ProgramStart.h"
#include "app/shell/QtPrompts.h"
#include "app/widgets/Guarded.h"
#include "engine/components/TarnEngine.h"

namespace belvane {

TRecordsProgram::TRecordsProgram(TCustomerCommands commands, TRunHooks hooks)
    : FCommands(std::move(commands)), FHooks(std::move(hooks)) {}

TRecordsProgram::~TRecordsProgram() = default;

TfrmMain::TParts TRecordsProgram::MainWindowParts() {
  TfrmMain::TParts parts;
  parts.ChildFactory = [this](TfrmMain& mainWindow) { return MakeCustomerWindow(mainWindow); };

  // ---- Record commands of the main window's menu ----
  parts.DeleteCustomer = [this](TfrmMain& mainWindow) { DeleteCustomerCommand(ContextOf(mainWindow), mainWindow); };
  parts.UserInformation = [this](TfrmMain& mainWindow) {
    TfrmUser dialog(ContextOf(mainWindow), &mainWindow);
    mainWindow.Context().Prompts().ShowModal(dialog);
  };
  return parts;
}

TRecordsContext& TRecordsProgram::ContextOf(TfrmMain& mainWindow) {
  if (!FContext) {
    FContext = std::make_unique<TRecordsContext>(mainWindow.Context(), mainWindow.DB());
    FContext->Commands = FCommands;
    TMainStatusBar* status = &mainWindow.Status();
    FContext->ShowRecordPosition = [status](const QString& text) { status->SetRecordPosition(text); };
  }
  return *FContext;
}

QWidget* TRecordsProgram::MakeCustomerWindow(TfrmMain& mainWindow) {
  TRecordsContext& context = ContextOf(mainWindow);
  // An invoice a run left open with lines posted for it is stored before
  // any window lists it. A failure is shown; the window still opens.
  RunGuarded([&] { MendLeftInvoices(context); });
  auto* window = new TfrmCustomer(context);
  if (FHooks.CustomerWindowCreated) FHooks.CustomerWindowCreated(*window);
  return window;
}

int RunBelvane(int argc, char** argv, const TCustomerCommands& commands, const TRunHooks& hooks) {
  QApplication application(argc, argv);
  // Frees the engine's components when the run ends, after every window
  // that used them.
  tarn::TEngineComponentsRelease engineRelease;
  TQtPrompts prompts;
  TSystemClock clock;
  // Declared before the start's result, so it outlives the main window.
  TRecordsProgram records(commands, hooks);

  TStartOptions options;
  options.Arguments = QApplication::arguments().mid(1);
  try {
    options.ProgramFolder = RunningProgramFolder();
  } catch (const std::exception&) {
    // Without its own folder the program cannot be portable, but it still
    // runs from the user's home folder.
  }
  options.MainWindowParts = records.MainWindowParts();
  TStartResult started = StartBelvane(options, prompts, clock);
  if (started.ExitCode()) return *started.ExitCode();
  return QApplication::exec();
}

}  // namespace belvane

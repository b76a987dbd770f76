#include "app/shell/frmMain.h"

#include <QCloseEvent>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>

#include "app/shell/AppIcon.h"
#include "app/shell/BackupCommand.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/FormSize.h"
#include "app/shell/MainStatusBar.h"
#include "app/shell/RepairCommand.h"
#include "app/shell/RestoreCommand.h"
#include "app/shell/StartupUser.h"
#include "app/shell/frmAbout.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"
#include "engine/components/TarnDatabase.h"

namespace belvane {

TfrmMain::TfrmMain(TAppContext& context, TParts parts, const QStringList& arguments)
    : FContext(context), FParts(std::move(parts)), FDB(std::make_unique<tarn::TTarnDatabase>(nullptr)) {
  setObjectName("frmMain");
  setWindowTitle("Belvane");
  KeepCaptionWhole(*this);
  setWindowIcon(AppIcon());
  // Centred on the screen by its placement, unless one is kept.
  resize(800, 575);

  FClient = new QMdiArea(this);
  FClient->setObjectName("ClientArea");
  FClient->setBackground(QBrush(Qt::gray));
  FClient->viewport()->installEventFilter(this);
  setCentralWidget(FClient);
  FStatus = new TMainStatusBar(context.Clock(), this);
  setStatusBar(FStatus);
  BuildMenus();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    CoolTrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
    CoolTrayIcon1->show();
  }
  FormSize1 = new TFormSize(this, context.AppDir());
  FormSize1->SetSaveKey("Main Form");
  FormSize1->Loaded();

  try {
    FormCreate(arguments);
  } catch (...) {
    // A repair at start makes a child; its tables must close while the
    // database still exists.
    CloseChild();
    throw;
  }
}

TfrmMain::~TfrmMain() {
  CloseChild();
  FDB.reset();
}

QAction* TfrmMain::AddItem(QMenu& menu, const char* name, const QString& text) {
  QAction* action = menu.addAction(text);
  action->setObjectName(name);
  return action;
}

void TfrmMain::BuildMenus() {
  QMenu& file = *menuBar()->addMenu("&File");
  file.setObjectName("File1");
  RepairDatabase1 = AddItem(file, "RepairDatabase1", "Re&pair Database");
  BackupDatabase1 = AddItem(file, "BackupDatabase1", "&Backup Database...");
  RestoreDatabase1 = AddItem(file, "RestoreDatabase1", "&Restore Database...");
  miPrompt = AddItem(file, "miPrompt", "&Prompt for Backup on Exit");
  miPrompt->setCheckable(true);
  file.addSeparator();
  DeleteCustomer1 = AddItem(file, "DeleteCustomer1", "&Delete Customer");
  file.addSeparator();
  Exit1 = AddItem(file, "Exit1", "E&xit");

  QMenu& help = *menuBar()->addMenu("&Help");
  help.setObjectName("Help1");
  Help2 = AddItem(help, "Help2", "&Contents");
  Help2->setShortcut(Qt::Key_F1);
  help.addSeparator();
  CheckForUpdate = AddItem(help, "CheckForUpdate", "Check for &Update...");
  UserInformation1 = AddItem(help, "UserInformation1", "&User Information...");
  help.addSeparator();
  About1 = AddItem(help, "About1", "&About...");

  // There are no help files and no update server: the items show what the
  // program would offer, but do nothing. Deleting a customer and the
  // seller's details work when the record windows supply them.
  for (QAction* action : {Help2, CheckForUpdate}) action->setEnabled(false);
  DeleteCustomer1->setEnabled(static_cast<bool>(FParts.DeleteCustomer));
  UserInformation1->setEnabled(static_cast<bool>(FParts.UserInformation));

  // None of these may start while a maintenance command runs.
  for (QAction* action : {RepairDatabase1, BackupDatabase1, RestoreDatabase1, DeleteCustomer1, Exit1})
    FCommands.Register(action);

  connect(RepairDatabase1, &QAction::triggered, this, Guarded(this, &TfrmMain::RepairDatabase1Click));
  connect(BackupDatabase1, &QAction::triggered, this, Guarded(this, &TfrmMain::BackupDatabase1Click));
  connect(RestoreDatabase1, &QAction::triggered, this, Guarded(this, &TfrmMain::RestoreDatabase1Click));
  connect(Exit1, &QAction::triggered, this, Guarded(this, &TfrmMain::Exit1Click));
  connect(About1, &QAction::triggered, this, Guarded(this, &TfrmMain::About1Click));
  connect(DeleteCustomer1, &QAction::triggered, this, Guarded(this, &TfrmMain::DeleteCustomer1Click));
  connect(UserInformation1, &QAction::triggered, this, Guarded(this, &TfrmMain::UserInformation1Click));
}

void TfrmMain::FormCreate(const QStringList& arguments) {
  OpenBelvaneDatabase(*FDB, FContext.DataDir(), FContext.AppDir());
  // Exactly "-r": any other spelling ("-R", "/r") starts normally.
  if (!arguments.isEmpty() && arguments.first() == "-r") TRepairCommand(*this).Run();
  // The rest still runs after a refused password: the window is simply
  // never shown.
  if (!ReadSellerAtStart(FContext, this)) FTerminated = true;
  FormSize1->SetSaveName(FContext.IniFileName());
  FormSize1->LoadPlacement();
  miPrompt->setChecked(FContext.General().Prompt());
}

QWidget* TfrmMain::Child() const { return FChildWindow ? FChildWindow->widget() : nullptr; }

void TfrmMain::CloseChild() {
  if (!FChildWindow) return;
  // Freed now rather than later: its tables must be closed before the
  // caller reads or replaces the database files.
  std::unique_ptr<QMdiSubWindow> window(FChildWindow.data());
  window->close();
}

void TfrmMain::CreateChild() {
  CloseChild();
  if (!FParts.ChildFactory) return;
  QWidget* child = FParts.ChildFactory(*this);
  if (!child) return;
  QMdiSubWindow* window = FClient->addSubWindow(child, Qt::FramelessWindowHint);
  window->setObjectName("ChildWindow");
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  FChildWindow = window;
  PlaceChild();
  window->show();
}

void TfrmMain::PlaceChild() {
  if (FChildWindow) FChildWindow->setGeometry(FClient->viewport()->rect());
}

std::unique_ptr<TTableMaintenance> TfrmMain::NewTableMaintenance() {
  if (FParts.TableMaintenance) return FParts.TableMaintenance(*FDB);
  return std::make_unique<TTarnTableMaintenance>(*FDB);
}

void TfrmMain::ShowStatus(const QString& text, const QString& path) { FStatus->ShowPathHint(text, path); }

bool TfrmMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    RunGuarded([&] { FStatus->ShowAppHint(static_cast<QStatusTipEvent*>(event)->tip()); });
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt also sends a show event when a minimised window comes back; only the
  // first one makes the customer window.
  if (FShown) return;
  FShown = true;
  RunGuarded([&] { FormShow(); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A command that processes window messages must not have the child and
  // its tables freed under it: the window stays until the command ends.
  if (FCommands.Running()) {
    event->ignore();
    return;
  }
  // A record dialog still open holds the consultant's entry, and lives on
  // the stack of the customer window it belongs to: closing that window
  // under it would drop the entry and free the dialog twice. It is
  // finished first, with its own OK, Cancel or close (which asks).
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    event->ignore();
    dialog->activateWindow();
    return;
  }
  FormClose();
  event->accept();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FClient->viewport() && event->type() == QEvent::Resize) RunGuarded([&] { FormResize(); });
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormShow() { CreateChild(); }

void TfrmMain::FormResize() { PlaceChild(); }

void TfrmMain::FormClose() {
  // Each step on its own: a failing one is shown, and the window still
  // closes, so a broken settings file can never trap the user. The
  // placement is written by FormSize1 as the window hides.
  RunGuarded([&] { FContext.Previews().CloseAll(); });
  RunGuarded([&] { CloseChild(); });
  if (miPrompt->isChecked()) RunGuarded([&] { TBackupCommand(*this).Run(); });
  RunGuarded([&] { FContext.General().SetPrompt(miPrompt->isChecked()); });
}

void TfrmMain::RepairDatabase1Click() { TRepairCommand(*this).Run(); }

void TfrmMain::BackupDatabase1Click() { TBackupCommand(*this).Run(); }

void TfrmMain::RestoreDatabase1Click() { TRestoreCommand(*this).Run(); }

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::About1Click() {
  TfrmAbout about(this);
  FContext.Prompts().ShowModal(about);
}

void TfrmMain::DeleteCustomer1Click() {
  if (FParts.DeleteCustomer) FParts.DeleteCustomer(*this);
}

void TfrmMain::UserInformation1Click() {
  if (FParts.UserInformation) FParts.UserInformation(*this);
}

}  // namespace belvane

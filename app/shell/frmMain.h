// The program's main window: an MDI frame whose one child, the customer
// window, fills its client area. Creating it opens the database, checks the
// seller's start-up password and restores its placement; its menu carries
// the database maintenance commands; it owns the database component every
// other window reaches the data through, and the status bar they write to.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/shell/AppContext.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/TableMaintenance.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QSystemTrayIcon;

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

class TFormSize;
class TMainStatusBar;

class TfrmMain : public QMainWindow, public TMaintenanceHost {
  Q_OBJECT

 public:
  // Makes the customer window (nothing: the window runs without a child).
  using TChildFactory = std::function<QWidget*(TfrmMain&)>;

  struct TParts {
    TChildFactory ChildFactory;
    // The table maintenance the repair command runs through; empty: the
    // engine's own over the program's database.
    TTableMaintenanceFactory TableMaintenance;

    // ---- Record commands of the menu ----
    // File, Delete Customer and Help, User Information come with the record
    // windows; each menu item is enabled exactly when its command is given.
    std::function<void(TfrmMain&)> DeleteCustomer;
    std::function<void(TfrmMain&)> UserInformation;
  };

  // Runs the creation steps (see FormCreate); Arguments are the program's
  // command-line arguments after the program's name. Raises what a step
  // raises, with no child left behind.
  TfrmMain(TAppContext& context, TParts parts, const QStringList& arguments);
  // Frees the child before the database, so its tables close first.
  ~TfrmMain() override;

  // True when the start-up password prompt did not end with OK: the window
  // must not be shown, and the program ends.
  bool Terminated() const { return FTerminated; }

  TMainStatusBar& Status() const { return *FStatus; }

  // ---- TMaintenanceHost ----
  TAppContext& Context() const override { return FContext; }
  tarn::TTarnDatabase& DB() const override { return *FDB; }
  QWidget* Child() const override;
  void CloseChild() override;
  void CreateChild() override;
  TMaintenanceCommands& Commands() override { return FCommands; }
  std::unique_ptr<TTableMaintenance> NewTableMaintenance() override;
  // In the status bar's text panel, where the next hint replaces it.
  void ShowStatus(const QString& text, const QString& path) override;

  // Makes the child fill the client area.
  void PlaceChild();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddItem(QMenu& menu, const char* name, const QString& text);

  // Opens the database, runs the repair asked for by "-r", reads the
  // seller's row, the placement and the settings.
  void FormCreate(const QStringList& arguments);
  // The first show makes the customer window.
  void FormShow();
  void FormResize();
  void FormClose();

  void RepairDatabase1Click();
  void BackupDatabase1Click();
  void RestoreDatabase1Click();
  void Exit1Click();
  void About1Click();
  void DeleteCustomer1Click();
  void UserInformation1Click();

  TAppContext& FContext;
  TParts FParts;
  std::unique_ptr<tarn::TTarnDatabase> FDB;
  TMaintenanceCommands FCommands;
  QMdiArea* FClient = nullptr;
  QPointer<QMdiSubWindow> FChildWindow;
  TMainStatusBar* FStatus = nullptr;
  TFormSize* FormSize1 = nullptr;
  QSystemTrayIcon* CoolTrayIcon1 = nullptr;
  bool FTerminated = false;
  bool FShown = false;

  QAction* RepairDatabase1 = nullptr;
  QAction* BackupDatabase1 = nullptr;
  QAction* RestoreDatabase1 = nullptr;
  // Checkable: a click toggles its own check mark.
  QAction* miPrompt = nullptr;
  QAction* DeleteCustomer1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Help2 = nullptr;
  QAction* CheckForUpdate = nullptr;
  QAction* UserInformation1 = nullptr;
  QAction* About1 = nullptr;
};

}  // namespace belvane

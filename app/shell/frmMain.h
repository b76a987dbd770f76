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

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QSystemTrayIcon;

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

class TMainStatusBar;

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Makes the customer window (nothing: the window runs without a child).
  using TChildFactory = std::function<QWidget*(TfrmMain&)>;

  // Runs the creation steps (see FormCreate); Arguments are the program's
  // command-line arguments after the program's name. Raises what a step
  // raises, with no window left behind.
  TfrmMain(TAppContext& context, TChildFactory childFactory, const QStringList& arguments);
  // Frees the child before the database, so its tables close first.
  ~TfrmMain() override;

  // True when the start-up password prompt did not end with OK: the window
  // must not be shown, and the program ends.
  bool Terminated() const { return FTerminated; }

  TAppContext& Context() const { return FContext; }
  tarn::TTarnDatabase& DB() const { return *FDB; }
  TMainStatusBar& Status() const { return *FStatus; }

  // The customer window, or nil when there is none.
  QWidget* Child() const;
  // Closes and frees the child at once (its tables close before this
  // returns); nothing when there is none.
  void CloseChild();
  // Closes the child when there is one, makes a new one and places it.
  void CreateChild();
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

  // Opens the database, reads the seller's row and the settings.
  void FormCreate(const QStringList& arguments);
  // The first show makes the customer window.
  void FormShow();
  void FormResize();
  void FormClose();

  void Exit1Click();
  void About1Click();

  TAppContext& FContext;
  TChildFactory FChildFactory;
  std::unique_ptr<tarn::TTarnDatabase> FDB;
  QMdiArea* FClient = nullptr;
  QPointer<QMdiSubWindow> FChildWindow;
  TMainStatusBar* FStatus = nullptr;
  QSystemTrayIcon* FTrayIcon = nullptr;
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

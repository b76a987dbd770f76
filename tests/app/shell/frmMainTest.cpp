/*
 * Runs the main window against the fixture's data folder, program folder and settings file, and
 * checks what its construction, first show and close each leave behind. Construction opens the
 * database and applies the stored settings, the first show makes the child window, and closing
 * destroys that child and writes the settings back. The outcome is read from the fixture's counts
 * of created and destroyed children, from its scripted prompts and from the settings file. A
 * setting must therefore be stored before NewWindow runs, and what closing stores is read after
 * close().
 */
#include "app/shell/frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/shell/AppFonts.h"
#include "app/shell/MainStatusBar.h"
#include "app/support/Screenshot.h"
#include "app/widgets/IniFile.h"
#include "engine/components/TarnDatabase.h"
#include "engine/base/ChildProcess.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "engine/components/TarnTable.h"
#include "tests/app/shell/MainWindowFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class frmMainTest : public MainWindowFixture {
 protected:
  // Constructs the window without showing it, so a test can look at the state before any child
  // exists. The caller owns it and may destroy it mid-test with reset().
  std::unique_ptr<TfrmMain> NewWindow(const QStringList& arguments = {}) {
    return std::make_unique<TfrmMain>(Context(), Parts(), arguments);
  }

  static QAction& Action(TfrmMain& window, const char* name) {
    auto* action = window.findChild<QAction*>(name);
    // An ASSERT macro needs a function returning void, so a missing action is thrown instead, with
    // its name in the failure.
    if (action == nullptr) throw std::runtime_error(std::string("no action ") + name);
    return *action;
  }

  static QMdiArea& ClientArea(TfrmMain& window) { return *window.findChild<QMdiArea*>("ClientArea"); }

  static std::string SettingsValue(const std::string& iniFile, const std::string& key) {
    return TIniFile(iniFile).ReadString("General", key, "<none>");
  }
};

TEST_F(frmMainTest, OpensTheDatabaseWithTheEngineSetForTheProgram) {
  auto window = NewWindow();
  // The session and the engine belong to the process, not to the window, so what the constructor
  // sets is read from them directly.
  tarn::TTarnSession& session = tarn::GetDefaultSession();
  EXPECT_TRUE(session.GetForceBufferFlush());
  EXPECT_TRUE(session.GetStrictChangeDetection());
  EXPECT_EQ(session.GetPrivateDir(), AppDir());
  EXPECT_TRUE(tarn::GetEngineComponent().GetLargeFileSupport());
  EXPECT_TRUE(tarn::GetEngineComponent().GetActive());
  EXPECT_EQ(window->DB().GetDatabaseName(), "BelvaneDB");
  EXPECT_EQ(window->DB().GetSessionName(), "Default");
  EXPECT_FALSE(window->DB().GetKeepTablesOpen());
  // Compared as paths, not as text: a doubled separator would make no difference, a trailing one
  // would.
  EXPECT_EQ(std::filesystem::path(window->DB().GetDirectory()), Data.Path());
  EXPECT_TRUE(window->DB().GetConnected());
  EXPECT_FALSE(window->Terminated());
  // Nothing asked: the seller's row is empty, so there is no password.
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Context().UserTaxRate(), 0);
}

TEST_F(frmMainTest, AMissingDataFolderIsRaisedBeforeAnyChildIsMade) {
  // The folder goes before construction, so it is the constructor that has to throw.
  std::filesystem::remove_all(Data.Path());
  EXPECT_THROW(NewWindow(), std::exception);
  EXPECT_EQ(Counts.Created, 0);
}

TEST_F(frmMainTest, CaptionSizeAndMenusAreTheProgramsOwn) {
  auto window = NewWindow();
  EXPECT_EQ(window->windowTitle(), "Belvane");
  EXPECT_EQ(window->size(), QSize(800, 575));

  struct TItem {
    QString Text;  // empty: a separator
    const char* Name;
    bool Enabled;
  };
  const std::vector<std::pair<QString, std::vector<TItem>>> menus{
      {"&File",
       {{"Re&pair Database", "RepairDatabase1", true},
        {"&Backup Database...", "BackupDatabase1", true},
        {"&Restore Database...", "RestoreDatabase1", true},
        {"&Prompt for Backup on Exit", "miPrompt", true},
        {"", "", false},
        {"&Delete Customer", "DeleteCustomer1", false},
        {"", "", false},
        {"E&xit", "Exit1", true}}},
      {"&Help",
       {{"&Contents", "Help2", false},
        {"", "", false},
        {"Check for &Update...", "CheckForUpdate", false},
        {"&User Information...", "UserInformation1", false},
        {"", "", false},
        {"&About...", "About1", true}}},
  };
  const QList<QAction*> bar = window->menuBar()->actions();
  // ASSERT, not EXPECT: the loop below indexes the bar by the table's rows and must not run with
  // differing sizes. The same holds for the items of each menu, where separators count as rows:
  // File has 8 rows, 2 of them separators.
  ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
  for (std::size_t m = 0; m < menus.size(); ++m) {
    EXPECT_EQ(bar[m]->text(), menus[m].first);
    const QList<QAction*> items = bar[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].second.size())) << menus[m].first.toStdString();
    for (qsizetype i = 0; i < items.size(); ++i) {
      const TItem& expected = menus[m].second[static_cast<std::size_t>(i)];
      SCOPED_TRACE(expected.Name);
      EXPECT_EQ(items[i]->isSeparator(), expected.Text.isEmpty());
      // A separator's row carries an empty name and false as fillers, so the checks below don't
      // apply to it.
      if (expected.Text.isEmpty()) continue;
      // The text is compared with its ampersand, so moving a menu item's access key fails here
      // too.
      EXPECT_EQ(items[i]->text(), expected.Text);
      EXPECT_EQ(items[i]->objectName(), expected.Name);
      EXPECT_EQ(items[i]->isEnabled(), expected.Enabled);
    }
  }
  EXPECT_TRUE(Action(*window, "miPrompt").isCheckable());
  EXPECT_FALSE(Action(*window, "miPrompt").isChecked());
  EXPECT_EQ(Action(*window, "Help2").shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(frmMainTest, TheFirstShowMakesTheChildFillingTheClientAreaAndLaterShowsKeepIt) {
  auto window = NewWindow();
  EXPECT_EQ(window->Child(), nullptr);
  window->show();
  ASSERT_NE(window->Child(), nullptr);
  EXPECT_EQ(Counts.Created, 1);
  QMdiArea& area = ClientArea(*window);
  ASSERT_EQ(area.subWindowList().size(), 1);
  QMdiSubWindow& sub = *area.subWindowList().first();
  EXPECT_TRUE(sub.windowFlags() & Qt::FramelessWindowHint);
  // A subwindow's geometry is given in the viewport's coordinates, so filling the area means being
  // equal to the viewport's own rectangle.
  EXPECT_EQ(sub.geometry(), area.viewport()->rect());

  window->resize(1000, 700);
  // Runs the queue, so layout work posted by the resize is done before the sizes are read.
  QApplication::processEvents();
  EXPECT_EQ(sub.geometry(), area.viewport()->rect());
  // The equality above would also hold if both had stayed at the old size. The window started 800
  // wide, so more than 900 shows that the growth to 1000 reached the child.
  EXPECT_GT(sub.width(), 900);

  // A window coming back from minimised is shown again: the same child stays.
  window->showMinimized();
  window->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(Counts.Created, 1);
  EXPECT_EQ(Counts.Destroyed, 0);
}

TEST_F(frmMainTest, TheChildIsFreedAtOnceAndBeforeTheDatabase) {
  auto window = NewWindow();
  window->show();
  // Called while the shown window already has a child, so this replaces it: two made, one
  // destroyed.
  window->CreateChild();
  // The previous child went before the new one came, not later from the
  // event loop.
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  window->CloseChild();
  EXPECT_EQ(Counts.Destroyed, 2);
  EXPECT_EQ(window->Child(), nullptr);
  EXPECT_TRUE(ClientArea(*window).subWindowList().isEmpty());

  window->CreateChild();
  // Here the window is destroyed without close() or CloseChild(). The third child made must still
  // be the third one destroyed.
  window.reset();
  EXPECT_EQ(Counts.Destroyed, 3);
  // Had the database gone first, it would have closed the child's table.
  EXPECT_TRUE(Counts.TableOpenAtDestruction);
}

TEST_F(frmMainTest, TheStatusTipOfAControlShowsInTheFirstPanel) {
  auto window = NewWindow();
  window->show();
  QStatusTipEvent tip("Repairs every table");
  // Qt passes a status tip up from widget to parent until one accepts it, so sending it to the
  // viewport stands for any control inside the window.
  QApplication::sendEvent(ClientArea(*window).viewport(), &tip);
  EXPECT_EQ(window->Status().Panel(0).text(), "  Repairs every table");
  // The date and time are fixed texts, so these panels must follow the fixture's clock and not the
  // machine's.
  EXPECT_EQ(window->Status().Panel(2).text(), "01/05/2024");
  EXPECT_EQ(window->Status().Panel(3).text(), "1:02:03 PM");
}

TEST_F(frmMainTest, ThePromptSettingChecksItsItemAndClosingWritesItBack) {
  // Stored before the window is made, because the check mark is expected as soon as it has been
  // constructed.
  TIniFile(IniFileName()).WriteBool("General", "Prompt", true);
  auto window = NewWindow();
  QAction& prompt = Action(*window, "miPrompt");
  EXPECT_TRUE(prompt.isChecked());
  // Triggering a checkable action toggles it, here from checked to unchecked, so the value written
  // at closing differs from the one stored above.
  prompt.trigger();
  EXPECT_FALSE(prompt.isChecked());
  window->show();
  EXPECT_TRUE(window->close());
  EXPECT_EQ(SettingsValue(IniFileName(), "Prompt"), "0");
  EXPECT_EQ(Counts.Destroyed, Counts.Created);
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(frmMainTest, ThePlacementComesFromTheSettingsFileAndGoesBackThere) {
  TIniFile settings(IniFileName());
  for (const auto& [key, value] : {std::pair{"Left", 40}, {"Top", 30}, {"Right", 640}, {"Bottom", 480}})
    settings.WriteInteger("Main Form", key, value);
  auto window = NewWindow();
  // The file holds edges while QRect takes a width and a height: 640 - 40 = 600 and 480 - 30 =
  // 450.
  EXPECT_EQ(window->geometry(), QRect(40, 30, 600, 450));
  window->show();
  window->setGeometry(50, 60, 700, 500);
  EXPECT_TRUE(window->close());
  EXPECT_EQ(settings.ReadInteger("Main Form", "Left", -1), 50);
  EXPECT_EQ(settings.ReadInteger("Main Form", "Top", -1), 60);
  // Right is left plus width, 50 + 700 = 750, and Bottom is 60 + 500 = 560. QRect::right() would
  // give 749, one less, so it can't be stored as it is.
  EXPECT_EQ(settings.ReadInteger("Main Form", "Right", -1), 750);
  EXPECT_EQ(settings.ReadInteger("Main Form", "Bottom", -1), 560);
}

TEST_F(frmMainTest, ClosingWaitsForAnOpenDialogAndKeepsTheChild) {
  auto window = NewWindow();
  window->show();
  // Declared after the window, so it is destroyed first. The other way round, the window would
  // delete its child dialog, which lives on the stack.
  QDialog dialog(window.get());
  bool closed = true;
  // Both start at values the checks below refuse, so the test fails if the timer never fires.
  int destroyedMeanwhile = -1;
  // The close arrives while the dialog runs, as the desktop's own close
  // of every window does.
  QTimer::singleShot(0, &dialog, [&] {
    closed = window->close();
    // Taken while the dialog still runs, since the last close below destroys the child anyway.
    destroyedMeanwhile = Counts.Destroyed;
    // Ends exec(); without it the test would wait here forever.
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(closed);
  EXPECT_EQ(destroyedMeanwhile, 0);
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(window->Child(), nullptr);
  // Once the dialog is done, the window closes as always.
  EXPECT_TRUE(window->close());
  EXPECT_EQ(Counts.Destroyed, Counts.Created);
}

// The files in Folder that are not in Before.
std::set<std::string> frmMainNewFiles(const std::string& folder, const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (before.count(name) == 0) added.insert(name);
  }
  return added;
}

// A run of the program in another process: its default session keeps its
// result tables in the program folder, and a query holds one open.
int frmMainOpenResultTable(const std::string& dataDir, const std::string& appDir) {
  tarn::GetDefaultSession().SetPrivateDir(appDir);
  static tarn::TTarnQuery* query = nullptr;  // held until the process ends
  // Not deleted here, so the query stays open when the function returns and its files remain in
  // the folder.
  query = new tarn::TTarnQuery;
  query->SetDatabaseName(dataDir);
  query->SetSQL("SELECT DISTINCT LastName FROM customer");
  query->Open();
  return 0;
}

// A run that was killed leaves its result tables behind; the next start
// removes them before it opens the database, and keeps those of a run
// still going.
TEST_F(frmMainTest, TheStartRemovesTheResultTablesOfARunThatEnded) {
  const std::string appDir = AppDir();
  const std::string dataDir = Data.Directory();
  std::set<std::string> before;
  // Files that were already in the program folder are left out of every comparison below.
  for (const auto& entry : std::filesystem::directory_iterator(appDir)) before.insert(entry.path().filename().string());

  ASSERT_EQ(RunInChild([&] { return frmMainOpenResultTable(dataDir, appDir); }), 0);
  const std::set<std::string> dead = frmMainNewFiles(appDir, before);
  // With no files left behind, the final comparison would pass without showing that anything was
  // removed. The check on held guards the other half in the same way.
  ASSERT_FALSE(dead.empty());
  // Leaves out the ended run's files as well, so that held has just those of the run still going.
  std::set<std::string> withDead = before;
  withDead.insert(dead.begin(), dead.end());
  // Has to stay in scope past the last check, because its tables must belong to a running process
  // when the window starts.
  THoldingChild live([&] { return frmMainOpenResultTable(dataDir, appDir); });
  ASSERT_EQ(live.SetupResult(), 0);
  const std::set<std::string> held = frmMainNewFiles(appDir, withDead);
  ASSERT_FALSE(held.empty());

  auto window = NewWindow();
  EXPECT_TRUE(window->DB().GetConnected());
  // The engine's lock file of the folder stays; it is no table.
  std::set<std::string> expected = held;
  for (const std::string& name : dead) {
    // A name that begins with a digit counts as a result table and must be gone; the others must
    // remain. Of two left-behind files named 7a and lock, 7a is expected to go and lock to stay.
    if (name.front() < '0' || name.front() > '9') expected.insert(name);
  }
  EXPECT_EQ(frmMainNewFiles(appDir, before), expected);
}

TEST_F(frmMainTest, ExitClosesTheWindow) {
  auto window = NewWindow();
  window->show();
  Action(*window, "Exit1").trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(Counts.Destroyed, Counts.Created);
}

TEST_F(frmMainTest, Screenshot) {
  // In the program's own font, as the program draws it; the other tests keep
  // Qt's default.
  const QFont font = QApplication::font();
  InstallAppFonts();
  auto window = NewWindow();
  const std::filesystem::path file = SaveScreenshot(*window, "main", Env.Home());
  // Put back before the ASSERT, which returns from the test at once and would leave the program's
  // font on for later tests.
  QApplication::setFont(font);
  ASSERT_FALSE(file.empty());
  const QImage picture(QString::fromStdString(file.string()));
  // 800 x 575, less what the tests' screen (800 wide) leaves for its frame
  // (the designed size on larger screens: WindowsOpenCentredTest).
  const int frame = window->frameGeometry().width() - window->width();
  // With no frame the width is 800; with a frame of 2 pixels in all it is 798. The min keeps the
  // expected width from ever passing 800.
  EXPECT_EQ(picture.size(), QSize(std::min(800, 800 - frame), 575));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

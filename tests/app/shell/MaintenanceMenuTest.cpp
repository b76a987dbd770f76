// The maintenance commands as the main window runs them: "-r" at start, the
// menu while a repair runs, and the backup offered at exit.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <filesystem>
#include <fstream>

#include "MaintenanceTestHost.h"
#include "app/shell/MainStatusBar.h"
#include "app/shell/frmMain.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TCountingMaintenance;
using testing::TMaintenanceCall;
using testing::TMaintenanceTestBase;
using testing::TStandInChild;

class MaintenanceMenu : public TMaintenanceTestBase {
 protected:
  std::unique_ptr<TfrmMain> MakeMain(const QStringList& arguments) {
    TfrmMain::TParts parts;
    parts.ChildFactory = [this](TfrmMain&) { return new TStandInChild(Counts); };
    parts.TableMaintenance = [this](tarn::TTarnDatabase& db) {
      return std::make_unique<TCountingMaintenance>(std::make_unique<TTarnTableMaintenance>(db), Calls, IndexLists);
    };
    return std::make_unique<TfrmMain>(Context, std::move(parts), arguments);
  }

  static QAction& Action(TfrmMain& main, const char* name) {
    QAction* action = main.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }

  std::size_t Repairs() const {
    return std::count_if(Calls.begin(), Calls.end(), [](const TMaintenanceCall& c) { return c.Kind == "repair"; });
  }

  std::vector<TMaintenanceCall> Calls;
  std::vector<std::vector<std::string>> IndexLists;
};

TEST_F(MaintenanceMenu, OnlyAFirstArgumentOfExactlyMinusRRepairsBeforeTheWindowShows) {
  struct TCase {
    QStringList Arguments;
    std::size_t Repairs;
  };
  const TCase cases[] = {
      {{"-r"}, 13}, {{"-R"}, 0}, {{}, 0}, {{"-r2"}, 0}, {{"x", "-r"}, 0},
  };
  for (const TCase& c : cases) {
    Calls.clear();
    const std::unique_ptr<TfrmMain> main = MakeMain(c.Arguments);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(Repairs(), c.Repairs) << c.Arguments.join(' ').toStdString();
  }
}

TEST_F(MaintenanceMenu, WhileARepairRunsTheMenuIsDisabledAndAClosingRequestIsRefused) {
  const std::unique_ptr<TfrmMain> main = MakeMain({});
  main->show();
  const char* const guarded[] = {"RepairDatabase1", "BackupDatabase1", "RestoreDatabase1", "DeleteCustomer1", "Exit1"};
  bool enabledBefore[std::size(guarded)];
  for (std::size_t i = 0; i < std::size(guarded); ++i) enabledBefore[i] = Action(*main, guarded[i]).isEnabled();

  int rounds = 0;
  Prompts.OnProcessEvents([&] {
    if (++rounds > 1) return;
    for (const char* name : guarded) EXPECT_FALSE(Action(*main, name).isEnabled()) << name;
    // The window's close button (or Alt+F4) during the repair: refused, and
    // nothing of the closing runs under the repair.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    // The menu items reached anyway ask nothing and start nothing.
    for (const char* name : {"RepairDatabase1", "BackupDatabase1", "RestoreDatabase1", "Exit1"})
      Action(*main, name).trigger();
    EXPECT_TRUE(main->isVisible());
  });
  Action(*main, "RepairDatabase1").trigger();

  EXPECT_EQ(rounds, 13);
  EXPECT_EQ(Repairs(), 13u);
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_TRUE(main->isVisible());
  EXPECT_NE(main->Child(), nullptr);
  for (std::size_t i = 0; i < std::size(guarded); ++i)
    EXPECT_EQ(Action(*main, guarded[i]).isEnabled(), enabledBefore[i]) << guarded[i];
  // Once the repair has ended the window closes as usual.
  EXPECT_TRUE(main->close());
}

TEST_F(MaintenanceMenu, WithPromptForBackupOnExitTheSaveDialogComesAtCloseAndCancelStillExits) {
  Clock.Set(2024, 1, 5);
  const std::string archive = Context.AppDir() + "20240105_1.001";
  for (const bool choose : {false, true}) {
    const std::unique_ptr<TfrmMain> main = MakeMain({});
    main->show();
    QAction& prompt = Action(*main, "miPrompt");
    ASSERT_FALSE(prompt.isChecked());
    prompt.trigger();
    ASSERT_TRUE(prompt.isChecked());
    Prompts.ExpectSaveFile(choose ? std::optional<QString>(QString::fromStdString(archive)) : std::nullopt);
    EXPECT_TRUE(main->close());
    Prompts.VerifyDone();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(std::filesystem::exists(archive), choose);
    EXPECT_TRUE(Context.General().Prompt());
    EXPECT_EQ(Context.Settings().ReadString("General", "Prompt", ""), "1");
    // Start the next round unchecked again.
    Context.General().SetPrompt(false);
  }
}

// A backup from the menu says in the status bar's text panel that it
// finished, and with which archive (its path shortened in its middle to
// fit the panel).
TEST_F(MaintenanceMenu, ABackupSaysInTheStatusBarWhenItHasFinished) {
  Clock.Set(2024, 1, 5);
  const std::string archive = Context.AppDir() + "20240105_1.001";
  const std::unique_ptr<TfrmMain> main = MakeMain({});
  main->show();
  Prompts.ExpectSaveFile(QString::fromStdString(archive));
  Action(*main, "BackupDatabase1").trigger();
  Prompts.VerifyDone();
  ASSERT_TRUE(std::filesystem::exists(archive));
  const QLabel& panel = main->Status().Panel(0);
  const QString shown = panel.text();
  EXPECT_TRUE(shown.startsWith("  Backup finished: /")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(".001")) << shown.toStdString();
  EXPECT_LE(QFontMetrics(panel.font()).horizontalAdvance(shown), panel.contentsRect().width());
}

TEST_F(MaintenanceMenu, WithoutThePromptClosingAsksNothingAndStoresTheChoice) {
  const std::unique_ptr<TfrmMain> main = MakeMain({});
  main->show();
  EXPECT_TRUE(main->close());
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_EQ(Context.Settings().ReadString("General", "Prompt", ""), "0");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

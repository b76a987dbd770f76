/*
 * Checks how a backup archive gets its proposed name, then runs the whole backup command against a
 * scripted host. The naming tests work on bare files in a temporary folder. The command tests set
 * the clock and queue the dialog answers first, then run the command and look at the files
 * written, the saved settings, the status lines and how often the customer window was made and
 * destroyed.
 */
#include "app/shell/BackupCommand.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <filesystem>
#include <fstream>

#include "MaintenanceTestHost.h"
#include "engine/components/TarnTable.h"
#include "support/CalendarDay.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Day;
using testing::TempDir;

// The temporary stream closes at the end of the statement, so the one-byte file is on disk before
// the next call looks for it.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(ProposeBackupFileName, TakesTheFirstNumberNotYetUsedThatDay) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  const tarn::TDateTime day = Day(2024, 1, 5);
  // The name is the date as yyyymmdd, an underscore, the day's number and the first volume's
  // extension.
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_1.001");
  Touch(folder + "20240105_1.001");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  // Another day's archives and later volumes do not count.
  Touch(folder + "20240106_2.001");
  Touch(folder + "20240105_2.002");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  // A gap is filled first.
  Touch(folder + "20240105_3.001");
  EXPECT_EQ(ProposeBackupFileName(folder, day), folder + "20240105_2.001");
  EXPECT_EQ(ProposeBackupFileName(folder, Day(1999, 12, 31)), folder + "19991231_1.001");
}

TEST(ProposeBackupFileName, OffersOnlyTheFolderWhenEveryNumberIsTaken) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  for (int n = 1; n <= 9999; ++n) Touch(folder + "20240105_" + std::to_string(n) + ".001");
  // With 1 to 9999 taken the search ends instead of going on to 10000, and the result is the
  // folder with its slash and no file name.
  EXPECT_EQ(ProposeBackupFileName(folder, Day(2024, 1, 5)), folder);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TMaintenanceTest;
using testing::TPreviewStandIn;
using BackupCommand = TMaintenanceTest;

TEST_F(BackupCommand, ProposesTodaysFirstFreeNameInTheLastFolderAndRemembersTheFolderUsed) {
  Clock.Set(2024, 1, 5);
  const std::string home = Context.AppDir();
  const std::string elsewhere = home + "archives/";
  std::filesystem::create_directory(elsewhere);
  // One answer for each of the three runs, in order: save in the home folder, save in the other
  // folder, cancel. They must be queued before the first run.
  Prompts.ExpectSaveFile(QString::fromStdString(home + "20240105_1.001"));
  Prompts.ExpectSaveFile(QString::fromStdString(elsewhere + "20240105_1.001"));
  Prompts.ExpectSaveFile(std::nullopt);
  std::vector<QString> progress;
  Prompts.OnProcessEvents([&] {
    // The progress window stays as it was made while the archive is written.
    const TfrmProgress* shown = ShownProgress();
    // A failed ASSERT returns from this callback only, which keeps the null pointer from being
    // used below; the command itself runs on.
    ASSERT_NE(shown, nullptr);
    progress.push_back(shown->lblStatus->text() + "|" + QString::number(shown->ProgressBar->value()));
  });

  for (int run = 0; run < 3; ++run) TBackupCommand(Host).Run();

  const std::vector<testing::TSeenPrompt>& seen = Prompts.Seen();
  ASSERT_EQ(seen.size(), 3u);
  const TFileDialogOptions& first = seen[0].FileOptions;
  EXPECT_EQ(first.Title, "Backup Belvane Data To File");
  EXPECT_EQ(first.Filter, "Backup files (*.001)");
  EXPECT_EQ(first.DefaultSuffix, "001");
  EXPECT_TRUE(first.OverwritePrompt);
  EXPECT_TRUE(first.PathMustExist);
  EXPECT_FALSE(first.FileMustExist);
  // No folder remembered yet: the home folder.
  EXPECT_EQ(first.Folder.toStdString(), home);
  EXPECT_EQ(first.FileName.toStdString(), home + "20240105_1.001");
  // The first archive exists now, so the same day's next name is _2; the
  // dialog opens where the last backup went.
  EXPECT_EQ(seen[1].FileOptions.Folder.toStdString(), home);
  EXPECT_EQ(seen[1].FileOptions.FileName.toStdString(), home + "20240105_2.001");
  EXPECT_EQ(seen[2].FileOptions.Folder.toStdString(), elsewhere);
  // The second run wrote number 1 in this folder, so the third run proposes 2 here, although the
  // home folder has its own number 1.
  EXPECT_EQ(seen[2].FileOptions.FileName.toStdString(), elsewhere + "20240105_2.001");

  EXPECT_GT(std::filesystem::file_size(home + "20240105_1.001"), 0u);
  EXPECT_GT(std::filesystem::file_size(elsewhere + "20240105_1.001"), 0u);
  // The folder is kept with its trailing slash, and the cancelled third run has not changed it.
  EXPECT_EQ(Context.Settings().ReadString("General", "Backup", ""), elsewhere);
  // Without this the loop below would pass even if no events had been processed during the
  // backups.
  ASSERT_FALSE(progress.empty());
  // An empty status text, the separator and a bar at 0.
  for (const QString& state : progress) EXPECT_EQ(state, "|0");
  EXPECT_EQ(ShownProgress(), nullptr);
  // One window existed before the first run, and each of the three runs destroys the current one
  // and makes another, the cancelled run included: 1 + 3 made, 3 destroyed, one left.
  EXPECT_EQ(Counts.Created, 4);
  EXPECT_EQ(Counts.Destroyed, 3);
  EXPECT_NE(Host.Child(), nullptr);
  // Each archive written is named in the status bar as it is finished.
  EXPECT_EQ(Host.StatusLines,
            (std::vector<QString>{QString::fromStdString("Backup finished: " + home + "20240105_1.001"),
                                  QString::fromStdString("Backup finished: " + elsewhere + "20240105_1.001")}));
}

TEST_F(BackupCommand, CancelWritesNothingButStillMakesTheCustomerWindowAgain) {
  Clock.Set(2024, 1, 5);
  Prompts.ExpectSaveFile(std::nullopt);
  TBackupCommand(Host).Run();
  EXPECT_FALSE(std::filesystem::exists(Context.AppDir() + "20240105_1.001"));
  // Not even the settings file: the folder is remembered only for a backup.
  EXPECT_FALSE(std::filesystem::exists(Context.IniFileName()));
  // The window from before the run plus the one made after the cancel.
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  EXPECT_NE(Host.Child(), nullptr);
  EXPECT_TRUE(Host.StatusLines.empty());
}

TEST_F(BackupCommand, AnArchiveThatCannotBeWrittenIsReportedAndNeverSaidFinished) {
  Clock.Set(2024, 1, 5);
  const std::string archive = Context.AppDir() + "20240105_1.001";
  // A folder where the archive should be: it cannot be created.
  std::filesystem::create_directory(archive);
  Prompts.ExpectSaveFile(QString::fromStdString(archive));
  Prompts.ExpectBox("Cannot write to archive", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  TBackupCommand(Host).Run();
  Prompts.VerifyDone();
  EXPECT_TRUE(Host.StatusLines.empty());
  EXPECT_NE(Host.Child(), nullptr);
}

TEST_F(BackupCommand, ClosesTheOpenPreviewsBeforeTheArchiveIsWritten) {
  Clock.Set(2024, 1, 5);
  TPreviewStandIn preview(Context, "invoice");
  int rounds = 0;
  Prompts.OnProcessEvents([&] {
    // Counts the calls so that the check below can prove the callback ran; otherwise the
    // expectation about the table might never have been tested.
    ++rounds;
    EXPECT_FALSE(preview.TableOpen());
  });
  Prompts.ExpectSaveFile(QString::fromStdString(Context.AppDir() + "20240105_1.001"));
  TBackupCommand(Host).Run();
  EXPECT_GT(rounds, 0);
  EXPECT_FALSE(preview.isVisible());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

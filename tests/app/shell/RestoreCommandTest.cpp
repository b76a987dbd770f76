/*
 * Checks the restore command from its question to its status line, using archives made by the real
 * backup command. A typical test adds rows, calls BackUp, changes the data, scripts the question
 * and the file dialog, and then runs the restore. The seller's tax rate exists twice, in the user
 * table and in Context, and the tests follow both. Prompts must be scripted in the order in which
 * the command will ask them.
 */
#include "app/shell/RestoreCommand.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <filesystem>
#include <fstream>

#include "MaintenanceTestHost.h"
#include "app/shell/BackupCommand.h"
#include "app/support/TableColumn.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TMaintenanceTest;
using testing::TPreviewStandIn;

// The scripted box compares the whole text, so the two spaces before "Continue?" matter.
const QString kQuestion = "Restoring will overwrite your entire database with your backup Database.  Continue?";

class RestoreCommand : public TMaintenanceTest {
 protected:
  // The customers' last names in primary-key order.
  std::vector<std::string> LastNames() { return testing::TableColumn(kDatabaseName, "customer", "LastName"); }

  // Changes the record the table stands on after opening, so the caller first adds the seller's
  // row. Context keeps its own copy of the rate, which this leaves alone; the test sets that
  // separately.
  void SetStoredTaxRate(double rate) {
    tarn::TTarnTable user;
    user.SetDatabaseName(kDatabaseName);
    user.SetTableName("user");
    user.Open();
    user.Edit();
    user.FieldByName("TaxRate")->SetAsFloat(rate);
    user.Post();
  }

  // Makes an archive of the database as it is now.
  std::string BackUp() {
    // The fixed date agrees with the 20240105 in the archive's name. The scripted save dialog
    // answers with this path, and the same path later answers the open dialog.
    Clock.Set(2024, 1, 5);
    const std::string archive = Context.AppDir() + "20240105_1.001";
    Prompts.ExpectSaveFile(QString::fromStdString(archive));
    TBackupCommand(Host).Run();
    return archive;
  }
};

TEST_F(RestoreCommand, BringsBackTheBackedUpRowsAndTheSellersTaxRate) {
  Data.AddRow("user", {{"UserID", "U0000001"}, {"Name", "Ann"}, {"TaxRate", "5"}});
  Data.AddRow("customer", {{"CustomerID", "C0000001"}, {"LastName", "Smith"}});
  Context.SetUserTaxRate(5);
  const std::string archive = BackUp();

  // From here on the data differs from the archive: a second customer, and rate 8 in both places.
  // Getting Smith alone and rate 5 back can then only come from the restore.
  Data.AddRow("customer", {{"CustomerID", "C0000002"}, {"LastName", "Jones"}});
  SetStoredTaxRate(8);
  Context.SetUserTaxRate(8);
  ASSERT_EQ(LastNames(), (std::vector<std::string>{"Smith", "Jones"}));

  TPreviewStandIn preview(Context, "customer");
  bool previewOpenDuringRestore = false;
  // The flag is gathered with |=, so one round with the preview's table open is enough to fail the
  // test.
  Prompts.OnProcessEvents([&] { previewOpenDuringRestore |= preview.TableOpen(); });
  Prompts.ExpectBox(kQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Prompts.ExpectOpenFile(QString::fromStdString(archive));
  const int createdBefore = Counts.Created;
  TRestoreCommand(Host).Run();

  // The file dialog comes after the question, so it is the last prompt seen.
  const TFileDialogOptions& options = Prompts.Seen().back().FileOptions;
  EXPECT_EQ(options.Title, "Restore Database From File");
  EXPECT_EQ(options.Filter, "Backup files (*.001)");
  EXPECT_EQ(options.DefaultSuffix, "001");
  EXPECT_EQ(options.FileName, "*.001");
  EXPECT_TRUE(options.FileMustExist);
  EXPECT_TRUE(options.ReadOnlyBox);
  EXPECT_FALSE(options.OverwritePrompt);

  EXPECT_FALSE(previewOpenDuringRestore);
  EXPECT_FALSE(preview.isVisible());
  EXPECT_EQ(LastNames(), (std::vector<std::string>{"Smith"}));
  // New invoices take the restored seller's rate, not the overwritten one's.
  EXPECT_EQ(Context.UserTaxRate(), 5);
  EXPECT_EQ(Counts.Created, createdBefore + 1);
  EXPECT_NE(Host.Child(), nullptr);
  // The backup said so too; the restore's line comes last.
  ASSERT_FALSE(Host.StatusLines.empty());
  EXPECT_EQ(Host.StatusLines.back().toStdString(), "Restore finished: " + archive);
}

TEST_F(RestoreCommand, ARestoredDatabaseWithoutASellerGivesNoTax) {
  // The archive is taken before the seller is added, so restoring it empties the user table again
  // and the rate must drop from 7.5 to 0.
  const std::string archive = BackUp();
  Data.AddRow("user", {{"UserID", "U0000001"}, {"Name", "Ann"}, {"TaxRate", "7.5"}});
  Context.SetUserTaxRate(7.5);
  Prompts.ExpectBox(kQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Prompts.ExpectOpenFile(QString::fromStdString(archive));
  TRestoreCommand(Host).Run();
  EXPECT_EQ(Context.UserTaxRate(), 0);
}

TEST_F(RestoreCommand, NoOrACancelledDialogLeavesTheCustomerWindowAlone) {
  for (const bool answerYes : {false, true}) {
    Prompts.ExpectBox(kQuestion, TBoxIcon::Question, TBoxButtons::YesNo,
                      answerYes ? TBoxAnswer::Yes : TBoxAnswer::No);
    // After No, no file dialog is scripted, so showing one would fail the test. After Yes, the
    // empty answer plays a cancelled dialog.
    if (answerYes) Prompts.ExpectOpenFile(std::nullopt);
    const QWidget* before = Host.Child();
    // No seller was added, so reading the rate again would give 0, as in the test above; a
    // remaining 3 shows that Context was left alone.
    Context.SetUserTaxRate(3);
    TRestoreCommand(Host).Run();
    Prompts.VerifyDone();
    EXPECT_EQ(Host.Child(), before);
    EXPECT_EQ(Counts.Created, 1);
    EXPECT_EQ(Counts.Destroyed, 0);
    EXPECT_EQ(Context.UserTaxRate(), 3);
    EXPECT_FALSE(Host.Commands().Running());
  }
  EXPECT_TRUE(Host.StatusLines.empty());
}

TEST_F(RestoreCommand, AnUnreadableArchiveIsReportedAndTheCustomerWindowComesBack) {
  const std::string archive = Context.AppDir() + "empty.001";
  // Creates an empty file and closes it at once. With parentheses instead of braces the line would
  // declare a variable named archive.
  std::ofstream{archive};
  Data.AddRow("customer", {{"CustomerID", "C0000001"}, {"LastName", "Smith"}});
  Context.SetUserTaxRate(3);
  Prompts.ExpectBox(kQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Prompts.ExpectOpenFile(QString::fromStdString(archive));
  // Two boxes must come in this order: first the error, then the notice about the data.
  Prompts.ExpectBox("Cannot read archive", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  Prompts.ExpectBox(kRestoreLeftDataText, TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
  TRestoreCommand(Host).Run();
  EXPECT_EQ(LastNames(), (std::vector<std::string>{"Smith"}));
  EXPECT_EQ(Context.UserTaxRate(), 3);
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  EXPECT_NE(Host.Child(), nullptr);
  // A restore that stopped never says it finished.
  EXPECT_TRUE(Host.StatusLines.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

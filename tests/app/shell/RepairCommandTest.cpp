/*
 * Runs the repair command against a test host and checks which calls reach the tables, what
 * progress is shown and what state is left behind. Host.Factory decides which maintenance object a
 * run works through: the engine's own, a counting wrapper around it, or a fake that touches no
 * tables. Prompts.OnProcessEvents hooks a callback into the running command, so the progress
 * window and the disabled actions are observed while it works. Counts already holds the fixture's
 * one customer window, so a single close and reopen reads as Created 2 and Destroyed 1.
 */
#include "app/shell/RepairCommand.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "MaintenanceTestHost.h"
#include "app/shell/BackupCommand.h"
#include "app/shell/RestoreCommand.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TCountingMaintenance;
using testing::TMaintenanceTest;
using testing::TPreviewStandIn;

TEST(RepairPercents, EachStepRoundsHalfToEvenAndStopsAtOneHundred) {
  struct TCase {
    std::size_t Tables;
    std::vector<int> Percents;
  };
  // The step is 100 divided by the table count, rounded to a whole number, and each entry is a
  // multiple of that step. Eight tables give 12.5, which goes to the even 12, so the list ends at
  // 96. Thirteen give about 7.69, rounded to 8, and the thirteenth multiple, 104, is cut to 100.
  // The last value therefore need not be 100.
  const TCase cases[] = {
      {0, {}},
      {1, {100}},
      {3, {33, 66, 99}},
      {5, {20, 40, 60, 80, 100}},
      {7, {14, 28, 42, 56, 70, 84, 98}},
      {8, {12, 24, 36, 48, 60, 72, 84, 96}},
      {13, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 100}},
  };
  for (const TCase& c : cases) EXPECT_EQ(RepairPercents(c.Tables), c.Percents) << c.Tables << " tables";
}

// A database of Names that repairs nothing, or fails on the table FailOn.
class TFakeMaintenance final : public TTableMaintenance {
 public:
  // An empty failOn means that nothing fails, as long as no table in names has an empty name.
  TFakeMaintenance(std::vector<std::string> names, std::string failOn = {})
      : FNames(std::move(names)), FFailOn(std::move(failOn)) {}

  std::vector<std::string> TableNames() override { return FNames; }
  void RepairTable(const std::string& table, bool) override {
    if (table == FFailOn) throw std::runtime_error("Cannot repair " + table);
  }
  // The empty name is the primary index, so a fake table still gets one optimisation.
  std::vector<std::string> IndexNames(const std::string&) override { return {""}; }
  void OptimizeTable(const std::string&, const std::string&, bool) override {}

 private:
  std::vector<std::string> FNames;
  std::string FFailOn;
};

std::vector<std::string> TableNames(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("t" + std::to_string(i));
  return names;
}

using RepairCommand = TMaintenanceTest;

TEST_F(RepairCommand, RepairsEachTableWithItsIndexesRebuiltThenOptimisesOncePerIndexKeepingBackups) {
  std::vector<testing::TMaintenanceCall> calls;
  std::vector<std::vector<std::string>> indexLists;
  // The wrapper records into these local vectors, so they must outlive the run. The real
  // maintenance inside it does the work, which is why backup files can be checked on disk below.
  Host.Factory = [&](tarn::TTarnDatabase& db) {
    return std::make_unique<TCountingMaintenance>(std::make_unique<TTarnTableMaintenance>(db), calls, indexLists);
  };
  // Read before the run, so the expected order comes from the database and not from what the
  // command did.
  const std::vector<std::string> tables = TTarnTableMaintenance(Host.DB()).TableNames();
  ASSERT_EQ(tables.size(), 13u);
  TRepairCommand(Host).Run();

  // Per table, in the database's order: one forced repair, its index list,
  // then one optimisation per listed index keeping backups.
  ASSERT_EQ(indexLists.size(), tables.size());
  std::vector<testing::TMaintenanceCall> expected;
  // For customer, with the indexes "" and "Name", this adds four entries: repair, indexes,
  // optimize "" and optimize "Name".
  for (std::size_t t = 0; t < tables.size(); ++t) {
    expected.push_back({"repair", tables[t], "", true});
    expected.push_back({"indexes", tables[t], "", false});
    for (const std::string& index : indexLists[t]) expected.push_back({"optimize", tables[t], index, true});
  }
  EXPECT_EQ(calls, expected);
  // The lists are the tables' own: customer has its primary index and Name.
  const auto customer = std::find(tables.begin(), tables.end(), "customer");
  ASSERT_NE(customer, tables.end());
  EXPECT_EQ(indexLists[customer - tables.begin()], (std::vector<std::string>{"", "Name"}));

  // The previous files lie beside each table, under the engine's backup
  // extensions.
  for (const std::string& table : tables) {
    const std::string base = (Data.Path() / table).string();
    EXPECT_TRUE(std::filesystem::exists(base + ".dbk")) << table;
    EXPECT_TRUE(std::filesystem::exists(base + ".ibk")) << table;
    // A blob backup belongs only to a table with a blob file, so the two files are either both
    // there or both absent.
    EXPECT_EQ(std::filesystem::exists(base + ".bbk"), std::filesystem::exists(base + ".blb")) << table;
  }
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  EXPECT_NE(Host.Child(), nullptr);
}

TEST_F(RepairCommand, LabelsCountTheTablesAndTheWindowGoesAtTheEnd) {
  struct TCase {
    std::size_t Tables;
    std::vector<int> Percents;
  };
  const TCase cases[] = {
      {3, {33, 66, 99}},
      {5, {20, 40, 60, 80, 100}},
      {8, {12, 24, 36, 48, 60, 72, 84, 96}},
      {13, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 100}},
      {0, {}},
  };
  for (const TCase& c : cases) {
    Host.Factory = [&](tarn::TTarnDatabase&) { return std::make_unique<TFakeMaintenance>(TableNames(c.Tables)); };
    std::vector<QString> labels;
    std::vector<int> bar;
    // This runs once per table, so both lists stay empty when there are none. The ASSERT leaves
    // only the callback when it fails; the command and the test go on.
    Prompts.OnProcessEvents([&] {
      TfrmProgress* progress = ShownProgress();
      ASSERT_NE(progress, nullptr);
      labels.push_back(progress->lblStatus->text());
      bar.push_back(progress->ProgressBar->value());
    });
    TRepairCommand(Host).Run();

    std::vector<QString> expected;
    for (int percent : c.Percents) expected.push_back(QString("Repairing %1%").arg(percent));
    EXPECT_EQ(labels, expected) << c.Tables << " tables";
    EXPECT_EQ(bar, c.Percents) << c.Tables << " tables";
    EXPECT_EQ(ShownProgress(), nullptr);
    // The customer window is made again, even when there was nothing to do.
    EXPECT_NE(Host.Child(), nullptr);
  }
  // The fixture's window plus one reopened in each of the five cases makes 6 created; one closed
  // per case makes 5 destroyed.
  EXPECT_EQ(Counts.Created, 6);
  EXPECT_EQ(Counts.Destroyed, 5);
}

TEST_F(RepairCommand, AFailedRepairStillGivesBackTheCustomerWindowTheMenuAndTheCursor) {
  Host.Factory = [](tarn::TTarnDatabase&) {
    return std::make_unique<TFakeMaintenance>(std::vector<std::string>{"a", "b", "c"}, "b");
  };
  // Table a is repaired and followed by one round of events. The failure on b comes before a
  // second round, so the count stays at 1.
  int rounds = 0;
  Prompts.OnProcessEvents([&] { ++rounds; });
  // EXPECT_THROW checks only the type, so the inner catch compares the message and then throws
  // again for the macro to see.
  EXPECT_THROW(
      try { TRepairCommand(Host).Run(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot repair b");
        throw;
      },
      std::runtime_error);
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(ShownProgress(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Host.Commands().Running());
  EXPECT_TRUE(Host.Repair.isEnabled());
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  EXPECT_NE(Host.Child(), nullptr);
}

TEST_F(RepairCommand, ACustomerWindowThatCannotBeMadeAgainIsReportedWithoutHidingTheRepairsOwnFailure) {
  for (const bool repairFails : {false, true}) {
    Host.Factory = [&](tarn::TTarnDatabase&) {
      return std::make_unique<TFakeMaintenance>(std::vector<std::string>{"a"}, repairFails ? "a" : "");
    };
    // The box is expected in both passes: a window that cannot be reopened is told to the user,
    // while a failed repair still leaves Run as an exception.
    Host.FailChild = true;
    Prompts.ExpectBox("Cannot open customer.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    if (repairFails)
      EXPECT_THROW(TRepairCommand(Host).Run(), std::runtime_error);
    else
      EXPECT_NO_THROW(TRepairCommand(Host).Run());
    Prompts.VerifyDone();
    EXPECT_EQ(Host.Child(), nullptr);
    EXPECT_FALSE(Host.Commands().Running());
    EXPECT_TRUE(Host.Repair.isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The first pass ends without a customer window, so one is made here for the second pass to
    // start from.
    Host.FailChild = false;
    Host.CreateChild();
  }
}

TEST_F(RepairCommand, ATableHeldOpenElsewhereFailsTheRepairAndTheCustomerWindowComesBack) {
  // Host.Factory stays as the fixture set it, so the error comes from the engine itself when the
  // repair meets this exclusive hold on invoice.
  tarn::TTarnTable holder;
  holder.SetDatabaseName(kDatabaseName);
  holder.SetTableName("invoice");
  holder.SetExclusive(true);
  holder.Open();
  EXPECT_THROW(TRepairCommand(Host).Run(), tarn::ETarnEngineError);
  holder.Close();
  EXPECT_EQ(ShownProgress(), nullptr);
  EXPECT_EQ(Counts.Created, 2);
  EXPECT_EQ(Counts.Destroyed, 1);
  EXPECT_NE(Host.Child(), nullptr);
}

TEST_F(RepairCommand, WhileItRunsTheOtherCommandsAreDisabledAndDoNothing) {
  // Disabled beforehand to show that the run gives each action its earlier state back instead of
  // enabling them all at the end.
  Host.Restore.setEnabled(false);
  Host.Factory = [](tarn::TTarnDatabase&) { return std::make_unique<TFakeMaintenance>(TableNames(2)); };
  int rounds = 0;
  Prompts.OnProcessEvents([&] {
    ++rounds;
    for (QAction* action : {&Host.Repair, &Host.Backup, &Host.Restore, &Host.Exit})
      EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    const int created = Counts.Created;
    // Reached anyway (a queued click), they ask nothing and touch nothing:
    // the scripted prompts fail on any question.
    TBackupCommand(Host).Run();
    TRestoreCommand(Host).Run();
    // A nested repair that really started would process events and enter this callback again,
    // taking rounds past the two that two tables give.
    TRepairCommand(Host).Run();
    EXPECT_EQ(Counts.Created, created);
    EXPECT_EQ(Host.Child(), nullptr);
  });
  TRepairCommand(Host).Run();
  EXPECT_EQ(rounds, 2);
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_TRUE(Host.Repair.isEnabled());
  EXPECT_TRUE(Host.Backup.isEnabled());
  EXPECT_TRUE(Host.Exit.isEnabled());
  EXPECT_FALSE(Host.Restore.isEnabled());
}

TEST_F(RepairCommand, ClosesTheOpenPreviewsBeforeTakingTheTables) {
  TPreviewStandIn preview(Context, "invoice");
  // The repair takes each table exclusively: with the preview's table still
  // open it would fail on invoice.
  TRepairCommand(Host).Run();
  EXPECT_FALSE(preview.TableOpen());
  EXPECT_FALSE(preview.isVisible());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

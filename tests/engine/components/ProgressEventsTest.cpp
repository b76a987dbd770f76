/*
 * Checks that progress, log and data-loss reports made by a cursor or a statement reach the
 * TProgressEvents handler of the running operation and no other. The handlers write short texts
 * into Calls, and the tests compare that list. ConnectCursor or ConnectStatement returns a
 * TEventConnection that must be kept in a variable for as long as reports should arrive; its
 * destruction cuts them off, also when an exception ends the block. The inner blocks in the tests
 * mark that span, and reports made after them must leave no trace.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/Component.h"
#include "engine/components/ProgressEvents.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/SqlConstants.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// What the events received, one text per call.
class ProgressEventsTest : public ::testing::Test {
 protected:
  // The event compares the sender's address with the fixture's Sender. A different one adds a
  // suffix that no expected text has, so a wrong sender fails the comparison. A report of 10 for
  // import is recorded as "import 10".
  TProgressEvent RecordProgress(const std::string& name) {
    // The name is copied because the handler is called after RecordProgress has returned.
    return [this, name](dataset::TComponent& from, std::uint16_t percent) {
      Calls.push_back(name + " " + std::to_string(percent) + (&from == &Sender ? "" : " (other sender)"));
    };
  }
  TSteppedProgressEvent RecordStep(const std::string& name) {
    return [this, name](dataset::TComponent&, const std::string& step, std::uint16_t percent) {
      Calls.push_back(name + " " + step + " " + std::to_string(percent));
    };
  }
  TLogEvent RecordLog(const std::string& name) {
    return [this, name](dataset::TComponent&, const std::string& line) { Calls.push_back(name + " " + line); };
  }
  // Every operation's progress (and log) events record under their own
  // names, so a call that reaches the wrong event shows.
  void RecordEveryOperation() {
    Events.SetOnImportProgress(RecordProgress("import"));
    Events.SetOnExportProgress(RecordProgress("export"));
    Events.SetOnLoadFromStreamProgress(RecordProgress("load"));
    Events.SetOnSaveToStreamProgress(RecordProgress("save"));
    Events.SetOnIndexProgress(RecordProgress("index"));
    Events.SetOnOptimizeProgress(RecordProgress("optimize"));
    Events.SetOnAlterProgress(RecordProgress("alter"));
    Events.SetOnVerifyProgress(RecordStep("verify"));
    Events.SetOnVerifyLog(RecordLog("verify-log"));
    Events.SetOnRepairProgress(RecordStep("repair"));
    Events.SetOnRepairLog(RecordLog("repair-log"));
    Events.SetOnUpgradeProgress(RecordStep("upgrade"));
    Events.SetOnUpgradeLog(RecordLog("upgrade-log"));
  }

  TSqlTestDatabase Database{TSqlTestDatabase::TPlace::Memory};
  dataset::TComponent Sender;
  TProgressEvents Events;
  std::vector<std::string> Calls;
};

TEST_F(ProgressEventsTest, EachOperationReachesItsOwnEvents) {
  RecordEveryOperation();

  const struct {
    TProgressOperation Operation;
    std::vector<std::string> Expected;
  } cases[] = {
      {TProgressOperation::Import, {"import 10"}},
      {TProgressOperation::Export, {"export 10"}},
      {TProgressOperation::LoadFromStream, {"load 10"}},
      {TProgressOperation::SaveToStream, {"save 10"}},
      {TProgressOperation::Index, {"index 10"}},
      {TProgressOperation::Optimize, {"optimize 10"}},
      {TProgressOperation::Alter, {"alter 10"}},
      {TProgressOperation::Verify, {"verify Step 0", "verify-log line"}},
      {TProgressOperation::Repair, {"repair Step 0", "repair-log line"}},
      {TProgressOperation::Upgrade, {"upgrade Step 0", "upgrade-log line"}},
  };
  // One cursor serves all the cases, so a connection that outlived its block would show up in the
  // next case's list.
  TDataCursor cursor(*Database.Directory);
  for (const auto& c : cases) {
    Calls.clear();
    {
      const TEventConnection connection = ConnectCursor(cursor, Events, Sender, c.Operation);
      // The same three reports are made for each operation, and the connection decides which pass.
      // A plain operation takes the percentage and drops the step and the log line; verify, repair
      // and upgrade drop the bare percentage and take the other two.
      cursor.ReportProgress(10);
      // A stepped operation announces each step with 0 done.
      const TProgressReporter step = cursor.NewStepReporter("Step", 10);
      cursor.ReportLog("line");
    }
    // Gone with the connection.
    cursor.ReportProgress(99);
    cursor.ReportLog("late");
    EXPECT_EQ(Calls, c.Expected) << static_cast<int>(c.Operation);
  }
}

TEST_F(ProgressEventsTest, ExportReportsItsProgressToTheExportEvent) {
  Database.CreateOrders();
  for (std::int32_t id = 1; id <= 3; ++id)
    Database.AppendRow("orders", {{"OrderID", ValueBytes<std::int32_t>(id)}});
  Events.SetOnExportProgress(RecordProgress("export"));
  Events.SetOnImportProgress(RecordProgress("import"));

  TDataCursor cursor(*Database.Directory);
  cursor.SetTableName("orders");
  cursor.Open({});
  const std::vector<const TFieldDescriptor*> fields = {&cursor.GetFieldDesc(1)};
  {
    const TEventConnection connection = ConnectCursor(cursor, Events, Sender, TProgressOperation::Export);
    EXPECT_EQ(cursor.ExportTable(Database.Folder.File("orders.txt"), {}, fields), 3);
  }
  ASSERT_FALSE(Calls.empty());
  // Only the last value is fixed; how many reports come before it is left open. In the loop below,
  // rfind with start 0 can match only at the beginning, so it tests for a prefix.
  EXPECT_EQ(Calls.back(), "export 100");
  for (const std::string& call : Calls) EXPECT_EQ(call.rfind("export ", 0), 0u) << call;

  Calls.clear();
  // Without a connection the same cursor exports in silence.
  cursor.ExportTable(Database.Folder.File("again.txt"), {}, fields);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(ProgressEventsTest, DataLostAnswersGoBackToTheEngine) {
  Events.SetOnDataLost([this](dataset::TComponent&, TDataLossCause cause, const std::string& context,
                              bool& continueOperation, bool& stopAsking) {
    Calls.push_back(std::to_string(static_cast<int>(cause)) + " " + context + (continueOperation ? " go" : " stop"));
    continueOperation = false;
    stopAsking = true;
  });
  TDataCursor cursor(*Database.Directory);
  bool stopAsking = false;
  bool continueOperation = true;
  {
    const TEventConnection connection = ConnectCursor(cursor, Events, Sender, TProgressOperation::Alter);
    // ReportDataLost takes the two flags in the opposite order to the handler. Their different
    // start values expose a mix-up: swapped, the handler would see false first and record "stop"
    // instead of "go", and both answers would come back wrong.
    cursor.ReportDataLost(TDataLossCause::dlKeyViolation, "ByName", stopAsking, continueOperation);
  }
  EXPECT_EQ(Calls, std::vector<std::string>{"1 ByName go"});
  EXPECT_TRUE(stopAsking);
  EXPECT_FALSE(continueOperation);

  // Only an alteration asks.
  Calls.clear();
  const TEventConnection connection = ConnectCursor(cursor, Events, Sender, TProgressOperation::Import);
  cursor.ReportDataLost(TDataLossCause::dlKeyViolation, "ByName", stopAsking, continueOperation);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(ProgressEventsTest, ConnectionIsDroppedWhenTheOperationFails) {
  Events.SetOnOptimizeProgress(RecordProgress("optimize"));
  TDataCursor cursor(*Database.Directory);
  try {
    // The throw unwinds this block and destroys the connection before the catch is entered, so the
    // later report of 100 finds nobody.
    const TEventConnection connection = ConnectCursor(cursor, Events, Sender, TProgressOperation::Optimize);
    cursor.ReportProgress(50);
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  cursor.ReportProgress(100);
  EXPECT_EQ(Calls, std::vector<std::string>{"optimize 50"});
}

TEST_F(ProgressEventsTest, StatementIsToldOnlyOfAssignedEvents) {
  std::unique_ptr<TQueryStatement> statement = Database.NewStatement();
  Events.SetOnUpgradeLog(RecordLog("upgrade-log"));
  {
    // Only the log handler is assigned, so only Log is set on the statement, even though an
    // upgrade also has a step event.
    const TEventConnection connection = ConnectStatement(*statement, Events, Sender, sk::UpgradeTable);
    // An upgrade without a step listener writes no step texts.
    EXPECT_FALSE(statement->GetCallbacks().StepProgress.IsSet());
    EXPECT_TRUE(statement->GetCallbacks().Log.IsSet());
    statement->DoLog("upgraded");
  }
  EXPECT_FALSE(statement->GetCallbacks().Log.IsSet());
  EXPECT_EQ(Calls, std::vector<std::string>{"upgrade-log upgraded"});
}

TEST_F(ProgressEventsTest, StatementKindsConnectTheirOperationsEvents) {
  const struct {
    std::uint8_t Kind;
    std::vector<std::string> Expected;
  } cases[] = {
      {sk::AlterTable, {"alter 5", "lost"}},
      {sk::OptimizeTable, {"optimize 5"}},
      {sk::ExportTable, {"export 5"}},
      {sk::ImportTable, {"import 5"}},
      {sk::VerifyTable, {"verify s 5", "verify-log l"}},
      {sk::RepairTable, {"repair s 5", "repair-log l"}},
      {sk::UpgradeTable, {"upgrade s 5", "upgrade-log l"}},
      {sk::CreateIndex, {"index 5"}},
      // Rows of these go to the query's own progress event.
      {sk::Select, {}},
      {sk::Update, {}},
      {sk::StartTransaction, {}},
  };
  RecordEveryOperation();
  Events.SetOnDataLost([this](dataset::TComponent&, TDataLossCause, const std::string&, bool&, bool&) {
    Calls.push_back("lost");
  });
  std::unique_ptr<TQueryStatement> statement = Database.NewStatement();
  for (const auto& c : cases) {
    Calls.clear();
    {
      const TEventConnection connection = ConnectStatement(*statement, Events, Sender, c.Kind);
      bool stopAsking = false;
      bool continueOperation = true;
      // All four kinds of report are sent for each statement kind; Expected lists those that pass,
      // in this order. AlterTable gives "alter 5" and "lost", Select nothing, though every event
      // has a handler.
      statement->DoProgress(5);
      statement->DoStepProgress("s", 5);
      statement->DoLog("l");
      statement->DoDataLost(TDataLossCause::dlUnknown, "", stopAsking, continueOperation);
    }
    const TStatementCallbacks& callbacks = statement->GetCallbacks();
    // All four must be empty again, as the same statement goes on to the next kind.
    EXPECT_FALSE(callbacks.Progress.IsSet() || callbacks.StepProgress.IsSet() || callbacks.Log.IsSet() ||
                 callbacks.DataLost.IsSet());
    // Kind is a std::uint8_t, which a stream would print as a character without the conversion.
    EXPECT_EQ(Calls, c.Expected) << "kind " << int(c.Kind);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// The maintenance commands' tests run against this stand-in for the main
// window: the real database component on a data folder holding the
// program's tables, a stand-in customer window holding one open table, the
// one-at-a-time guard with the menu's actions registered, scripted prompts
// and a clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/AppContext.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/frmProgress.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/ScriptedPrompts.h"
#include "app/support/StandInChild.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

class TMaintenanceTestHost final : public TMaintenanceHost {
 public:
  TMaintenanceTestHost(TAppContext& context, TStandInCounts& counts)
      : FContext(context), FCounts(counts), FDB(std::make_unique<tarn::TTarnDatabase>(nullptr)) {
    OpenBelvaneDatabase(*FDB, context.DataDir(), context.AppDir());
    for (QAction* action : {&Repair, &Backup, &Restore, &Exit}) FCommands.Register(action);
  }
  // The child's table closes before the database, as in the main window.
  ~TMaintenanceTestHost() override {
    FChild.reset();
    FDB.reset();
  }

  TAppContext& Context() const override { return FContext; }
  tarn::TTarnDatabase& DB() const override { return *FDB; }
  QWidget* Child() const override { return FChild.get(); }
  void CloseChild() override { FChild.reset(); }
  void CreateChild() override {
    CloseChild();
    if (FailChild) throw std::runtime_error("Cannot open customer");
    FChild = std::make_unique<TStandInChild>(FCounts);
  }
  TMaintenanceCommands& Commands() override { return FCommands; }
  std::unique_ptr<TTableMaintenance> NewTableMaintenance() override {
    return Factory ? Factory(*FDB) : std::make_unique<TTarnTableMaintenance>(*FDB);
  }

  void ShowStatus(const QString& text, const QString& path) override { StatusLines.push_back(text + path); }

  // What a repair runs through; empty: the engine's.
  TTableMaintenanceFactory Factory;
  // What the commands said in the status bar, in order.
  std::vector<QString> StatusLines;
  // The customer window cannot be made while set.
  bool FailChild = false;
  QAction Repair{"Repair"}, Backup{"Backup"}, Restore{"Restore"}, Exit{"Exit"};

 private:
  TAppContext& FContext;
  TStandInCounts& FCounts;
  std::unique_ptr<tarn::TTarnDatabase> FDB;
  std::unique_ptr<TStandInChild> FChild;
  TMaintenanceCommands FCommands;
};

// A report preview whose report holds a table open until it closes: shown
// and among the context's previews, as the program's previews are while
// the consultant looks at them.
class TPreviewStandIn : public QWidget {
 public:
  TPreviewStandIn(TAppContext& context, const std::string& table) {
    FTable.SetDatabaseName(kDatabaseName);
    FTable.SetTableName(table);
    FTable.Open();
    show();
    context.Previews().Add(this);
  }
  bool TableOpen() const { return FTable.GetActive(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    FTable.Close();
    event->accept();
  }

 private:
  tarn::TTarnTable FTable;
};

// The shared state of a maintenance test: the program's tables in a data
// folder, scripted prompts with the error box installed, a set clock and
// the context, and the counts of the stand-in customer windows made.
class TMaintenanceTestBase : public ::testing::Test {
 protected:
  // The progress window while one is shown, else nil.
  static TfrmProgress* ShownProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* progress = qobject_cast<TfrmProgress*>(widget); progress && progress->isVisible()) return progress;
    return nullptr;
  }

  TAppEnvironment Environment;
  TAppDataFolder Data;
  TScriptedPrompts Prompts;
  TExceptionGuard Guard{Prompts};
  TManualClock Clock;
  TAppContext Context{TProgramFolders{Environment.Home().string() + "/",
                                      Environment.Home().string() + "/belvane.ini", Data.Directory()},
                      Prompts, Clock};
  TStandInCounts Counts;
};

// A test with the host and its customer window made.
class TMaintenanceTest : public TMaintenanceTestBase {
 protected:
  TMaintenanceTest() { Host.CreateChild(); }

  TMaintenanceTestHost Host{Context, Counts};
};

// One call that reached the table maintenance.
struct TMaintenanceCall {
  std::string Kind;  // "repair", "indexes" or "optimize"
  std::string Table;
  std::string Index;
  bool Flag = false;  // forced index rebuild, keeping backups
  bool operator==(const TMaintenanceCall&) const = default;
};

// Passes every call on to the engine's maintenance and writes it down.
class TCountingMaintenance final : public TTableMaintenance {
 public:
  TCountingMaintenance(std::unique_ptr<TTableMaintenance> inner, std::vector<TMaintenanceCall>& calls,
                       std::vector<std::vector<std::string>>& indexLists)
      : FInner(std::move(inner)), FCalls(calls), FIndexLists(indexLists) {}

  std::vector<std::string> TableNames() override { return FInner->TableNames(); }
  void RepairTable(const std::string& table, bool forceIndexRebuild) override {
    FCalls.push_back({"repair", table, "", forceIndexRebuild});
    FInner->RepairTable(table, forceIndexRebuild);
  }
  std::vector<std::string> IndexNames(const std::string& table) override {
    FCalls.push_back({"indexes", table, "", false});
    FIndexLists.push_back(FInner->IndexNames(table));
    return FIndexLists.back();
  }
  void OptimizeTable(const std::string& table, const std::string& index, bool keepBackups) override {
    FCalls.push_back({"optimize", table, index, keepBackups});
    FInner->OptimizeTable(table, index, keepBackups);
  }

 private:
  std::unique_ptr<TTableMaintenance> FInner;
  std::vector<TMaintenanceCall>& FCalls;
  std::vector<std::vector<std::string>>& FIndexLists;
};

}  // namespace belvane::testing

// What the main window's and the start-up's tests share: a home and runtime
// folder of the test's own, a data folder with the program's tables, the
// scripted prompts, a clock the test sets, and a stand-in customer window
// that counts its lives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/AppContext.h"
#include "app/shell/frmMain.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/ScriptedPrompts.h"
#include "app/support/StandInChild.h"

namespace belvane::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() { Clock.Set(2024, 1, 5, 13, 2, 3); }

  std::string AppDir() const { return Env.Home().string() + "/"; }
  std::string IniFileName() const { return AppDir() + "belvane.ini"; }

  // The context a start would make, on the test's data folder.
  TAppContext& Context() {
    if (!FContext)
      FContext = std::make_unique<TAppContext>(TProgramFolders{AppDir(), IniFileName(), Data.Directory()}, Prompts,
                                               Clock);
    return *FContext;
  }

  // Stand-in children, counted in Counts.
  TfrmMain::TParts Parts() {
    return {[this](TfrmMain&) -> QWidget* { return new TStandInChild(Counts); }, {}};
  }

  // Declared in the order they must be made; freed the other way round.
  TAppEnvironment Env;
  TAppDataFolder Data;
  TManualClock Clock;
  TScriptedPrompts Prompts;
  TStandInCounts Counts;

 private:
  std::unique_ptr<TAppContext> FContext;
};

}  // namespace belvane::testing

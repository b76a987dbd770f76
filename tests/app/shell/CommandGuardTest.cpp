/*
 * Checks the guard that lets one maintenance command run at a time. Actions are registered with a
 * shared command list; a run object that starts disables them and its destructor gives back their
 * earlier states, so the braces in each test mark where a run ends. A run made while another is
 * active reports that it has not started and changes nothing.
 */
#include "app/shell/CommandGuard.h"

#include <gtest/gtest.h>

#include <QAction>
#include <memory>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(CommandGuard, DisablesTheRegisteredActionsWhileACommandRunsAndGivesBackTheirStates) {
  QAction repair("Repair"), backup("Backup"), remove("Delete");
  remove.setEnabled(false);
  TMaintenanceCommands commands;
  for (QAction* action : {&repair, &backup, &remove}) commands.Register(action);

  {
    TCommandRun run(commands);
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(commands.Running());
    EXPECT_FALSE(repair.isEnabled());
    EXPECT_FALSE(backup.isEnabled());
    EXPECT_FALSE(remove.isEnabled());
  }
  EXPECT_FALSE(commands.Running());
  EXPECT_TRUE(repair.isEnabled());
  EXPECT_TRUE(backup.isEnabled());
  // Disabled before the command, so it stays disabled after it.
  EXPECT_FALSE(remove.isEnabled());
}

TEST(CommandGuard, ASecondCommandIsRefusedAndLeavesTheFirstOneInCharge) {
  QAction repair("Repair");
  TMaintenanceCommands commands;
  commands.Register(&repair);

  TCommandRun first(commands);
  ASSERT_TRUE(first.Started());
  {
    TCommandRun second(commands);
    EXPECT_FALSE(second.Started());
  }
  // The refused run's end must not give the actions back under the first.
  EXPECT_TRUE(commands.Running());
  EXPECT_FALSE(repair.isEnabled());
}

TEST(CommandGuard, ActionsDestroyedDuringACommandAreForgotten) {
  auto doomed = std::make_unique<QAction>("Exit");
  QAction kept("Repair");
  TMaintenanceCommands commands;
  commands.Register(doomed.get());
  commands.Register(&kept);
  {
    TCommandRun run(commands);
    // The run began with this action registered, so its end must skip the destroyed object and
    // still enable the other.
    doomed.reset();
  }
  EXPECT_TRUE(kept.isEnabled());
  TCommandRun again(commands);
  EXPECT_TRUE(again.Started());
  EXPECT_FALSE(kept.isEnabled());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

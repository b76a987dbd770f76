/*
 * Disables the registered actions when a command's run is constructed and restores them when it is
 * destroyed, with one shared flag admitting a single run.
 */
#include "app/shell/CommandGuard.h"

#include <QAction>

namespace belvane {

void TMaintenanceCommands::Register(QAction* action) { FActions.emplace_back(action); }

TCommandRun::TCommandRun(TMaintenanceCommands& commands) : FCommands(commands) {
  if (FCommands.FRunning) return;
  FCommands.FRunning = true;
  FStarted = true;
  for (const QPointer<QAction>& action : FCommands.FActions) {
    if (!action) continue;
    // Saved before disabling; afterwards every action would read as disabled.
    FStates.emplace_back(action, action->isEnabled());
    action->setEnabled(false);
  }
}

TCommandRun::~TCommandRun() {
  if (!FStarted) return;
  for (const auto& [action, enabled] : FStates)
    if (action) action->setEnabled(enabled);
  FCommands.FRunning = false;
}

}  // namespace belvane

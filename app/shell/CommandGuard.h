// One maintenance command at a time. Repair, backup and restore process the
// pending window messages while they run, so the menu could start a second
// command (or a delete, or the exit) under the first one, freeing its tables
// or replacing its files. While a command runs, every registered action is
// disabled and a handler that is reached anyway does nothing.
#pragma once

#include <QPointer>
#include <utility>
#include <vector>

class QAction;

namespace belvane {

class TMaintenanceCommands {
 public:
  TMaintenanceCommands() = default;
  TMaintenanceCommands(const TMaintenanceCommands&) = delete;
  TMaintenanceCommands& operator=(const TMaintenanceCommands&) = delete;

  // Action is disabled while a command runs. An action destroyed meanwhile
  // is simply forgotten.
  void Register(QAction* action);
  // True while a command runs: a close request is refused then.
  bool Running() const { return FRunning; }

 private:
  friend class TCommandRun;

  std::vector<QPointer<QAction>> FActions;
  bool FRunning = false;
};

// One command's run. When no other command runs, it disables every
// registered action for as long as it lives and then gives each action back
// the state it had (an action that was disabled before stays disabled).
// When one runs already it changes nothing and Started is false: the caller
// must do nothing.
class TCommandRun {
 public:
  explicit TCommandRun(TMaintenanceCommands& commands);
  ~TCommandRun();
  TCommandRun(const TCommandRun&) = delete;
  TCommandRun& operator=(const TCommandRun&) = delete;

  bool Started() const { return FStarted; }

 private:
  TMaintenanceCommands& FCommands;
  bool FStarted = false;
  std::vector<std::pair<QPointer<QAction>, bool>> FStates;
};

}  // namespace belvane

// What the maintenance commands (repair, backup, restore) need of the main
// window: the shared context, the database, the customer window that they
// close before touching the files and make again afterwards, the one-at-a-
// time guard of its menu, and the table maintenance a repair runs through.
#pragma once

#include <QString>
#include <memory>

#include "app/shell/TableMaintenance.h"
#include "app/widgets/Guarded.h"

class QWidget;

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

class TAppContext;
class TMaintenanceCommands;

class TMaintenanceHost {
 public:
  virtual ~TMaintenanceHost() = default;

  virtual TAppContext& Context() const = 0;
  // The program's database component, connected.
  virtual tarn::TTarnDatabase& DB() const = 0;

  // The customer window, or nil when there is none.
  virtual QWidget* Child() const = 0;
  // Closes and frees the child at once, so its tables and queries are
  // closed when this returns; nothing when there is none.
  virtual void CloseChild() = 0;
  // Closes the child when there is one, makes a new one and places it.
  virtual void CreateChild() = 0;

  // The guard whose registered menu actions are disabled while a command
  // runs, and which refuses the window's close meanwhile.
  virtual TMaintenanceCommands& Commands() = 0;
  // The table maintenance of one repair: the engine's over DB, or what a
  // test handed the window.
  virtual std::unique_ptr<TTableMaintenance> NewTableMaintenance() = 0;
  // Tells the consultant, in the status bar, how a command ended: Text
  // followed by the file Path, which is shortened in its middle where the
  // status bar has no room for all of it.
  virtual void ShowStatus(const QString& text, const QString& path) = 0;
};

// Makes the customer window again when a command ends, however it ends, so
// the consultant never loses it to a failed repair, backup or restore. A
// failure to make it is shown in the error box: it must not hide the
// command's own failure, which is on its way to the caller.
class TChildRenewal {
 public:
  explicit TChildRenewal(TMaintenanceHost& host) : FHost(host) {}
  ~TChildRenewal() {
    RunGuarded([this] { FHost.CreateChild(); });
  }
  TChildRenewal(const TChildRenewal&) = delete;
  TChildRenewal& operator=(const TChildRenewal&) = delete;

 private:
  TMaintenanceHost& FHost;
};

}  // namespace belvane

// Restore Database: the database files replaced by those of an archive the
// consultant chooses, after a confirmation.
#pragma once

#include <QString>

namespace belvane {

class TMaintenanceHost;

// Shown when a restore stops and every table keeps its files.
extern const char* const kRestoreLeftDataText;
// The status line of a completed restore, followed by the archive's name.
extern const QString kRestoreFinishedText;

class TRestoreCommand {
 public:
  explicit TRestoreCommand(TMaintenanceHost& host) : FHost(host) {}

  // Refused (nothing happens) while another command runs. Closes every
  // preview, asks, then asks for the archive; only once one is chosen is the
  // customer window closed and the archive restored into the data folder,
  // all tables or none (TDatabaseRestore); a restore that stops with every
  // table put back shows its error, if any, and says the data were kept.
  // The customer window is made again afterwards, also after a failure;
  // after a completed restore the seller's tax rate is read again from the
  // restored database and the status bar says it finished.
  void Run();

 private:
  TMaintenanceHost& FHost;
};

}  // namespace belvane

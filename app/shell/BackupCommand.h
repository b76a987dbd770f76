// Backup Database: the database's data, index and BLOB files written into
// an archive the consultant names in a save dialog, split into volumes when
// the target file system would fill up.
#pragma once

#include <QString>
#include <string>

#include "backup/BackupFile.h"
#include "engine/base/DateTime.h"

namespace belvane {

class TMaintenanceHost;

// The status line of a completed backup, followed by the archive's name.
extern const QString kBackupFinishedText;

// The file name offered in Folder (ending in "/") for a backup made on
// Today: Folder + "yyyymmdd_<n>.001" with n the smallest number from 1 for
// which no such file exists. The hunt is bounded: when every name up to
// 9,999 exists, only Folder is offered.
std::string ProposeBackupFileName(const std::string& folder, tarn::TDateTime today);

// The archive settings of both backup and restore: every file, the fastest
// compression, every file restored, names without their folders, no file
// identifiers, archive attributes left alone.
void ConfigureBackupFile(TBackupFile& backup);

class TBackupCommand {
 public:
  explicit TBackupCommand(TMaintenanceHost& host) : FHost(host) {}

  // Refused (nothing happens) while another command runs. Closes every
  // preview and the customer window, asks for the archive's name, writes
  // the archive and remembers its folder in General/Backup; the customer
  // window is made again afterwards, also after a cancel or a failure. A
  // completed archive is named in the status bar.
  void Run();

 private:
  TMaintenanceHost& FHost;
};

}  // namespace belvane

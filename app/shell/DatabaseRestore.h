// Restore Database, all or nothing for every table: the archive is first
// extracted into a staging folder beside the data folder and read to its
// end marker; only then are the tables put in place, each table's data,
// index and BLOB files together, through the engine's recoverable table
// swap. A Cancel, a failure or a bad archive leaves the data folder as it
// was; a process killed while the tables are swapped leaves each table
// whole, its old or its new files, and the next open of a table finishes
// or undoes its own swap.
#pragma once

#include <string>

namespace tarn {
class TDataDirectory;
}

namespace belvane {

class TBackupFile;

class TDatabaseRestore {
 public:
  // data: the program's database folder; none of its tables may be open.
  explicit TDatabaseRestore(tarn::TDataDirectory& data);
  // Removes the staging folder, also after a failure.
  ~TDatabaseRestore();
  TDatabaseRestore(const TDatabaseRestore&) = delete;
  TDatabaseRestore& operator=(const TDatabaseRestore&) = delete;

  // Restores archive with backup, which reports its own errors. True when
  // every table of the archive now has its archived files; false when the
  // archive could not be read whole (the data folder is untouched then).
  // An engine error while the tables are swapped passes on: the table it
  // names keeps its old files.
  bool Run(TBackupFile& backup, const std::string& archive);

  // The staging folder of a data folder (with or without its trailing
  // "/"), ending with "/".
  static std::string StagingFolder(const std::string& dataFolder);
  // Removes what a restore left in the staging folder of dataFolder, and
  // the folder itself; files go through the engine's file system.
  static void RemoveStaging(const std::string& dataFolder);

 private:
  void SwapTablesIn();

  tarn::TDataDirectory& FData;
  std::string FStaging;
};

}  // namespace belvane

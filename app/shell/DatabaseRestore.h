// Restore Database, all or nothing for the whole database: the archive is
// first extracted into a staging folder beside the data folder and read to
// its end marker; only then are the tables put in place, every file of
// every table of the archive in one journalled swap (DatabaseRestoreSwap.h).
// A Cancel, a failure or a bad archive leaves the data folder as it was; a
// process killed while the files move leaves a journal that the next start
// ends before the database opens (FinishInterrupted): never some tables
// from the archive and others as they were.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "app/shell/DatabaseRestoreJournal.h"

namespace tarn {
class TDataDirectory;
struct TEngineSettings;
}

namespace belvane {

class TBackupFile;

class TDatabaseRestore {
 public:
  // data: the program's database folder; none of its tables may be open.
  explicit TDatabaseRestore(tarn::TDataDirectory& data);
  // Removes the staging folder, also after a failure, unless a swap left
  // its journal there.
  ~TDatabaseRestore();
  TDatabaseRestore(const TDatabaseRestore&) = delete;
  TDatabaseRestore& operator=(const TDatabaseRestore&) = delete;

  // Restores archive with backup. True when every table of the archive now
  // has its archived files. False when the data folder was left as it was:
  // the archive could not be read whole (backup reported that itself), or
  // a table could not be put in place and every table was put back
  // (SwapError then holds that error, unreported). A failure whose files
  // could not all be put back passes on; the next start ends it.
  bool Run(TBackupFile& backup, const std::string& archive);
  std::exception_ptr SwapError() const { return FSwapError; }

  // The staging folder of a data folder (with or without its trailing
  // "/"), ending with "/".
  static std::string StagingFolder(const std::string& dataFolder);
  // At start, before the database opens: ends the swap of a restore that
  // was killed (rolled back, or finished when every file was in), then
  // removes the staging folder. Its failures pass on. The journal's names
  // are checked against the table extensions of settings, by default those
  // of the program's engine component.
  static void FinishInterrupted(const std::string& dataFolder);
  static void FinishInterrupted(const std::string& dataFolder, const tarn::TEngineSettings& settings);
  // Removes what a restore left in the staging folder of dataFolder, and
  // the folder itself; files go through the engine's file system. Nothing
  // is removed while a swap's journal is there.
  static void RemoveStaging(const std::string& dataFolder);

 private:
  bool SwapTablesIn();
  std::vector<TRestoreFileMove> PlanMoves(tarn::TDataDirectory& staging, const std::vector<std::string>& tables) const;

  tarn::TDataDirectory& FData;
  std::string FStaging;
  std::exception_ptr FSwapError;
};

}  // namespace belvane

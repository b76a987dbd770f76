// Puts the files a restore staged in the place of the database's own, all
// or nothing for the whole database: never some tables from the archive
// and others as they were.
//
//   1. the journal (DatabaseRestoreJournal.h) names every file that moves;
//      it is on disk before the first move;
//   2. table by table, each old file moves into the swap folder and each
//      new one from the staging folder to its name in the data folder;
//   3. the three folders are flushed (the swap folder, which the old files
//      went to, first; then the data folder; then the staging folder) and
//      the journal renamed "journal.end": from here on the new files are
//      the database;
//   4. the old files are removed, then the journal.
//
// A failure before step 3 puts every moved file back before it passes on.
// A process killed meanwhile leaves the journal; the next start, before the
// database opens, rolls back or finishes from it (FinishInterrupted). Every
// file is created, renamed and removed through the engine's file system.
#pragma once

#include <string>
#include <vector>

#include "app/shell/DatabaseRestoreJournal.h"

namespace belvane {

class TDatabaseSwap {
 public:
  // The folders end with "/"; database names the data folder in errors;
  // settings gives the table extensions the moves are checked against.
  TDatabaseSwap(std::string dataFolder, std::string stagingFolder, std::string database,
                const tarn::TEngineSettings& settings);

  // Where the old files and the journal wait: a folder of the staging
  // folder that no archive fills (an archive restores bare file names).
  static std::string SwapFolder(const std::string& stagingFolder);

  // Steps 1 to 4. The staged files are complete and on disk; nothing has
  // the tables open. A failure passes on once every moved file is back, as
  // far as they could be put back (LeftAsItWas).
  void SwapIn(const std::vector<TRestoreFileMove>& moves);
  // After a failed SwapIn: true when the data folder holds its old files
  // again and no journal is left.
  bool LeftAsItWas() const { return FLeftAsItWas; }

  // Ends a swap a killed process left, before the database opens: a
  // "journal.end" is finished (the old files removed), a "journal" rolled
  // back. True when there was a journal; its failures pass on, and the
  // journal then stays for the next start.
  bool FinishInterrupted();

 private:
  void MoveIn(const std::vector<TRestoreFileMove>& moves) const;
  void Undo(const std::vector<TRestoreFileMove>& moves) const;
  void RemoveOld(const std::vector<TRestoreFileMove>& moves) const;

  bool Exists(const std::string& path) const;
  // Whether both names are there and name one file (false when other is
  // empty).
  bool SameFile(const std::string& path, const std::string& other) const;
  void Rename(const std::string& from, const std::string& to, const std::string& table) const;
  void RemoveIfThere(const std::string& path, const std::string& table) const;
  void Sync(const std::string& folder) const;

  std::string FData;
  std::string FStaging;
  std::string FSwap;
  std::string FDatabase;
  TRestoreJournal FJournal;
  bool FLeftAsItWas = false;
};

}  // namespace belvane

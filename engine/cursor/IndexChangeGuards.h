// The guards of a change to a table's indexes (an index build, the index
// rebuild of an alteration): the table write lock held for the change, and
// the copies of the table's files the change is made in (or, where files
// are not copied, the backup copy of the index file that puts the file
// back) unless the change is committed.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTable.h"

namespace tarn {

// The table write lock of one index change, given back at its end, also
// when an error passes.
class TIndexChangeLock {
 public:
  explicit TIndexChangeLock(TDataCursor& cursor) : FCursor(cursor) { FCursor.AcquireWriteLock(); }
  ~TIndexChangeLock() {
    try {
      FCursor.ReleaseWriteLock();
    } catch (...) {
      // The change's own outcome is the one to report.
    }
  }
  TIndexChangeLock(const TIndexChangeLock&) = delete;
  TIndexChangeLock& operator=(const TIndexChangeLock&) = delete;

 private:
  TDataCursor& FCursor;
};

// The backup copy of the index file taken before a build. Unless the build
// is committed, the cached changes of every file are dropped and the index
// file is put back from the copy (overwritten in place and cut to the
// copy's length); either way the copy is deleted.
class TIndexFileBackup {
 public:
  TIndexFileBackup(TDataTable& table, std::string folder) : FTable(table), FFolder(std::move(folder)) {
    FTable.BackupIndexFile(FFolder);
  }
  ~TIndexFileBackup() {
    if (FCommitted) return;
    try {
      // The dropped buffers go before the restore, whose flush would
      // otherwise write them.
      FTable.DiscardBuffers(false, true, true);
      FTable.FinishIndexBackup(FFolder, false, true);
    } catch (...) {
      // The failure that stopped the build is the one to report; a file the
      // restore could not put back is one repair rebuilds.
    }
  }
  TIndexFileBackup(const TIndexFileBackup&) = delete;
  TIndexFileBackup& operator=(const TIndexFileBackup&) = delete;

  // REQUIRES: the built index is on disk.
  void Commit() {
    FCommitted = true;
    FTable.FinishIndexBackup(FFolder, true, true);
  }

  // Drops the change. While no file of the table was written since it was
  // opened (a build's new pages stay cached until its flush), the buffers
  // go, the headers and index definitions are read again from the files,
  // which are as the copy has them, and the copy is deleted: no byte
  // changes. Otherwise the index file is put back from the copy as when
  // the change fails.
  void Discard() {
    if (FTable.HasWrittenFiles()) return;
    FCommitted = true;
    FTable.DiscardBuffers(false, true, true);
    FTable.FinishIndexBackup(FFolder, true, true);
  }

 private:
  TDataTable& FTable;
  std::string FFolder;
  bool FCommitted = false;
};

// The files of one index change. On disk the change is made in a copy of
// the index file, and in copies of the data and BLOB files once records or
// definitions change (TDataTable::BeginIndexChange): the table's own files
// stay whole until the copies are complete and swapped in, so that a
// process killed at any moment leaves the table as it was or as the
// change made it. In the in-memory database and for a temporary table the
// index file's backup copy stands in. Unless committed, the change is
// dropped and the table is as it was.
class TIndexChangeFiles {
 public:
  TIndexChangeFiles(TDataTable& table, const std::string& folder) : FTable(table) {
    if (!FTable.BeginIndexChange()) FBackup.emplace(table, folder);
  }
  ~TIndexChangeFiles() {
    if (FDone || FBackup) return;
    try {
      FTable.AbortIndexChange();
    } catch (...) {
      // The failure that stopped the change is the one to report; copies
      // left behind go at the table's next open.
    }
  }
  TIndexChangeFiles(const TIndexChangeFiles&) = delete;
  TIndexChangeFiles& operator=(const TIndexChangeFiles&) = delete;

  // Before the change touches records or definitions: the data file, and
  // the BLOB file with blobs, are changed in copies too.
  void IncludeRecords(bool blobs) {
    if (FBackup) return;
    FTable.AddFileToIndexChange(TTableFileKind::Data);
    if (blobs) FTable.AddFileToIndexChange(TTableFileKind::Blob);
  }

  // REQUIRES: every change is flushed.
  void Commit() {
    FDone = true;
    if (FBackup) {
      FBackup->Commit();
    } else {
      FTable.CommitIndexRebuild();
    }
  }

  // Drops the change: the table is as it was, its headers and definitions
  // read again.
  void Discard() {
    if (FBackup) {
      FBackup->Discard();
      return;
    }
    FDone = true;
    FTable.AbortIndexChange();
  }

 private:
  TDataTable& FTable;
  std::optional<TIndexFileBackup> FBackup;
  bool FDone = false;
};

}  // namespace tarn

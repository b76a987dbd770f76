// Puts a complete new set of a table's files (data, index and, when it has
// one, BLOB file) in the place of the table's own, so that a process killed
// at any moment never loses the table: an optimise, an alteration and a
// format upgrade write the table anew and swap the copy in; a complete set
// of files written elsewhere, in any folder, is put in place the same way
// (SwapInTableCopy).
//
// A swap is journalled in a marker beside the table (TableSwapMarker.h)
// that the swapping process holds for the whole request:
//
//   1. the marker is made; the copy's name is claimed, named in the marker
//      before the claim (a stub file is renamed to the copy's data file);
//   2. the caller writes the copy's files under that name and flushes them;
//   3. the copy's files and names are flushed; the marker says "swapping":
//      the old files move to their aside names (the backup or upgrade
//      extensions when they are kept, older files of those names replaced)
//      and the folder is flushed, then the copy's files move to the table's
//      names and the folder is flushed;
//   4. the marker says "swapped": aside files not kept are removed, then
//      the marker.
//
// Until step 4 is on disk the old set is the table: whatever a killed
// process left is undone (the copy's files removed, the old ones moved
// back); from step 4 on the new set is, and what is left is finished. The
// open, verify and repair of a table do that first (FinishInterruptedSwap),
// holding the marker without sharing, so that only one process ever does
// it; while a live process holds the marker, another one's open waits as
// for a locked table and then gets 10031 "The table '%s' is already in
// use". A failure in the swapping process itself undoes the swap before
// it passes on. Every file is created, renamed and removed through the
// engine's file registry and its file system; the folder is flushed
// where a rename must last, with the session's ForceBufferFlush.
//
// Files of the in-memory database outlive no process: there the swap only
// renames.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "engine/storage/DataTable.h"
#include "engine/storage/TableSwapMarker.h"

namespace tarn {

class TDataDirectory;

struct TTableSwapOptions {
  // Keep the old files under the extensions of KeepAs.
  bool KeepOld = true;
  TTableFileExtensions KeepAs = TTableFileExtensions::Backup;
};

class TTableSwap {
 public:
  // Takes the marker of table tableName of directory (steps 1): a swap of
  // the table that a killed process left is finished or undone first;
  // 10031 while another process swaps it. Then claims CopyName.
  TTableSwap(TDataDirectory& directory, const std::string& tableName);
  // Unless swapped in: the copy's files are removed, then the marker (it
  // stays, for the next open to finish, when they cannot be).
  ~TTableSwap();
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;

  // A table name in the table's folder for the new files, claimed on the
  // first call (step 1): an empty data file holds it, to be replaced by the
  // copy's.
  const std::string& CopyName();

  // Takes the complete files of table copyName of copyDirectory as the
  // copy: they move under CopyName (copied first when the folders lie on
  // different file systems). Whatever later ends the swap unfinished
  // removes them.
  void AdoptCopy(TDataDirectory& copyDirectory, const std::string& copyName);

  // Steps 3 and 4. The copy's files are complete, flushed and closed; no
  // cursor of this process has the table open. A failure moves everything
  // back, removes the copy and passes on.
  void SwapIn(const TTableSwapOptions& options);

 private:
  void ClaimCopyName();
  void SwapInMemory(const TTableSwapOptions& options);
  void BuildSwapPlan(const TTableSwapOptions& options);
  // Raises 11013 before anything moves when the plan gives one name two
  // roles.
  void RefuseSharedNames(const TSwapPlan& plan) const;
  std::string PathOf(const std::string& name) const;

  TDataDirectory& FDirectory;
  std::string FTableName;
  // The table's bare name as its data file is spelled.
  std::string FBase;
  std::string FCopyName;
  std::unique_ptr<TSwapMarker> FMarker;
  TSwapPlan FPlan;
  bool FEnded = false;
};

// A scratch file of a table (the staging copy of its index backup) named
// in the table's marker for as long as it may exist: whatever a killed
// process leaves of it, the next open removes. The marker is held as a
// swap's is, so another process's open waits meanwhile.
class TTableScratchFile {
 public:
  // extension: the scratch file's, after the table's bare name.
  TTableScratchFile(TDataDirectory& directory, const std::string& tableName, const std::string& extension);
  // Removes the scratch file when it is there, then the marker.
  ~TTableScratchFile();
  TTableScratchFile(const TTableScratchFile&) = delete;
  TTableScratchFile& operator=(const TTableScratchFile&) = delete;

  // The scratch file's full name; empty in the in-memory database, where
  // nothing outlives the process.
  const std::string& Path() const { return FPath; }

 private:
  TDataDirectory& FDirectory;
  std::string FTableName;
  std::string FName;
  std::string FPath;
  std::unique_ptr<TSwapMarker> FMarker;
};

// New files for a table that stays open, written beside the old ones: the
// repair of a table writes every index anew into a copy of the index file,
// and an index change (an added index, an alteration that rebuilds indexes)
// makes its changes in a copy of the index file and, when it changes
// records or definitions too, in copies of the data and BLOB files, while
// the old files stay the table's. The copies take the old files' places
// only once they are complete and on disk (the same steps 3 and 4 as a
// swap, for these files alone). A process killed before that leaves the
// old files, whole, for the next open (which removes the copies); one
// killed after the marker says swapped leaves the new ones.
class TIndexFileSwap {
 public:
  // Makes the marker of table tableName (open exclusively by the caller,
  // with no swap left to finish) and names the index file's copy in it;
  // indexPath is the table's index file. 10031 when a marker is there.
  TIndexFileSwap(TDataDirectory& directory, const std::string& tableName, const std::string& indexPath);
  // Unless swapped in: the copies are removed (they must be closed), then
  // the marker (it stays, for the next open, when they cannot be).
  ~TIndexFileSwap();
  TIndexFileSwap(const TIndexFileSwap&) = delete;
  TIndexFileSwap& operator=(const TIndexFileSwap&) = delete;

  // The index file copy's full name, for the caller to create and fill.
  const std::string& CopyPath() const { return FCopyPath; }
  // The table's index file, as it was named when the rebuild began.
  const std::string& IndexPath() const { return FIndexPath; }

  // Names in the marker a copy of the table's data or BLOB file at
  // tablePath, before the caller makes it; the copy's full name.
  std::string AddCopy(TTableFileKind kind, const std::string& tablePath);
  // The table's file of kind, and its copy: empty when the swap holds no
  // copy of that kind.
  std::string TablePathOf(TTableFileKind kind) const;
  std::string CopyPathOf(TTableFileKind kind) const;

  // The copies and the table's other files are written, flushed and
  // closed: each copy takes its table file's name and the old files are
  // removed. A failure before the copies are the table's files moves
  // everything back and passes on.
  void SwapIn();

 private:
  TDataDirectory& FDirectory;
  std::string FTableName;
  std::string FBase;
  std::string FIndexPath;
  std::string FCopyPath;
  std::unique_ptr<TSwapMarker> FMarker;
  TSwapPlan FPlan;
  // The table's file of each kind that has a copy, as a full name.
  std::array<std::string, 3> FTablePaths;
  bool FEnded = false;
};

// Replaces the files of table tableName of directory by the complete set of
// files of table copyName of copyDirectory (which may be another folder):
// a TTableSwap that adopts the copy and swaps it in. The copy's files are
// gone afterwards, also after a failure.
void SwapInTableCopy(TDataDirectory& directory, const std::string& tableName, TDataDirectory& copyDirectory,
                     const std::string& copyName, const TTableSwapOptions& options);

// The marker of the table whose data file is dataFileName (as spelled on
// disk).
std::string SwapMarkerName(const TDataDirectory& directory, const std::string& dataFileName);

// Finishes or undoes the swap of the table that the marker at markerPath
// journals, when there is one and no live process holds it; waits as for a
// locked table while one does, then raises 10031 naming displayName. A
// marker that is not one is set aside as SetAsideInvalidSwapMarker says,
// and 12036 is raised where it cannot be. True when a marker was there: the
// table's files may have other names now.
bool FinishInterruptedSwap(TDataDirectory& directory, const std::string& displayName, const std::string& markerPath);

// The same for a table by name, whether its data file is there or not.
bool FinishInterruptedSwapOf(TDataDirectory& directory, const std::string& tableName);

// A marker of table tableName that is not one (it does not decode, or it
// names files outside the table's own set) says nothing of which files are
// the table. Where the table's own files open and verify as a table (or
// hold an older format's data header) and no file a swap makes in passing
// is there, nothing can have moved: the marker is set aside, renamed beside
// the table (never removed, it may be needed to sort out by hand what
// happened); the open does so too (FinishInterruptedSwap). Otherwise it
// raises the open's error, and while a live process holds the marker waits
// and refuses as an open does. The marker's name and the name it was
// given, or nothing when there is no such marker.
struct TSetAsideMarker {
  std::string Marker;
  std::string SetAsideAs;
};
std::optional<TSetAsideMarker> SetAsideInvalidSwapMarker(TDataDirectory& directory, const std::string& tableName);

}  // namespace tarn

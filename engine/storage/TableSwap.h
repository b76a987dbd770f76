// Puts a finished copy of a table in the place of the table (an optimise
// writes the copy in index order; the same swap serves any rewrite of a
// table into new files).
//
// The caller holds the table to itself (no cursor has it open) and has
// written the copy's files completely and flushed them to disk. The swap
// then renames, never deletes first:
//
//   1. the table's files move aside under a free temporary name;
//   2. the copy's files move to the table's name (a move to another file
//      system copies and flushes first, see RenameOSFile);
//   3. with the session's ForceBufferFlush the folder is flushed to disk;
//   4. the old files move on to the kept extensions (the backup's, or the
//      upgrade's; older files of those names are replaced) when kept, else
//      they are deleted.
//
// A failure in steps 1-4 renames back what moved, so the table keeps its
// old files under its own name and the copy stays under its name; then the
// failure passes on. Only a delete of step 4 that fails is not raised: the
// table has its new files, and the old ones stay under the temporary name.
#pragma once

#include <string>

#include "engine/storage/DataTable.h"

namespace tarn {

class TDataDirectory;

struct TTableSwapOptions {
  // Keep the old files under the extensions of KeepAs.
  bool KeepOld = true;
  TTableFileExtensions KeepAs = TTableFileExtensions::Backup;
};

void SwapInTableCopy(TDataDirectory& directory, const std::string& tableName, TDataDirectory& copyDirectory,
                     const std::string& copyName, const TTableSwapOptions& options);

}  // namespace tarn

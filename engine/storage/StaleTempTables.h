// Temporary tables that a process left behind when it ended without closing
// them (killed, or the machine went down): their files are only removed at
// their last close, so nothing else ever removes them.
#pragma once

#include <string>

#include "engine/storage/DataEngine.h"

namespace tarn {

// Removes from Folder the files of every temporary table (a name of digits
// only, as the engine hands them out, under the temporary extensions of
// Settings) whose name no live process holds, empty or not: the claim a
// process holds on each of its names from their claim until the files are
// gone (TempTableClaim.h) is taken over first, and a table whose claim is
// held is skipped, as is every other file. Index and BLOB files left
// without their data file go under a claim of their name made for the
// purpose, and a data file left under its making name (TempTableClaim.h)
// under its own claim taken over. The data file goes last, while the claim
// is held, so that the name is never free in between for another process
// to claim. Every file goes through the process's file system. Nothing
// raises: a file that cannot be removed stays, and so does its table's data
// file, for the next start.
void RemoveStaleTempTables(const std::string& Folder, const TEngineSettings& Settings);

}  // namespace tarn

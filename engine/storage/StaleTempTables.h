// Temporary tables that a process left behind when it ended without closing
// them (killed, or the machine went down): their files are only removed at
// their last close, so nothing else ever removes them.
#pragma once

#include <string>

#include "engine/storage/DataEngine.h"

namespace tarn {

// Removes from Folder the files of every temporary table (a name of digits
// only, as the engine hands them out, under the temporary extensions of
// Settings) that no live process holds. Each table's lock is taken first:
// an exclusive open of its data file, which every open of the table
// refuses; a table that is held is skipped, and so is every other file. The
// data file goes last, while its lock is still held, so that the name is
// never free in between for another process to claim. An empty data file
// is a name claimed for a table not made yet, which a live process may own
// without holding it: it is never touched (it holds no bytes). Nothing
// raises: a file that cannot be removed stays.
void RemoveStaleTempTables(const std::string& Folder, const TEngineSettings& Settings);

}  // namespace tarn

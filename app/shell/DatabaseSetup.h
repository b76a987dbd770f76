// How the program opens its database: the engine configured for a desktop
// program that must not lose a posted record, then the one database every
// window reaches the data through.
#pragma once

#include <string>

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

// The database and session every table and query of the program names.
inline constexpr char kDatabaseName[] = "BelvaneDB";
inline constexpr char kSessionName[] = "Default";

// Stops the engine and disconnects Database, then sets the default
// session's forced flush (every flushed buffer reaches the disk), strict
// change detection (another process's post is always seen) and private
// folder, names Database "BelvaneDB" on DataDir, turns large file support
// on, ends a restore that was killed while it put the tables in place,
// removes from the private folder the temporary tables no live process
// holds (left by a run that was killed), connects Database and starts the
// engine. Settings that may change only while the engine is stopped are all
// made before it starts.
void OpenBelvaneDatabase(tarn::TTarnDatabase& database, const std::string& dataDir, const std::string& privateDir);

}  // namespace belvane

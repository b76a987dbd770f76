// Where the program keeps its files, fixed once at start before any window
// exists and never changed during the run.
//
// The home folder holds the settings file, the default data folder, the
// placement file and the session's private folder. It is, in this order:
// $BELVANE_HOME when set; the program's own folder when a belvane.ini stands
// beside the program (portable use); $XDG_DATA_HOME/belvane; else
// ~/.local/share/belvane. Every folder text ends in "/".
#pragma once

#include <optional>
#include <string>

namespace belvane {

struct TProgramFolders {
  std::string AppDir;       // the home folder
  std::string IniFileName;  // AppDir + "belvane.ini"
  std::string DataDir;      // the database folder
};

// What the home folder is chosen from; nothing for an unset variable.
struct THomeSources {
  std::optional<std::string> BelvaneHome;
  std::string ProgramFolder;  // the folder of the running program file
  std::optional<std::string> XdgDataHome;
  std::optional<std::string> UserHome;  // $HOME
};

// The home folder the sources name, ending in "/". Raises when no source
// gives one (no BELVANE_HOME, no portable file, neither XDG_DATA_HOME nor
// HOME).
std::string ResolveHomeFolder(const THomeSources& sources);

// The folder of the running program file, ending in "/".
std::string RunningProgramFolder();

// Resolves the home folder from the environment and ProgramFolder, creates
// it (and its parents) when missing, and reads the data folder from the
// settings file there.
TProgramFolders InitProgramFolders(const std::string& programFolder);

}  // namespace belvane

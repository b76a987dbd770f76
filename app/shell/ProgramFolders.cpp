/*
 * Works out the folders one run of the program uses. InitProgramFolders gathers the environment
 * variables and the program folder into a THomeSources, ResolveHomeFolder takes the first usable
 * source, and the chosen folder is created before the settings are asked for the data folder. A
 * step that fails here leaves as a std::runtime_error.
 */
#include "app/shell/ProgramFolders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/shell/GeneralSettings.h"

namespace belvane {
namespace {

std::string WithSlash(std::string folder) {
  // An empty text becomes "/", so emptiness has to be tested on the text before it comes here.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool IsFile(const std::string& name) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
  // does not.
  return ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string ResolveHomeFolder(const THomeSources& sources) {
  // An empty variable counts as unset. A relative path is fixed against the current directory:
  // "x/../b" started in /w gives "/w/b/".
  if (sources.BelvaneHome && !sources.BelvaneHome->empty())
    return WithSlash(std::filesystem::absolute(*sources.BelvaneHome).lexically_normal().string());
  const std::string programFolder = WithSlash(sources.ProgramFolder);
  // Tests the source itself, because an empty one has already turned into "/" in programFolder.
  if (!sources.ProgramFolder.empty() && IsFile(programFolder + "belvane.ini")) return programFolder;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory
  // rules say.
  if (sources.XdgDataHome && !sources.XdgDataHome->empty() && sources.XdgDataHome->front() == '/')
    return WithSlash(*sources.XdgDataHome) + "belvane/";
  if (sources.UserHome && !sources.UserHome->empty())
    return WithSlash(*sources.UserHome) + ".local/share/belvane/";
  throw std::runtime_error("Cannot find a home folder for Belvane: set BELVANE_HOME or HOME");
}

std::string RunningProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("Cannot find the program's folder: " + error.message());
  return WithSlash(program.parent_path().string());
}

TProgramFolders InitProgramFolders(const std::string& programFolder) {
  const THomeSources sources{Environment("BELVANE_HOME"), programFolder, Environment("XDG_DATA_HOME"),
                             Environment("HOME")};
  TProgramFolders folders;
  folders.AppDir = ResolveHomeFolder(sources);
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folders.AppDir, error);
  if (error) throw std::runtime_error("Cannot create the folder \"" + folders.AppDir + "\": " + error.message());
  folders.IniFileName = folders.AppDir + "belvane.ini";
  folders.DataDir = TGeneralSettings(folders.IniFileName, folders.AppDir).DataFolder();
  return folders;
}

}  // namespace belvane

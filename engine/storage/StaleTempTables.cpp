#include "engine/storage/StaleTempTables.h"

#include <vector>

#include "engine/base/OSFiles.h"

namespace tarn {

namespace {

// The engine's temporary names: up to five digits of a thread identifier
// followed by a counter of up to five digits.
bool IsTempTableName(const std::string& Name) {
  if (Name.empty() || Name.size() > 10) return false;
  for (const char c : Name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void RemoveStaleTempTables(const std::string& Folder, const TEngineSettings& Settings) {
  std::string folder = NormalizePath(Folder);
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  const std::string& dataExt = Settings.TableDataTempExtension;
  std::vector<std::string> dataFiles;
  ListDirectoryFiles(dataFiles, folder + "*" + dataExt, true);
  for (const std::string& file : dataFiles) {
    if (file.size() <= dataExt.size()) continue;
    const std::string bare = file.substr(0, file.size() - dataExt.size());
    if (!IsTempTableName(bare)) continue;
    // The table lock: while it is held no process can open the table, and
    // an open table of a live process refuses it.
    const TOSHandle lock = OpenOSFile(folder + file, false, true, false, false);
    if (lock < 0) continue;
    for (const std::string* ext : {&Settings.TableIndexTempExtension, &Settings.TableBlobTempExtension}) {
      if (*ext == dataExt) continue;
      const std::string other = folder + bare + *ext;
      if (FileExistsOnDisk(other)) RemoveFile(other);
    }
    CloseOSFile(lock);
    // The data file last: removing it refuses an open that came in between.
    RemoveFile(folder + file);
  }
}

}  // namespace tarn

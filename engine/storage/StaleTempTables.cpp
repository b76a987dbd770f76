#include "engine/storage/StaleTempTables.h"

#include <sys/stat.h>
#include <unistd.h>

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

// A name claimed for a table not made yet: the hunt for a temporary name
// takes it with an empty data file that no open holds until the table is
// created in it, so an empty file may belong to a live process.
bool IsEmptyClaim(const std::string& Path) {
  struct stat info {};
  return ::lstat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// The lock of one temporary table: its data file opened exclusively. Every
// open of the table refuses while it is held, and a claim of its name
// refuses while the data file is there.
class TStaleTableLock {
 public:
  explicit TStaleTableLock(const std::string& Path)
      : FPath(Path), FHandle(OpenOSFile(Path, false, true, false, false)) {}
  ~TStaleTableLock() {
    if (FHandle >= 0) CloseOSFile(FHandle);
  }
  TStaleTableLock(const TStaleTableLock&) = delete;
  TStaleTableLock& operator=(const TStaleTableLock&) = delete;

  // Taken on the file the name stands for now, and that file holds a table:
  // between the listing and the open the name may have been removed by
  // another process and claimed afresh, and that claim is not ours.
  bool HoldsStaleTable() const {
    if (FHandle < 0) return false;
    struct stat held {};
    struct stat named {};
    return ::fstat(FHandle, &held) == 0 && ::lstat(FPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev && held.st_size > 0;
  }

  // Removes the data file while it is still held. Released first, the name
  // could in between be removed by another start and claimed afresh by a
  // live process, whose new file a removal by name would then take; held,
  // nothing can remove or claim it, so the name is still our file.
  bool RemoveHeld() const { return ::unlink(FPath.c_str()) == 0; }

 private:
  std::string FPath;
  TOSHandle FHandle;
};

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
    const std::string data = folder + file;
    // Not even opened: an exclusive open, however short, would refuse the
    // live process that creates its table in the claim just then.
    if (IsEmptyClaim(data)) continue;
    const TStaleTableLock lock(data);
    if (!lock.HoldsStaleTable()) continue;
    // The other files first: while the data file is there and held, no
    // process can claim the name and make new ones.
    // A file that cannot be removed keeps the data file too, for the next
    // start to try again: a table is never left half gone unlisted.
    bool othersGone = true;
    for (const std::string* ext : {&Settings.TableIndexTempExtension, &Settings.TableBlobTempExtension}) {
      if (*ext == dataExt) continue;
      const std::string other = folder + bare + *ext;
      if (FileExistsOnDisk(other) && !RemoveFile(other)) othersGone = false;
    }
    if (othersGone) lock.RemoveHeld();
  }
}

}  // namespace tarn

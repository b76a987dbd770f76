#include "backup/RestorePath.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "engine/base/OSFiles.h"

namespace belvane {

namespace {

bool HasDrive(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// A relative path that stays below the folder it is put in: no "..", no
// empty last part. Empty and "." parts are dropped.
std::optional<std::string> Contained(const std::string& path) {
  std::string result;
  std::size_t begin = 0;
  bool lastEmpty = true;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    begin = end + 1;
    lastEmpty = part.empty() || part == ".";
    if (part == "..") return std::nullopt;
    if (lastEmpty) continue;
    if (!result.empty()) result += '/';
    result += part;
  }
  if (lastEmpty || result.empty()) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::string> RestoreTarget(const std::string& storedName,
                                         const std::string& destination, bool fullPath) {
  const std::optional<std::string> relative = RestoreRelativePath(storedName, destination, fullPath);
  if (!relative) return std::nullopt;
  return destination + *relative;
}

std::optional<std::string> RestoreRelativePath(const std::string& storedName,
                                               const std::string& destination, bool fullPath) {
  if (storedName.empty() || storedName.find('\0') != std::string::npos) return std::nullopt;
  // Archives written on Windows separate folders with "\".
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '\\', '/');

  if (destination.empty()) {
    if (name.front() == '/' || HasDrive(name)) return std::nullopt;
    return Contained(name);
  }
  if (HasDrive(name)) name.erase(0, 2);
  if (!fullPath) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  return Contained(name);
}

TRestoreFolder::~TRestoreFolder() {
  if (folder_ >= 0) tarn::CloseOSFile(folder_);
}

TRestoreFolder::TOpenResult TRestoreFolder::Open(const std::string& destination,
                                                 const std::string& relative, bool create) {
  if (folder_ >= 0) tarn::CloseOSFile(std::exchange(folder_, -1));
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  fileName_ = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  path_ = destination + (folder.empty() ? std::string() : folder + "/");
  if (path_.empty()) path_ = "./";
  tarn::TOSHandle base = tarn::kCurrentFolder;
  if (!destination.empty()) {
    if (create) {
      std::error_code ignored;
      std::filesystem::create_directories(destination, ignored);
    }
    base = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return errno == ENOENT ? TOpenResult::Missing : TOpenResult::Failed;
  }
  folder_ = tarn::OpenFolderBelow(base, folder, create);
  const int error = errno;
  if (base != tarn::kCurrentFolder) tarn::CloseOSFile(base);
  if (folder_ >= 0) return TOpenResult::Opened;
  if (error == ELOOP) return TOpenResult::CrossesLink;
  return error == ENOENT ? TOpenResult::Missing : TOpenResult::Failed;
}

bool TRestoreFolder::StatTarget(struct stat& info) const {
  return fstatat(folder_, fileName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int TRestoreFolder::CreateTemporary() {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = ".belvane-restore-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    const int handle = tarn::CreateNewOSFileIn(folder_, temporary_, false, false);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  return -1;
}

bool TRestoreFolder::ReplaceTarget() {
  struct stat info {};
  if (!StatTarget(info)) {
    // A new name goes through the engine's file system, as every file of a
    // restore into an empty folder does.
    if (!tarn::RenameOSFile(path_ + temporary_, path_ + fileName_)) return false;
  } else if (renameat(folder_, temporary_.c_str(), folder_, fileName_.c_str()) != 0) {
    // An existing target is replaced in one step, never missing meanwhile
    // (the engine's rename refuses an existing name).
    return false;
  }
  temporary_.clear();
  // The new name is durable only once the folder's entries reach the disk;
  // until then a power cut may bring the old file back.
  return tarn::SyncFolder(path_);
}

void TRestoreFolder::RemoveTemporary() {
  if (temporary_.empty()) return;
  tarn::RemoveFile(path_ + temporary_);
  temporary_.clear();
}

}  // namespace belvane

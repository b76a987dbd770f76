/*
 * Tells whether a file changed since it was last archived by comparing a stamp of its present
 * state with the one stored on it.
 */
#include "backup/ArchiveAttribute.h"

#include <sys/stat.h>
#include <sys/xattr.h>

namespace belvane {

namespace {

constexpr const char* kAttributeName = "user.belvane.archived";

bool Stamp(const std::string& path, std::string& stamp) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  // 7 nanoseconds past second 5 with 120 bytes gives "5.7:120".
  stamp = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
          ":" + std::to_string(info.st_size);
  return true;
}

}  // namespace

bool HasArchiveAttribute(const std::string& path) {
  std::string stamp;
  if (!Stamp(path, stamp)) return true;
  char stored[128];
  const ssize_t size = getxattr(path.c_str(), kAttributeName, stored, sizeof stored);
  // No readable stamp counts as changed, so the file is archived again rather than missed.
  if (size < 0) return true;
  return std::string(stored, static_cast<std::size_t>(size)) != stamp;
}

void ClearArchiveAttribute(const std::string& path) {
  std::string stamp;
  if (!Stamp(path, stamp)) return;
  // Setting an extended attribute leaves the modification time alone, so the stamp still matches
  // afterwards.
  setxattr(path.c_str(), kAttributeName, stamp.data(), stamp.size(), 0);
}

}  // namespace belvane

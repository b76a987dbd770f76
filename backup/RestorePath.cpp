#include "backup/RestorePath.h"

#include <algorithm>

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
  const std::optional<std::string> relative = Contained(name);
  if (!relative) return std::nullopt;
  return destination + *relative;
}

}  // namespace belvane

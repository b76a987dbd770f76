// Paths of what a file-system call names by an open descriptor, for test
// file systems that record or fault calls by path.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

#include "engine/base/OSFiles.h"

namespace tarn::testing {

// The path an open descriptor was opened by, as the kernel names it now.
inline std::string DescriptorPath(TOSHandle handle) {
  char target[PATH_MAX + 1] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Name inside the open folder Folder as a path of its own.
inline std::string PathIn(TOSHandle folder, const std::string& name) {
  if (folder == kCurrentFolder || (!name.empty() && name.front() == '/')) return name;
  return DescriptorPath(folder) + "/" + name;
}

}  // namespace tarn::testing

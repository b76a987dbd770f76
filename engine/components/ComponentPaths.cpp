/*
 * Turns folder and table names into their '/' form and tells plain names from names that carry a
 * path, keeping no state between calls.
 */
#include "engine/components/ComponentPaths.h"

#include "engine/base/PathNames.h"

namespace tarn {

std::string NormalizeDirectory(const std::string& directory) {
  const std::string folder = RemoveTrailingBackslashes(NormalizePathDelimiters(directory));
  // Nothing left but delimiters were there: the text named the root.
  if (folder.empty() && directory.find_first_of("/\\") != std::string::npos) return "/";
  return folder;
}

bool IsValidDatabaseName(const std::string& name) { return !IsPathName(name); }

bool SplitTablePath(const std::string& name, TTablePath& parts) {
  const std::string path = NormalizePathDelimiters(name);
  if (!IsPathName(path)) return false;
  // Cutting after the last ':' or '/' leaves the delimiter with the folder: "c:/data/orders" gives
  // "c:/data/" and "orders".
  const std::size_t cut = path.find_last_of(":/");
  parts.Folder = path.substr(0, cut + 1);
  parts.TableName = path.substr(cut + 1);
  return true;
}

}  // namespace tarn

// The path rules of the components. Paths use '/' inside the program; a
// '\' that the host writes is read as '/'. A database name is a plain name:
// a text holding ':' or a delimiter is a folder path instead (the session
// opens a temporary database on it).
#pragma once

#include <string>

namespace tarn {

// A database folder as the components keep it: '\' read as '/', blanks
// trimmed, trailing delimiters removed, except that the root folder stays
// "/" (removing its delimiter would name the current folder instead).
std::string NormalizeDirectory(const std::string& directory);

// False for a name holding ':', '/' or '\': such a text names a folder, not
// a database component. An empty name is not refused here (connecting
// refuses it).
bool IsValidDatabaseName(const std::string& name);

// A table name that holds a path: its folder (with its trailing '/') and its
// file-name part. '\' is read as '/'.
struct TTablePath {
  std::string Folder;
  std::string TableName;
};

// True, with both parts, when the name holds a path; false, leaving parts
// alone, for a plain table name.
bool SplitTablePath(const std::string& name, TTablePath& parts);

}  // namespace tarn

// The archive attribute: set while a file has changed since it was last
// archived. Linux keeps no such flag, so the moment of the last archiving
// (the file's modification time and size then) is kept in an extended
// attribute of the file; a file without it, or changed since, is marked.
#pragma once

#include <string>

namespace belvane {

bool HasArchiveAttribute(const std::string& path);

// Clears the mark, leaving the file's contents, times and permissions as
// they are. Fails quietly where the file system keeps no extended attributes.
void ClearArchiveAttribute(const std::string& path);

}  // namespace belvane

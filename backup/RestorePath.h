// Where an archived file goes on restore. The stored name is data from the
// archive, never trusted: a name that would land outside the destination
// folder gives no target.
#pragma once

#include <optional>
#include <string>

namespace belvane {

// destination: the folder restored into, ending with "/", or empty to
// restore under the stored name itself (which must then be relative).
// fullPath: restore under the stored path (its leading "/" or drive letter,
// colon and "\" dropped) instead of the bare file name.
std::optional<std::string> RestoreTarget(const std::string& storedName,
                                         const std::string& destination, bool fullPath);

}  // namespace belvane

// Where an archived file goes on restore. The stored name is data from the
// archive, never trusted: a name that would land outside the destination
// folder gives no target.
#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

namespace belvane {

// destination: the folder restored into, ending with "/", or empty to
// restore under the stored name itself (which must then be relative).
// fullPath: restore under the stored path (its leading "/" or drive letter,
// colon and "\" dropped) instead of the bare file name.
std::optional<std::string> RestoreTarget(const std::string& storedName,
                                         const std::string& destination, bool fullPath);
// The part of that target below the destination ("/"-separated, without
// empty, "." or ".." parts): the whole target when there is no destination.
std::optional<std::string> RestoreRelativePath(const std::string& storedName,
                                               const std::string& destination, bool fullPath);

// The folder a restored file goes into, reached from the destination one
// part at a time without following a symbolic link: a link planted below
// the destination never takes a file elsewhere. The destination itself is
// the caller's choice and may be reached through links. The target, its
// temporary and the rename between them are all taken relative to the open
// folder, again without following links.
class TRestoreFolder {
 public:
  enum class TOpenResult { Opened, Missing, CrossesLink, Failed };

  TRestoreFolder() = default;
  ~TRestoreFolder();
  TRestoreFolder(const TRestoreFolder&) = delete;
  TRestoreFolder& operator=(const TRestoreFolder&) = delete;

  // relative: from RestoreRelativePath. With create, the destination and
  // the missing folders are made; without it a missing one gives Missing.
  TOpenResult Open(const std::string& destination, const std::string& relative, bool create);

  // The target itself, a link taken as the link; false when it is missing.
  bool StatTarget(struct stat& info) const;
  // A new file beside the target, made with O_EXCL so that no other file is
  // taken over; the name hunt is bounded. Its descriptor, or -1.
  int CreateTemporary();
  // Moves the temporary onto the target's name, replacing what is there
  // (a link is replaced, never followed), and flushes the folder; false
  // when either fails.
  bool ReplaceTarget();
  void RemoveTemporary();

 private:
  int folder_ = -1;
  // The folder as a path from the destination, ending with "/".
  std::string path_;
  std::string fileName_;
  std::string temporary_;
};

}  // namespace belvane

// File-list entries: a folder and a file-name mask with "*" and "?", and an
// optional " /s" at the end that takes in every subfolder at any depth.
// Names keep their case, as the file system does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace belvane {

bool MatchesFileMask(std::string_view name, std::string_view mask);

struct TFileMask {
  std::string Folder;   // absolute, without a trailing "/" (except the root)
  std::string Pattern;  // the file-name mask
  bool Recursive = false;
};

TFileMask ParseFileMask(const std::string& entry);

// Collects the regular files that file-list entries name, each once, as
// absolute paths, in the order found (within a folder: subfolders first,
// then the folder's files, each by name).
class TFileListBuilder {
 public:
  // accept decides whether a found file belongs in the list.
  explicit TFileListBuilder(std::function<bool(const std::string&)> accept)
      : accept_(std::move(accept)) {}

  void Add(const std::string& entry);
  const std::vector<std::string>& Files() const { return files_; }

 private:
  void AddFolder(const std::string& folder, const std::string& pattern, bool recursive);

  std::function<bool(const std::string&)> accept_;
  std::vector<std::string> files_;
  std::unordered_set<std::string> seen_;
};

// The path of a name inside a folder.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace belvane

/*
 * Turns file-list entries into a list of regular files. Add splits an entry into folder, pattern
 * and recursive flag; AddFolder reads the folder, tests names with MatchesFileMask and calls
 * itself for subfolders. Since seen_ lasts across Add calls, overlapping entries list a path once.
 * A folder that cannot be opened adds nothing and raises no error.
 */
#include "backup/FileMask.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace belvane {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  // Iterative wildcard match: on a mismatch, let the last "*" take one more
  // character and try again from there.
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      // With mask "*ab" and name "abab", the first "ab" uses up the mask at n = 2. The star then
      // takes one character, then two, and "ab" matches at the end.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // With the name used up, only stars may remain: "a*" matches "a", "a?" does not.
  return m == mask.size();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

TFileMask ParseFileMask(const std::string& entry) {
  std::string text = entry;
  std::replace(text.begin(), text.end(), '\\', '/');
  text = Trim(text);
  TFileMask mask;
  if (text.size() >= 3 && (text.compare(text.size() - 2, 2, "/s") == 0 ||
                           text.compare(text.size() - 2, 2, "/S") == 0) &&
      IsBlank(text[text.size() - 3])) {
    mask.Recursive = true;
    text = Trim(text.substr(0, text.size() - 2));
  }
  const std::size_t slash = text.rfind('/');
  // Keeps the slash, so that "/x" gives the folder "/" and not an empty text.
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  mask.Pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  std::error_code ignored;
  // Normalising works on the text alone: "a/../b" becomes "b" without looking at links on the
  // disk.
  std::filesystem::path absolute = std::filesystem::absolute(folder, ignored).lexically_normal();
  mask.Folder = absolute.string();
  while (mask.Folder.size() > 1 && mask.Folder.back() == '/') mask.Folder.pop_back();
  return mask;
}

void TFileListBuilder::Add(const std::string& entry) {
  const TFileMask mask = ParseFileMask(entry);
  // An entry that ends in "/" has no pattern and names no files.
  if (mask.Pattern.empty()) return;
  AddFolder(mask.Folder, mask.Pattern, mask.Recursive);
}

void TFileListBuilder::AddFolder(const std::string& folder, const std::string& pattern,
                                 bool recursive) {
  std::unique_ptr<DIR, TDirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  std::vector<std::string> subfolders;
  std::vector<std::string> files;
  while (const dirent* item = readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinPath(folder, name);
    bool isFolder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      // A link to a folder is not followed: it could lead back up the tree.
      isFolder = lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (isFolder) {
      if (recursive) subfolders.push_back(path);
      continue;
    }
    if (!MatchesFileMask(name, pattern)) continue;
    // Unlike lstat above, stat follows links: a link to a regular file is listed under the link's
    // own path, and a link to a folder is dropped.
    struct stat info {};
    // Only regular files: a pipe or a device would block or never end.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back(path);
  }
  // Closes the folder before descending, so a deep tree does not hold one descriptor open per
  // level.
  dir.reset();
  std::sort(subfolders.begin(), subfolders.end());
  std::sort(files.begin(), files.end());
  for (const std::string& sub : subfolders) AddFolder(sub, pattern, true);
  for (const std::string& path : files) {
    // A refused path is not put in seen_, so accept_ is asked again if a later entry finds it.
    if (seen_.count(path) != 0 || !accept_(path)) continue;
    seen_.insert(path);
    files_.push_back(path);
  }
}

}  // namespace belvane

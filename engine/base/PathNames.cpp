/*
 * Edits path names purely as text, without asking the file system. Both slashes count as
 * delimiters on input, and a delimiter added here is "/". The functions that add or strip
 * delimiters trim the path first, while the extension and bare-name cuts leave blanks alone,
 * except for ReplaceOrAppendFileExt.
 */
#include "engine/base/PathNames.h"

#include "engine/base/LocaleText.h"

namespace tarn {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Control characters go along with blanks. The unsigned cast keeps bytes above 127 from looking
// negative and being trimmed as well.
std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// Position of the last "." of the file part, or npos.
std::size_t ExtensionDot(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  // A dot before the last delimiter belongs to a folder: "v1.2/data" has no extension.
  const std::size_t delimiter = name.find_last_of("/\\");
  if (delimiter != std::string::npos && delimiter > dot) return std::string::npos;
  return dot;
}

}  // namespace

std::string NormalizePathDelimiters(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

std::string RemoveFileExtension(const std::string& name, const std::string& ext) {
  const std::size_t dot = ExtensionDot(name);
  if (dot == std::string::npos) return name;
  // The compared part includes the dot, so Ext must be given as ".tab", not "tab". An empty Ext
  // removes whatever extension is there.
  if (!ext.empty() && CompareShortText(name.substr(dot), ext) != 0) return name;
  return name.substr(0, dot);
}

std::string ReplaceOrAppendFileExt(const std::string& name, const std::string& oldExt, const std::string& newExt) {
  const std::string trimmed = Trim(name);
  const std::size_t dot = ExtensionDot(trimmed);
  const std::string current = dot == std::string::npos ? std::string() : trimmed.substr(dot);
  // With ".tab" to be replaced by ".idx", "a.tab" becomes "a.idx" but "a.db" becomes "a.db.idx".
  // An empty OldExt matches a name without extension.
  if (CompareShortText(current, oldExt) == 0)
    return (dot == std::string::npos ? trimmed : trimmed.substr(0, dot)) + newExt;
  return trimmed + newExt;
}

std::string EnsureTrailingBackslash(const std::string& path) {
  const std::string trimmed = Trim(path);
  // An empty path stays empty, since adding "/" would turn it into the root folder.
  if (trimmed.empty() || IsDelimiter(trimmed.back())) return trimmed;
  return trimmed + "/";
}

std::string RemoveTrailingBackslash(const std::string& path) {
  std::string trimmed = Trim(path);
  // Removes a single delimiter, so "a//" becomes "a/"; RemoveTrailingBackslashes gives "a".
  if (!trimmed.empty() && IsDelimiter(trimmed.back())) trimmed.pop_back();
  return trimmed;
}

std::string RemoveLeadingBackslash(const std::string& path) {
  std::string trimmed = Trim(path);
  if (!trimmed.empty() && IsDelimiter(trimmed.front())) trimmed.erase(0, 1);
  return trimmed;
}

std::string RemoveTrailingBackslashes(const std::string& path) {
  std::string trimmed = Trim(path);
  while (!trimmed.empty() && IsDelimiter(trimmed.back())) trimmed.pop_back();
  return trimmed;
}

std::string RemoveLeadingBackslashes(const std::string& path) {
  std::string trimmed = Trim(path);
  std::size_t lead = 0;
  while (lead < trimmed.size() && IsDelimiter(trimmed[lead])) ++lead;
  return trimmed.substr(lead);
}

std::string RemoveOuterBackslashes(const std::string& path) {
  return RemoveTrailingBackslashes(RemoveLeadingBackslashes(path));
}

bool IsPathName(const std::string& name) { return name.find_first_of(":/\\") != std::string::npos; }

bool IsMemoryDirectoryName(const std::string& name) {
  return CompareShortText(RemoveOuterBackslashes(name), "Memory") == 0;
}

std::string ExtractBareFileName(const std::string& path, const std::string& ext) {
  // The colon also ends the folder part, so "C:a.tab" yields "a.tab" before the extension is
  // handled.
  const std::size_t cut = path.find_last_of(":/\\");
  const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  return RemoveFileExtension(file, ext);
}

}  // namespace tarn

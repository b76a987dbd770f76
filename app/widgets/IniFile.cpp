/*
 * Reads and rewrites a settings file as a list of text lines, so comments, blank lines and
 * unrelated entries survive a write. Nothing is cached: each read loads the file again and scans
 * it for the section and key. The typed reads and writes convert to and from text around
 * ReadString and WriteString. Every write ends in WriteStrings, which checks the entries, edits
 * the lines in memory and has ReplaceFile swap in a complete new file.
 */
#include "app/widgets/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/base/OSFiles.h"

namespace belvane {
namespace {

// Temporary names tried beside the file before a write gives up.
constexpr int kTemporaryNameTries = 100;

// The error number comes in by value, so building the message cannot disturb it.
[[noreturn]] void RaiseFileError(const char* action, const std::string& fileName, int error) {
  throw EIniFileError(std::string("Cannot ") + action + " the settings file \"" + fileName +
                      "\": " + std::strerror(error));
}

// Closes the descriptor on every way out.
class TFileHandle {
 public:
  explicit TFileHandle(int handle) : FHandle(handle) {}
  ~TFileHandle() {
    if (FHandle >= 0) ::close(FHandle);
  }
  // A copy would close the same descriptor twice.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return FHandle; }
  // Closes now, so a failing close can be reported.
  bool Close() {
    // Forgotten before closing, so the destructor does not close the number again, even after a
    // failed close, when it may already belong to another file.
    const int handle = FHandle;
    FHandle = -1;
    return ::close(handle) == 0;
  }

 private:
  int FHandle;
};

// Removes a temporary file unless it was renamed into place.
class TTemporaryFile {
 public:
  // Takes the name of a file that the caller has already created; an earlier guard could remove
  // somebody else's file.
  explicit TTemporaryFile(std::string name) : FName(std::move(name)) {}
  ~TTemporaryFile() {
    if (!FName.empty()) ::unlink(FName.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  const std::string& Name() const { return FName; }
  void Keep() { FName.clear(); }

 private:
  std::string FName;
};

// Answers a view into the text given, so that text must outlive the result.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file's lines without their line ends; nothing when the file is missing.
std::optional<std::vector<std::string>> ReadLines(const std::string& fileName) {
  TFileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    // Only a missing file counts as nothing. Other errors raise, or a write would take an
    // unreadable file for an empty one and replace its contents.
    if (errno == ENOENT) return std::nullopt;
    RaiseFileError("read", fileName, errno);
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    // Each round reads on from the length gathered so far, and a count below the buffer size ends
    // the loop. A file of 10000 bytes takes rounds of 8192 and 1808; one of exactly 8192 takes a
    // second round that reads 0.
    const std::int64_t count =
        tarn::ReadOSFileAt(file.Get(), static_cast<std::int64_t>(content.size()), buffer, sizeof buffer);
    if (count < 0) RaiseFileError("read", fileName, errno);
    content.append(buffer, static_cast<std::size_t>(count));
    if (count < static_cast<std::int64_t>(sizeof buffer)) break;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end adds no empty line, but blank lines inside the file are kept: "a\n\nb\n"
  // gives "a", "" and "b".
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The section named by a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const auto close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored: "[ Grid ] x" names Grid.
  return Trim(text.substr(1, close - 1));
}

// The key of a "key=value" line; comment lines have none.
std::optional<std::string_view> KeyOf(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == ';' || text.front() == '#') return std::nullopt;
  // The first equals sign divides the line, so "a=b=c" has the key a and the value "b=c".
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Trim(text.substr(0, equals));
}

// The line must hold an equals sign; FindValue makes sure of it by calling KeyOf first. Blanks
// around the value are not part of it.
std::string_view ValueOf(std::string_view line) { return Trim(line.substr(line.find('=') + 1)); }

std::optional<std::string> FindValue(const std::vector<std::string>& lines, std::string_view section,
                                     std::string_view key) {
  // Entries above the first section line are never found. Sections sharing a name are searched in
  // turn, so an entry that SetValue adds to the first one wins over a later one.
  bool inSection = false;
  for (const std::string& line : lines) {
    if (const auto name = SectionOf(line)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    const auto lineKey = KeyOf(line);
    if (lineKey && SameName(*lineKey, key)) return std::string(ValueOf(line));
  }
  return std::nullopt;
}

void CheckWritable(std::string_view section, std::string_view key, const std::string& value,
                   const std::string& fileName) {
  // A line break would split the entry, a closing bracket would cut the section name short, and an
  // equals sign in the key would move part of it into the value.
  const auto breaks = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
  if (breaks(section) || breaks(key) || breaks(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || Trim(key).empty())
    throw EIniFileError("Cannot write the key \"" + std::string(key) + "\" of the section \"" +
                        std::string(section) + "\" to the settings file \"" + fileName +
                        "\": the names or the value would break its lines");
}

void SetValue(std::vector<std::string>& lines, std::string_view section, std::string_view key,
              const std::string& value) {
  // Replaces the key's line or adds one at the end of its section, ahead of the blank lines before
  // the next. For "[a]", "x=1", "", "[b]" a new key in a goes in at index 2, right after "x=1".
  const std::string entry = std::string(key) + "=" + value;
  bool inSection = false;
  std::optional<std::size_t> sectionEnd;  // the line after the section's last non-blank line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionOf(lines[i])) {
      if (sectionEnd) break;  // the first section of that name is the one read
      inSection = SameName(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    const auto lineKey = KeyOf(lines[i]);
    if (lineKey && SameName(*lineKey, key)) {
      // The whole line is replaced, so the key takes the caller's spelling.
      lines[i] = entry;
      return;
    }
    if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
  }
  if (sectionEnd) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    return;
  }
  // No such section was found, so it starts at the end of the file.
  lines.push_back("[" + std::string(section) + "]");
  lines.push_back(entry);
}

// Writes Content to a new file beside FileName with Mode, flushed to disk,
// and renames it over FileName.
void ReplaceFile(const std::string& fileName, const std::string& content, mode_t mode) {
  // Declared before the handle so that it is destroyed after it: on a failure the file is closed
  // first and then removed.
  std::optional<TTemporaryFile> temporary;
  std::optional<TFileHandle> file;
  for (int attempt = 0; attempt < kTemporaryNameTries && !file; ++attempt) {
    std::string name = fileName + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // O_EXCL refuses a name that already exists, so no other file is overwritten. The process id
    // keeps running programs apart, and the attempt number passes over leftovers: "-0" taken, "-1"
    // is tried.
    const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      RaiseFileError("write", fileName, errno);
    }
    // From here on an exception removes the new file.
    temporary.emplace(std::move(name));
    file.emplace(handle);
  }
  if (!file) RaiseFileError("write", fileName, EEXIST);
  // The process's umask may have narrowed the mode asked for.
  if (::fchmod(file->Get(), mode) != 0) RaiseFileError("write", fileName, errno);
  const auto size = static_cast<std::int64_t>(content.size());
  // A short write counts as a failure, which leaves the old file in place.
  if (tarn::WriteOSFileAt(file->Get(), 0, content.data(), size) != size) RaiseFileError("write", fileName, errno);
  // Flushed before the rename, or a crash could leave the real name on a file whose data never
  // reached the disk.
  if (::fsync(file->Get()) != 0) RaiseFileError("write", fileName, errno);
  if (!file->Close()) RaiseFileError("write", fileName, errno);
  // Both names are in one directory, so the rename replaces the file in one step and a reader
  // finds either the old contents or the new.
  if (::rename(temporary->Name().c_str(), fileName.c_str()) != 0) RaiseFileError("write", fileName, errno);
  // The temporary name is gone now, so the destructor has nothing to remove.
  temporary->Keep();
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
  const auto lines = ReadLines(FFileName);
  if (!lines) return defaultValue;
  // The default stands in for a missing section or key; a key present with nothing after its
  // equals sign gives an empty string.
  return FindValue(*lines, section, key).value_or(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
  const std::string text = ReadString(section, key, {});
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range: "12px" and "3000000000" both give the default.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const std::string text = ReadString(section, key, {});
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return defaultValue;
  // Any whole number other than 0 is true, so "2" and "-1" are; a word such as "true" gives the
  // default.
  return value != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue) const {
  const std::string text = ReadString(section, key, {});
  double value = 0;
  // from_chars expects a point as decimal sign whatever the locale, which matches what WriteFloat
  // writes.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, const std::string& value) {
  WriteStrings(section, {{std::string(key), value}});
}

void TIniFile::WriteStrings(std::string_view section, const TKeyValues& values) {
  if (values.empty()) return;
  // All entries are checked before the file is touched, so one bad entry means none is written.
  for (const auto& [key, value] : values) CheckWritable(section, key, value, FFileName);
  // A new file is for its owner alone; an existing one keeps its own permission bits, taken from
  // stat below.
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat status {};
  if (::stat(FFileName.c_str(), &status) == 0)
    mode = status.st_mode & 07777;
  else if (errno != ENOENT)
    RaiseFileError("write", FFileName, errno);
  std::vector<std::string> lines = ReadLines(FFileName).value_or(std::vector<std::string>{});
  for (const auto& [key, value] : values) SetValue(lines, Trim(section), Trim(key), value);
  std::string content;
  // Lines come without their ends, so a file with CR LF ends is written back with LF alone.
  for (const std::string& line : lines) content += line + "\n";
  ReplaceFile(FFileName, content, mode);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, such
  // as "0.1"; that fits well within 64 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, std::string(buffer, result.ptr));
}

}  // namespace belvane

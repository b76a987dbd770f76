/*
 * Gives the engine plain functions over POSIX files. Work on file contents, locks and names is
 * handed to CurrentFileSystem(), while status, permission, position and directory queries go
 * straight to the system and so bypass a replaced file system. Those direct calls pass their names
 * through NormalizePath here; the names handed on go out unchanged. Sequential reads and writes
 * are built from a position query, a positioned transfer and a seek.
 */
#include "engine/base/OSFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/DosDateTime.h"
#include "engine/base/FileSystem.h"
#include "engine/base/LocaleText.h"
#include "engine/base/PathNames.h"

namespace tarn {

namespace {

// A "*" first stands for an empty run; on a later mismatch the run grows by one character and the
// pattern is retried just after the star. Remembering the latest star is enough, as an earlier one
// can keep the shortest run that worked. "abcbd" against "a*bd" matches the first "b", fails at
// "c", then succeeds from the second "b".
bool MatchFrom(const char* name, const char* pattern) {
  // Iterative wildcard matching with one back-tracking point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    // Tested before the plain comparison, or a "*" in the name would use up the star as an
    // ordinary character.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != 0 && AnsiUpperChar(*pattern) == AnsiUpperChar(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Once the name is used up only stars may remain: "log*" fits "log", "log?" does not.
  return *pattern == 0;
}

}  // namespace

std::string NormalizePath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string GetCurrentDirectoryText() {
  char buffer[PATH_MAX + 1] = {};
  if (::getcwd(buffer, sizeof buffer - 1) == nullptr) return {};
  return buffer;
}

std::string GetTempDirectory() {
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != 0) dir = env;
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string GetPathDelimiter() { return "/"; }
std::string GetAltPathDelimiter() { return "\\"; }
std::string GetDriveDelimiter() { return ":"; }
std::string GetExtensionSeparator() { return "."; }

std::uint8_t GetFileReadOnlyState(const std::string& name) {
  struct stat st {};
  if (::stat(NormalizePath(name).c_str(), &st) != 0) {
    // Any stat failure is reported as a missing file, so errno is set to agree with the 255
    // returned.
    errno = ENOENT;
    return kFileMissing;
  }
  // All three write bits must be clear: mode 0444 is read-only, 0464 counts as writable through
  // its group bit. MayWriteFile instead asks about this process.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? kFileReadOnly : kFileWritable;
}

std::int32_t GetFileDosTime(const std::string& name) {
  struct stat st {};
  if (::stat(NormalizePath(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  const std::optional<std::uint32_t> stamp = TryUnixToDosDateTime(st.st_mtime);
  // Dates from 2044 on set the top bit, so a valid stamp can be negative; compare with -1 and not
  // with "below zero".
  return stamp ? static_cast<std::int32_t>(*stamp) : -1;
}

bool MayWriteFile(const std::string& name) {
  // Keeps the error of an earlier failed call readable after this probe.
  const int saved = errno;
  const bool writable = ::access(NormalizePath(name).c_str(), W_OK) == 0;
  errno = saved;
  return writable;
}

bool FileExistsOnDisk(const std::string& name) {
  struct stat st {};
  return ::stat(NormalizePath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

TOSHandle OpenOSFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) {
  return CurrentFileSystem().Open(name, readOnly, exclusive);
}

TOSHandle OpenOSFileUnshared(const std::string& name) { return CurrentFileSystem().OpenUnshared(name); }

bool OSFileHasName(TOSHandle handle, const std::string& name) {
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file, since inode numbers repeat across devices. lstat
  // yields a link's own inode, so a link to the held file does not count as its name.
  return ::fstat(handle, &held) == 0 && ::lstat(NormalizePath(name).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TOSHandle CreateOSFile(const std::string& name, bool temporary, bool hidden) {
  return CurrentFileSystem().Create(kCurrentFolder, name, false);
}

TOSHandle CreateNewOSFile(const std::string& name, bool temporary, bool hidden) {
  return CurrentFileSystem().Create(kCurrentFolder, name, true);
}

TOSHandle CreateNewOSFileIn(TOSHandle folder, const std::string& name, bool temporary, bool hidden) {
  return CurrentFileSystem().Create(folder, name, true);
}

TOSHandle OpenFolderBelow(TOSHandle base, const std::string& path, bool create) {
  return CurrentFileSystem().OpenFolder(base, path, create);
}

bool CloseOSFile(TOSHandle handle) { return CurrentFileSystem().Close(handle); }

bool RemoveFile(const std::string& name) { return CurrentFileSystem().Remove(name); }

bool RenameOSFile(const std::string& oldName, const std::string& newName) {
  return CurrentFileSystem().Rename(oldName, newName);
}

bool SyncFolder(const std::string& folder) { return CurrentFileSystem().SyncFolder(folder); }

bool LockFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  return CurrentFileSystem().Lock(handle, offset, length);
}

bool UnlockFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  return CurrentFileSystem().Unlock(handle, offset, length);
}

std::int64_t SeekOSFile(TOSHandle handle, int origin, std::int64_t offset) {
  int whence;
  switch (origin) {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
  }
  const off_t position = ::lseek(handle, offset, whence);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t ReadOSFileAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) {
  return CurrentFileSystem().ReadAt(handle, offset, buffer, count);
}

std::int64_t WriteOSFileAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) {
  return CurrentFileSystem().WriteAt(handle, offset, buffer, count);
}

// The position moves by the bytes really transferred: at 100, asking for 50 and getting 20 leaves
// it at 120. The steps are separate calls, so uses of one handle must not overlap.
std::int64_t ReadOSFile(TOSHandle handle, void* buffer, std::int64_t count) {
  const std::int64_t position = SeekOSFile(handle, kSeekCurrent, 0);
  if (position < 0) return -1;
  const std::int64_t n = ReadOSFileAt(handle, position, buffer, count);
  if (n > 0 && SeekOSFile(handle, kSeekStart, position + n) < 0) return -1;
  return n;
}

std::int64_t WriteOSFile(TOSHandle handle, const void* buffer, std::int64_t count) {
  const std::int64_t position = SeekOSFile(handle, kSeekCurrent, 0);
  if (position < 0) return -1;
  const std::int64_t n = WriteOSFileAt(handle, position, buffer, count);
  // This -1 comes after the bytes were written, so a failure result does not prove the file
  // unchanged.
  if (n > 0 && SeekOSFile(handle, kSeekStart, position + n) < 0) return -1;
  return n;
}

bool TruncateOSFile(TOSHandle handle) {
  const std::int64_t position = SeekOSFile(handle, kSeekCurrent, 0);
  return position >= 0 && TruncateOSFileAt(handle, position);
}

bool TruncateOSFileAt(TOSHandle handle, std::int64_t size) { return CurrentFileSystem().TruncateAt(handle, size); }

bool FlushOSFile(TOSHandle handle) { return CurrentFileSystem().Sync(handle); }

std::int64_t GetOSFileSize(TOSHandle handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool MatchesFileMask(const std::string& name, const std::string& pattern) {
  // The general matcher would demand a dot and miss names such as "README".
  if (pattern == "*.*") return true;
  return MatchFrom(name.c_str(), pattern.c_str());
}

void ListDirectoryFiles(std::vector<std::string>& list, const std::string& mask, bool withExtension) {
  list.clear();
  const std::string path = NormalizePath(mask);
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !MatchesFileMask(name, pattern)) continue;
    // Only ordinary files are listed: not folders, devices, pipes or sockets.
    struct stat st {};
    // Resolves the entry inside the opened folder, not the current one. Flag 0 follows links, so a
    // link to an ordinary file is listed too.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // Without extensions a name can appear twice: "a.tab" and "a.idx" both give "a".
    list.push_back(withExtension ? name : RemoveFileExtension(name));
  }
  ::closedir(dir);
}

std::int32_t GetLastOSError() { return errno; }

}  // namespace tarn

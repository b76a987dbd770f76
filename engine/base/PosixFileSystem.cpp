#include "engine/base/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace tarn {

static_assert(kCurrentFolder == AT_FDCWD);

namespace {

// Locks on a range through the descriptor's open file description: they
// conflict with the locks of every other open of the file, in this process
// as in others, and never wait.
bool SetRangeLock(TOSHandle handle, short type, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || offset > INT64_MAX - (length - 1)) {
    errno = EINVAL;
    return false;
  }
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  while (::fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Takes the share-mode lock of an open: a read lock for a shared open, a
// write lock for an exclusive one. A refusal reads as access denied.
bool TakeShareLock(TOSHandle handle, bool exclusive) {
  if (SetRangeLock(handle, exclusive ? F_WRLCK : F_RDLCK, kShareSentinel, 1)) return true;
  if (errno == EAGAIN) errno = EACCES;
  return false;
}

// True when another open of the file holds a lock on any byte of the range
// (errno then EAGAIN, as for a refused lock). A reader's lock cannot refuse
// other readers, so a handle that may not write asks before it locks.
bool RangeHeldByOtherOpen(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  if (::fcntl(handle, F_OFD_GETLK, &probe) != 0) return true;
  if (probe.l_type == F_UNLCK) return false;
  errno = EAGAIN;
  return true;
}

// The same for the share-mode byte, reading as access denied.
bool HeldByOtherOpen(TOSHandle handle) {
  if (!RangeHeldByOtherOpen(handle, kShareSentinel, 1)) return false;
  if (errno == EAGAIN) errno = EACCES;
  return true;
}

void CloseKeepingErrno(TOSHandle handle) {
  const int saved = errno;
  ::close(handle);
  errno = saved;
}

// Names tried for the copy of a move across file systems.
constexpr int kMaxMoveNameTries = 100;

void AdviseSequential(TOSHandle handle) { ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL); }

// Opens the file itself to prove that no other open stands in the way of
// replacing or removing it. Returns -1 when it cannot be had alone.
TOSHandle OpenAlone(const std::string& path) {
  const TOSHandle handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (handle < 0) {
    if (errno != EACCES && errno != EROFS && errno != EISDIR) return -1;
    // A file we may not write can still be moved; a reader's lock is the
    // most we can take on it.
    const TOSHandle reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return -1;
    struct stat st {};
    if (::fstat(reader, &st) == 0 && S_ISDIR(st.st_mode)) return reader;
    if (!TakeShareLock(reader, false) || HeldByOtherOpen(reader)) {
      CloseKeepingErrno(reader);
      return -1;
    }
    return reader;
  }
  if (!TakeShareLock(handle, true)) {
    CloseKeepingErrno(handle);
    return -1;
  }
  return handle;
}

// Renames name From (relative to the open folder Base) to the path To,
// refusing an existing To. link + unlink would refuse it atomically but fail
// on folders and some file systems; renameat2 with RENAME_NOREPLACE does both,
// and where a file system lacks it the caller's check before has to do.
bool RenameNoReplace(TOSHandle base, const std::string& from, const std::string& to) {
  if (::renameat2(base, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  return errno == EINVAL && ::renameat(base, from.c_str(), AT_FDCWD, to.c_str()) == 0;
}

std::int64_t ReadAll(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) {
  // A range that ends beyond the largest position cannot exist (and its
  // end would overflow while the loop advances).
  if (offset < 0 || count < 0 || count > INT64_MAX - offset) {
    errno = EINVAL;
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle, p + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

std::int64_t WriteAll(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) {
  // A range that ends beyond the largest position cannot exist (and its
  // end would overflow while the loop advances).
  if (offset < 0 || count < 0 || count > INT64_MAX - offset) {
    errno = EINVAL;
    return -1;
  }
  const auto* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(handle, p + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += n;
  }
  return done;
}

// fsync, asked again only when a signal broke in before it could report:
// a reported failure is final, since the kernel may already have dropped
// the pages it could not write and a second fsync would find nothing left
// to fail on.
bool SyncDescriptor(TOSHandle handle) {
  while (::fsync(handle) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Cuts an open file to no bytes. One that has none is left alone: ext4
// (auto_da_alloc) writes out at its close a file truncated to zero, so a
// short-lived temporary file would reach the disk and its removal, on a
// volume mounted with discard, wait for the device.
bool CutToEmpty(TOSHandle handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return false;
  return st.st_size == 0 || ::ftruncate(handle, 0) == 0;
}

TOSHandle CreateWithFlags(TOSHandle folder, const std::string& name, int extraFlags) {
  const std::string path = NormalizePath(name);
  // A symbolic link planted under the name must not redirect the write to
  // its target: the create fails instead (ELOOP, or EEXIST with O_EXCL).
  const TOSHandle handle =
      ::openat(folder, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0666);
  if (handle < 0) return -1;
  // The file is replaced only when no other open holds it.
  if (!TakeShareLock(handle, true) || !CutToEmpty(handle)) {
    CloseKeepingErrno(handle);
    return -1;
  }
  AdviseSequential(handle);
  return handle;
}

// The bytes of Source into Target from offset 0, then Target flushed to disk.
bool CopyContents(TOSHandle source, TOSHandle target) {
  std::vector<char> buffer(1 << 16);
  for (std::int64_t offset = 0;;) {
    const std::int64_t n = ReadAll(source, offset, buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) break;
    if (WriteAll(target, offset, buffer.data(), n) != n) return false;
    offset += n;
  }
  return SyncDescriptor(target);
}

// A rename cannot cross file systems. The file is copied under a unique name
// in the target's folder and flushed there, so that the target name never
// names half a file, then renamed to the target and the source removed. Any
// failure removes the copy and leaves the source where it was; errno tells
// the first failure.
bool MoveAcrossFileSystems(TOSHandle source, const std::string& from, const std::string& to) {
  const auto slash = to.rfind('/');
  const std::string folderPath = slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
  const std::string bare = slash == std::string::npos ? to : to.substr(slash + 1);
  const TOSHandle folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  std::string copyName;
  TOSHandle copy = -1;
  const std::string prefix = "." + bare + "." + std::to_string(::getpid()) + ".";
  for (int n = 0; n < kMaxMoveNameTries && copy < 0; ++n) {
    copyName = prefix + std::to_string(n);
    copy = CreateWithFlags(folder, copyName, O_EXCL);
    if (copy < 0 && errno != EEXIST) break;
  }
  if (copy < 0) {
    CloseKeepingErrno(folder);
    return false;
  }
  struct stat st {};
  bool moved = ::fstat(source, &st) == 0 && ::fchmod(copy, st.st_mode & 07777) == 0 && CopyContents(source, copy);
  CloseKeepingErrno(copy);
  if (moved) moved = RenameNoReplace(folder, copyName, to);
  if (!moved) {
    const int saved = errno;
    ::unlinkat(folder, copyName.c_str(), 0);
    errno = saved;
  } else if (::unlink(from.c_str()) != 0) {
    // Two copies must not stay: the move did not happen.
    const int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
    moved = false;
  }
  CloseKeepingErrno(folder);
  return moved;
}

}  // namespace

TOSHandle TPosixFileSystem::Open(const std::string& name, bool readOnly, bool exclusive) {
  const std::string path = NormalizePath(name);
  // A table file swapped for a symbolic link must not redirect reads and
  // writes to the link's target: the open fails (ELOOP) instead.
  TOSHandle handle = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    CloseKeepingErrno(handle);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(handle);
    errno = EACCES;
    return -1;
  }
  bool mayNotWrite = false;
  if (exclusive && readOnly) {
    // An exclusive hold is a write lock, which needs a descriptor open for
    // writing; a file we may not write can only be held against writers,
    // after making sure that no other open holds it now.
    const TOSHandle writer = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (writer >= 0) {
      ::close(handle);
      handle = writer;
    } else {
      exclusive = false;
      mayNotWrite = true;
    }
  }
  if (!TakeShareLock(handle, exclusive) || (mayNotWrite && HeldByOtherOpen(handle))) {
    CloseKeepingErrno(handle);
    return -1;
  }
  AdviseSequential(handle);
  return handle;
}

TOSHandle TPosixFileSystem::OpenUnshared(const std::string& name) {
  const std::string path = NormalizePath(name);
  const TOSHandle handle = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    CloseKeepingErrno(handle);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(handle);
    errno = EACCES;
    return -1;
  }
  return handle;
}

TOSHandle TPosixFileSystem::Create(TOSHandle folder, const std::string& path, bool mustBeNew) {
  return CreateWithFlags(folder, path, mustBeNew ? O_EXCL : 0);
}

TOSHandle TPosixFileSystem::OpenFolder(TOSHandle base, const std::string& path, bool create) {
  const std::string parts = NormalizePath(path);
  TOSHandle folder = ::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::size_t begin = 0;
  while (begin < parts.size()) {
    std::size_t end = parts.find('/', begin);
    if (end == std::string::npos) end = parts.size();
    const std::string part = parts.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      CloseKeepingErrno(folder);
      errno = EACCES;
      return -1;
    }
    // Made first when missing; a link put in its place meanwhile is still
    // refused by the open, which never follows one.
    if (create && ::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
      CloseKeepingErrno(folder);
      return -1;
    }
    const TOSHandle next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Linux says ENOTDIR for a link too; tell the two apart.
      struct stat st {};
      if (errno == ENOTDIR && ::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
      CloseKeepingErrno(folder);
      return -1;
    }
    ::close(folder);
    folder = next;
  }
  return folder;
}

bool TPosixFileSystem::Close(TOSHandle handle) { return ::close(handle) == 0 || errno == EINTR; }

bool TPosixFileSystem::Remove(const std::string& name) {
  const std::string path = NormalizePath(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  const TOSHandle handle = OpenAlone(path);
  if (handle < 0) return false;
  const bool removed = ::unlink(path.c_str()) == 0;
  CloseKeepingErrno(handle);
  return removed;
}

bool TPosixFileSystem::Rename(const std::string& oldName, const std::string& newName) {
  const std::string from = NormalizePath(oldName);
  const std::string to = NormalizePath(newName);
  // Moving onto an existing name is refused, as on Windows.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  const TOSHandle handle = OpenAlone(from);
  if (handle < 0) return false;
  bool moved = RenameNoReplace(kCurrentFolder, from, to);
  if (!moved && errno == EXDEV) moved = MoveAcrossFileSystems(handle, from, to);
  CloseKeepingErrno(handle);
  return moved;
}

bool TPosixFileSystem::SyncFolder(const std::string& folder) {
  const std::string path = NormalizePath(folder).empty() ? std::string(".") : NormalizePath(folder);
  const TOSHandle handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  const bool synced = SyncDescriptor(handle);
  CloseKeepingErrno(handle);
  return synced;
}

bool TPosixFileSystem::Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  if (SetRangeLock(handle, F_WRLCK, offset, length)) return true;
  // A descriptor open for reading only cannot hold a write lock; its lock
  // still keeps every writer's lock out, and it is not taken over a range
  // another open already holds.
  if (errno == EBADF && ::fcntl(handle, F_GETFD) != -1) {
    if (RangeHeldByOtherOpen(handle, offset, length)) return false;
    return SetRangeLock(handle, F_RDLCK, offset, length);
  }
  return false;
}

bool TPosixFileSystem::Unlock(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  return SetRangeLock(handle, F_UNLCK, offset, length);
}

std::int64_t TPosixFileSystem::ReadAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) {
  return ReadAll(handle, offset, buffer, count);
}

std::int64_t TPosixFileSystem::WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer,
                                       std::int64_t count) {
  return WriteAll(handle, offset, buffer, count);
}

bool TPosixFileSystem::TruncateAt(TOSHandle handle, std::int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return false;
  }
  while (::ftruncate(handle, size) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool TPosixFileSystem::Sync(TOSHandle handle) { return SyncDescriptor(handle); }

}  // namespace tarn

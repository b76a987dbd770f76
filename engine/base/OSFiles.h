// Files and folders of the operating system as the engine sees them.
//
// Nothing here raises: failures come back as -1 (handles, byte counts, file
// times, positions), false or 255, with errno left set for
// LastOSErrorToEngineCode (OSErrorMap.h).
//
// Share modes: a shared open holds a read lock on the sentinel byte
// kShareSentinel, an exclusive open, a truncating create, a delete and a
// rename need a write lock on it. The byte lies beyond every lock region the
// engine uses, so the two kinds of lock never meet.
//
// Claims: the process that claims a temporary table's name holds a write
// lock on the claim byte kClaimByte of the table's data file, through a
// handle without a share mode, until the table's files are gone. The kernel
// drops it with the process, which is how a start tells a dead run's tables
// from a live one's.
//
// Paths use "/"; a "\" in a name is taken as "/".
//
// The calls that open, create, read, write, truncate, sync, lock, rename,
// remove or close a file, and SyncFolder, go through the process's current
// file system (FileSystem.h), which a test may wrap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

using TOSHandle = int;

constexpr std::int64_t kShareSentinel = INT64_MAX;  // 2^63 - 1
// 2^62: far below the lock regions of the large layout (all within 2^31 of
// 2^63) and far above those of the small one and every file's end (all below
// 2^37).
constexpr std::int64_t kClaimByte = std::int64_t{1} << 62;

// The current folder where an open folder is asked for (the system's AT_FDCWD).
constexpr TOSHandle kCurrentFolder = -100;

// Seek origins.
constexpr int kSeekStart = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// Read-only states of GetFileReadOnlyState.
constexpr std::uint8_t kFileWritable = 0;
constexpr std::uint8_t kFileReadOnly = 1;
constexpr std::uint8_t kFileMissing = 255;

// A name with every "\" turned into "/".
std::string NormalizePath(const std::string& name);

std::string GetCurrentDirectoryText();
// The temporary folder, ending with "/".
std::string GetTempDirectory();
std::string GetPathDelimiter();
std::string GetAltPathDelimiter();
std::string GetDriveDelimiter();
std::string GetExtensionSeparator();

// 0 writable, 1 read-only (no write permission bit set), 255 missing (errno
// then says "file not found").
std::uint8_t GetFileReadOnlyState(const std::string& name);
// Last write time in local time as DOS date (high 16 bits) and DOS time (low
// 16 bits); -1 for a missing file, a folder, or a time DOS cannot hold.
std::int32_t GetFileDosTime(const std::string& name);
// True for an existing entry that is not a folder, whatever its date.
bool FileExistsOnDisk(const std::string& name);
// Whether this process may open the file for writing (permissions and
// read-only media), whatever other opens hold it; errno is kept.
bool MayWriteFile(const std::string& name);

// Opens an existing file; -1 on failure (11013 when a share mode refuses).
TOSHandle OpenOSFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden);
// Opens an existing file for reading and writing without taking a share
// mode: for a lock of the caller's own that the share modes of the opens
// must not meet (the claim byte). -1 on failure.
TOSHandle OpenOSFileUnshared(const std::string& name);
// Whether Name (a link not followed) is the file open as Handle: false once
// that file was removed or renamed, or the name stands for another one.
bool OSFileHasName(TOSHandle handle, const std::string& name);
// Creates or replaces a file for reading and writing without sharing. A
// symbolic link of the name is never followed: the create fails (ELOOP).
TOSHandle CreateOSFile(const std::string& name, bool temporary, bool hidden);
// Creates a file that must not exist yet (for names that several processes
// may race for); also without sharing, and never through a link.
TOSHandle CreateNewOSFile(const std::string& name, bool temporary, bool hidden);
// CreateNewOSFile for a name inside the open folder Folder.
TOSHandle CreateNewOSFileIn(TOSHandle folder, const std::string& name, bool temporary, bool hidden);
// Opens the folder Path below the open folder Base (kCurrentFolder: the
// current folder) one part at a time without following a symbolic link, so
// that a link planted on the way cannot lead elsewhere; with Create the
// missing parts are made. A part that is a link fails with ELOOP, one that
// is no folder with ENOTDIR, a ".." part with EACCES; empty and "." parts
// are skipped, so an empty Path opens Base itself. -1 on failure.
TOSHandle OpenFolderBelow(TOSHandle base, const std::string& path, bool create);
bool CloseOSFile(TOSHandle handle);
// Refused while any process has the file open.
bool RemoveFile(const std::string& name);
// Refused when newName exists or another open holds oldName. A move to
// another file system copies the file under a unique name in the target's
// folder, flushes it to disk and renames it there before the old file goes;
// a failure leaves the old file and no copy.
bool RenameOSFile(const std::string& oldName, const std::string& newName);
// Flushes a folder's entries (names created, renamed or removed) to disk.
bool SyncFolder(const std::string& folder);

// Non-blocking exclusive lock of a byte range (an open-file-description lock:
// it conflicts with every other open of the file, in this process too).
bool LockFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length);
bool UnlockFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length);

// Moves the descriptor's position; the new position or -1 on failure.
std::int64_t SeekOSFile(TOSHandle handle, int origin, std::int64_t offset);
// Read and write at the descriptor's position, which they advance.
std::int64_t ReadOSFile(TOSHandle handle, void* buffer, std::int64_t count);
std::int64_t WriteOSFile(TOSHandle handle, const void* buffer, std::int64_t count);
// Read and write at an explicit position, leaving the descriptor's position
// alone. Both loop over short transfers and interruptions: a read returns
// fewer bytes than asked only at the end of the file.
std::int64_t ReadOSFileAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count);
std::int64_t WriteOSFileAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count);
// Sets the end of the file at the descriptor's position, or at Size.
bool TruncateOSFile(TOSHandle handle);
bool TruncateOSFileAt(TOSHandle handle, std::int64_t size);
bool FlushOSFile(TOSHandle handle);
// Current size of an open file, -1 on failure.
std::int64_t GetOSFileSize(TOSHandle handle);

// Fills List with the files (not folders) matching Mask, a folder path and a
// file pattern with "*" and "?" matched without case; without extension when
// WithExtension is false.
void ListDirectoryFiles(std::vector<std::string>& list, const std::string& mask, bool withExtension);

// True when Name matches Pattern ("*" any run, "?" one character), without
// case. "*.*" matches every name, as it does on Windows.
bool MatchesFileMask(const std::string& name, const std::string& pattern);

std::int32_t GetLastOSError();

}  // namespace tarn

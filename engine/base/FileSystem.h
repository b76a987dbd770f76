// The one door between the engine's file calls (OSFiles.h) and the
// operating system. Every OSFiles call that opens, creates, reads, writes,
// truncates, syncs, locks, renames, removes or closes a file, and the folder
// sync, goes through the process's current file system. The real one is the
// default; a test puts a wrapper in front of it with TFileSystemGuard to fail
// calls or to lose what was never synced.
//
// Each method keeps the contract of the OSFiles function that calls it (see
// OSFiles.h): nothing raises, a failure comes back as -1 or false with errno
// set. A wrapper that fails a call sets errno as the system would.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/OSFiles.h"

namespace tarn {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // OpenOSFile: an existing file, with the share-mode lock of the open.
  virtual TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) = 0;
  // OpenOSFileUnshared: an existing file for reading and writing, holding
  // no share-mode lock. Here it is a shared Open whose share lock is let go
  // at once, so that a wrapper sees the calls it is made of; the real file
  // system never takes the lock.
  virtual TOSHandle OpenUnshared(const std::string& path);
  // CreateOSFile, CreateNewOSFile, CreateNewOSFileIn: Path relative to the
  // open folder Folder (kCurrentFolder for the current folder). MustBeNew
  // refuses an existing name; otherwise an existing file is emptied.
  virtual TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) = 0;
  // OpenFolderBelow.
  virtual TOSHandle OpenFolder(TOSHandle base, const std::string& path, bool create) = 0;
  virtual bool Close(TOSHandle handle) = 0;
  // RemoveFile, RenameOSFile: durable only after a SyncFolder of the folder.
  virtual bool Remove(const std::string& path) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool SyncFolder(const std::string& folder) = 0;
  // LockFileRange, UnlockFileRange.
  virtual bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) = 0;
  virtual bool Unlock(TOSHandle handle, std::int64_t offset, std::int64_t length) = 0;
  // ReadOSFileAt, WriteOSFileAt: every byte or -1 (a read is short only at
  // the end of the file).
  virtual std::int64_t ReadAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) = 0;
  virtual std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) = 0;
  // TruncateOSFileAt.
  virtual bool TruncateAt(TOSHandle handle, std::int64_t size) = 0;
  // FlushOSFile: what was written is on disk when it returns true. After a
  // false the written bytes may be lost even though a later sync succeeds.
  virtual bool Sync(TOSHandle handle) = 0;
};

// The file system every OSFiles call goes through now.
TFileSystem& CurrentFileSystem();
// The operating system's own, the default.
TFileSystem& RealFileSystem();

// Puts a file system in front for its lifetime and puts the one before back
// afterwards. Guards nest; they are for tests, which install one while no
// other thread calls into the engine.
class TFileSystemGuard {
 public:
  explicit TFileSystemGuard(TFileSystem& files);
  ~TFileSystemGuard();
  TFileSystemGuard(const TFileSystemGuard&) = delete;
  TFileSystemGuard& operator=(const TFileSystemGuard&) = delete;

 private:
  TFileSystem* FPrevious;
};

}  // namespace tarn

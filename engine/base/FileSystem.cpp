#include "engine/base/FileSystem.h"

#include <atomic>
#include <cerrno>

#include "engine/base/PosixFileSystem.h"

namespace tarn {

namespace {

// Both are set before any code runs, so a file call made while statics are
// still being built already finds the real file system.
constinit TPosixFileSystem RealFiles;
constinit std::atomic<TFileSystem*> CurrentFiles{&RealFiles};

}  // namespace

TOSHandle TFileSystem::OpenUnshared(const std::string& path) {
  const TOSHandle handle = Open(path, false, false);
  if (handle < 0 || Unlock(handle, kShareSentinel, 1)) return handle;
  const int saved = errno;
  Close(handle);
  errno = saved;
  return -1;
}

TFileSystem& CurrentFileSystem() { return *CurrentFiles.load(std::memory_order_acquire); }

TFileSystem& RealFileSystem() { return RealFiles; }

TFileSystemGuard::TFileSystemGuard(TFileSystem& files)
    : FPrevious(CurrentFiles.exchange(&files, std::memory_order_acq_rel)) {}

TFileSystemGuard::~TFileSystemGuard() { CurrentFiles.store(FPrevious, std::memory_order_release); }

}  // namespace tarn

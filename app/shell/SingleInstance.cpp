/*
 * Builds a lock path for the current user and tries once, without waiting, to lock the file there.
 * The open handle carries the lock, so the object must live as long as the claim should last.
 */
#include "app/shell/SingleInstance.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace belvane {

std::string SingleInstanceLockPath() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') {
    std::string folder = runtime;
    if (folder.back() != '/') folder += '/';
    return folder + "belvane.lock";
  }
  return "/tmp/belvane-" + std::to_string(::getuid()) + ".lock";
}

TSingleInstance::TSingleInstance(const std::string& lockPath) {
  FHandle = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (FHandle < 0) return;
  // Zeroed because F_OFD_SETLK requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file
  if (::fcntl(FHandle, F_OFD_SETLK, &lock) == 0) return;
  // These two codes mean a conflicting lock.
  FHeldByAnother = errno == EAGAIN || errno == EACCES;
}

TSingleInstance::~TSingleInstance() {
  if (FHandle >= 0) ::close(FHandle);
}

}  // namespace belvane

/*
 * Turns errno values into engine error codes through one switch in which several system errors may
 * share a code; the second function feeds it the calling thread's errno.
 */
#include "engine/base/OSErrorMap.h"

#include <cerrno>

#include "engine/base/EngineError.h"

namespace tarn {

std::int32_t OSErrorToEngineCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return err::FileNotFound;
    case EMFILE:
    case ENFILE:
      return err::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EAGAIN:
    case EROFS:
    case ELOOP:  // a symbolic link where a file is opened or created without following links
      return err::AccessDenied;
    case EBADF:
      return err::InvalidHandle;
    case ENOMEM:
      return err::OutOfMemory;
    case ENODEV:
      return err::InvalidDevice;
    case EXDEV:
      return err::FileMoved;
    default:
      return err::UnknownOSError;
  }
}

// Call it right after the failure, since a later system call may overwrite errno.
std::int32_t LastOSErrorToEngineCode() { return OSErrorToEngineCode(errno); }

}  // namespace tarn

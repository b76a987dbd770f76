#include "backup/FileStream.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace belvane {

TFileStream::~TFileStream() { Close(); }

TFileStream::TFileStream(TFileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

bool TFileStream::OpenRead(const std::string& path) {
  Close();
  do {
    handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (handle_ < 0 && errno == EINTR);
  return handle_ >= 0;
}

bool TFileStream::Create(const std::string& path) {
  Close();
  do {
    handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (handle_ < 0 && errno == EINTR);
  return handle_ >= 0;
}

void TFileStream::Attach(int handle) {
  Close();
  handle_ = handle;
}

std::int64_t TFileStream::Read(void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(handle_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool TFileStream::WriteAll(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(handle_, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int whence) {
  return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

std::int64_t TFileStream::Size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return -1;
  return info.st_size;
}

bool TFileStream::Sync() { return ::fsync(handle_) == 0; }

bool TFileStream::Close() {
  if (handle_ < 0) return true;
  const int handle = std::exchange(handle_, -1);
  // A close interrupted by a signal has still released the descriptor.
  return ::close(handle) == 0 || errno == EINTR;
}

}  // namespace belvane

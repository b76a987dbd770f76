/*
 * Owns one file descriptor and passes the work on it to the engine's file functions. A negative
 * handle_ means that nothing is open. Opening, creating, attaching and move assignment close the
 * current file first, so an object holds at most one descriptor.
 */
#include "backup/FileStream.h"

#include <unistd.h>

#include <utility>

#include "engine/base/OSFiles.h"

namespace belvane {

// The stream passes its origins on as the engine's.
static_assert(tarn::kSeekStart == SEEK_SET && tarn::kSeekCurrent == SEEK_CUR && tarn::kSeekEnd == SEEK_END);

TFileStream::~TFileStream() { Close(); }

TFileStream::TFileStream(TFileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
  // Without this test, a move onto itself would close the file and lose it.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

bool TFileStream::OpenRead(const std::string& path) {
  Close();
  handle_ = tarn::OpenOSFile(path, true, false, false, false);
  return handle_ >= 0;
}

bool TFileStream::Create(const std::string& path) {
  Close();
  handle_ = tarn::CreateOSFile(path, false, false);
  return handle_ >= 0;
}

void TFileStream::Attach(int handle) {
  Close();
  handle_ = handle;
}

std::int64_t TFileStream::Read(void* data, std::size_t size) {
  return tarn::ReadOSFile(handle_, data, static_cast<std::int64_t>(size));
}

bool TFileStream::WriteAll(const void* data, std::size_t size) {
  // Writing nothing succeeds without a call, even when no file is open.
  if (size == 0) return true;
  return tarn::WriteOSFile(handle_, data, static_cast<std::int64_t>(size)) == static_cast<std::int64_t>(size);
}

std::int64_t TFileStream::Seek(std::int64_t offset, int whence) { return tarn::SeekOSFile(handle_, whence, offset); }

std::int64_t TFileStream::Size() const { return tarn::GetOSFileSize(handle_); }

bool TFileStream::Sync() { return tarn::FlushOSFile(handle_); }

bool TFileStream::Close() {
  if (handle_ < 0) return true;
  // handle_ is cleared whether or not the close succeeds, so the destructor cannot close the same
  // number again after it has been reused.
  return tarn::CloseOSFile(std::exchange(handle_, -1));
}

}  // namespace belvane

#include "backup/ArchiveReader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/ArchiveFormat.h"
#include "backup/BackupFile.h"
#include "engine/base/DosDateTime.h"
#include "backup/RestorePath.h"

namespace belvane {

namespace {

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new file beside the target, made with O_EXCL so that no other file is
// taken over; the name hunt is bounded.
int CreateTemporary(const std::string& folder, std::string& path) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + "/.belvane-restore-" + std::to_string(getpid()) + "-" +
           std::to_string(++counter);
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  return -1;
}

}  // namespace

TArchiveReader::TArchiveReader(TBackupFile& owner, std::string archiveName,
                               std::string destination)
    : owner_(owner), archiveName_(std::move(archiveName)), destination_(std::move(destination)) {
  streamMode_ = archiveName_ == TBackupFile::kStreamArchive;
  block_.resize(kArchiveBlockSize);
  output_.resize(kArchiveBlockSize);
}

TArchiveReader::~TArchiveReader() { DiscardPending(); }

void TArchiveReader::Run() {
  if (streamMode_) {
    if (owner_.restoreStream_ != nullptr) input_ = TArchiveInput::OnStream(*owner_.restoreStream_);
  } else {
    input_ = TArchiveInput::OpenFile(archiveName_);
  }
  if (!input_) {
    owner_.Fail(backup_error::CannotReadArchive);
    return;
  }
  if (!decompressor_.Ready()) {
    owner_.Fail(backup_error::CompressionError);
    return;
  }
  if (!ReadHeader()) return;
  while (owner_.continue_ && !ended_) {
    if (!ReadEntry()) break;
  }
  // A file still pending here was cut short by a stop or an error.
  DiscardPending();
  if (refused_ && owner_.errorCode_ == 0) owner_.errorCode_ = backup_error::CannotReadFile;
}

bool TArchiveReader::Invalid() {
  owner_.Fail(backup_error::InvalidArchiveType);
  return false;
}

bool TArchiveReader::ReadHeader() {
  std::int32_t titleLength = 0;
  if (!input_->ReadInt32(titleLength)) {
    owner_.Fail(backup_error::CannotReadArchive);
    return false;
  }
  if (titleLength < 0 || titleLength > kMaxTitleLength) return Invalid();
  std::string title(static_cast<std::size_t>(titleLength), '\0');
  std::int32_t total = 0;
  std::int32_t count = 0;
  if (!input_->ReadExact(title.data(), title.size()) || !input_->ReadInt32(total) ||
      !input_->ReadInt32(count)) {
    owner_.Fail(backup_error::CannotReadArchive);
    return false;
  }
  if (total < 0 || count < 0) return Invalid();
  owner_.totalBytes_ = total;
  owner_.filesInArchive_ = count;
  return true;
}

bool TArchiveReader::ReadEntry() {
  std::int32_t nameLength = 0;
  if (!input_->ReadInt32(nameLength)) return Invalid();
  if (nameLength == 0) {
    ended_ = true;
    return CompletePending();
  }
  if (nameLength < 0 || nameLength > kMaxNameLength) return Invalid();
  std::string name(static_cast<std::size_t>(nameLength), '\0');
  if (!input_->ReadExact(name.data(), name.size())) return Invalid();

  if (IsNextDiskEntry(name)) return SwitchVolume(name);

  if (!CompletePending()) return false;
  std::int32_t stamp = 0;
  if (!input_->ReadInt32(stamp)) return Invalid();
  if (name == kFileListName) return ReadSegment(false);
  return RestoreEntry(name, static_cast<std::uint32_t>(stamp));
}

bool TArchiveReader::SwitchVolume(const std::string& entry) {
  const std::optional<int> number = ParseNextDiskEntry(entry);
  // Volumes follow each other in order; anything else would loop or skip.
  if (streamMode_ || !number || *number != volume_ + 1) return Invalid();
  input_.reset();
  const std::string name = VolumeName(archiveName_, *number);
  struct stat info {};
  do {
    owner_.AskForDisk(*number);
  } while (owner_.continue_ && stat(name.c_str(), &info) != 0);
  if (!owner_.continue_) return false;
  input_ = TArchiveInput::OpenFile(name);
  if (!input_) {
    owner_.Fail(backup_error::CannotReadArchive);
    return false;
  }
  volume_ = *number;
  return ReadSegment(pending_ != nullptr);
}

bool TArchiveReader::RestoreEntry(const std::string& storedName, std::uint32_t stamp) {
  const std::optional<std::string> target =
      RestoreTarget(storedName, destination_, owner_.restoreFullPath_);
  if (!target) {
    // A name that would land outside the destination is refused; the
    // other files are still restored, and the restore reports the failure.
    refused_ = true;
    return ReadSegment(false);
  }
  owner_.currentFile_ = *target;
  if (!Decide(*target, stamp)) return ReadSegment(false);
  if (!BeginFile(*target, stamp)) return false;
  return ReadSegment(true);
}

bool TArchiveReader::Decide(const std::string& target, std::uint32_t stamp) {
  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  const std::uint32_t current = exists ? tarn::UnixToDosDateTime(info.st_mtim.tv_sec) : 0;
  bool restore = false;
  switch (owner_.restoreMode_) {
    case rmAll: restore = true; break;
    case rmNoOverwrite: restore = !exists; break;
    case rmNewer: restore = !exists || current < stamp; break;
    case rmExisting: restore = exists; break;
    case rmExistingNewer: restore = exists && current < stamp; break;
  }
  if (owner_.OnRestoreFile)
    owner_.OnRestoreFile(owner_, target, static_cast<std::int32_t>(stamp), restore);
  return restore;
}

bool TArchiveReader::BeginFile(const std::string& target, std::uint32_t stamp) {
  const std::string folder = ParentFolder(target);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto pending = std::make_unique<TPendingFile>();
  pending->Target = target;
  pending->Stamp = stamp;
  const int handle = CreateTemporary(folder, pending->Temporary);
  if (handle < 0) {
    owner_.Fail(backup_error::CannotReadFile);
    return false;
  }
  pending->Stream.Attach(handle);
  struct stat existing {};
  // A replaced file keeps its permissions.
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    fchmod(handle, existing.st_mode & 07777);
  pending_ = std::move(pending);
  return true;
}

bool TArchiveReader::CompletePending() {
  if (!pending_) return true;
  TPendingFile& file = *pending_;
  if (owner_.OnFileRestored) owner_.OnFileRestored(owner_, file.Target, file.Stream);
  if (const std::optional<std::time_t> time = tarn::DosDateTimeToUnix(file.Stamp)) {
    const timespec times[2] = {{0, UTIME_OMIT}, {*time, 0}};
    futimens(file.Stream.Handle(), times);
  }
  if (!file.Stream.Close() || std::rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
    owner_.Fail(backup_error::CannotReadFile);
    return false;
  }
  pending_.reset();
  ++owner_.filesProcessed_;
  return true;
}

void TArchiveReader::DiscardPending() {
  if (!pending_) return;
  pending_->Stream.Close();
  unlink(pending_->Temporary.c_str());
  pending_.reset();
}

bool TArchiveReader::ReadSegment(bool restoring) {
  char signature[sizeof kSegmentSignature];
  if (!input_->ReadExact(signature, sizeof signature)) return Invalid();
  for (std::size_t i = 0; i < sizeof signature; ++i)
    if (signature[i] != kSegmentSignature[i]) return Invalid();
  for (;;) {
    std::int32_t n = 0;
    if (!input_->ReadInt32(n)) return Invalid();
    if (n == 0) return true;
    // INT_MIN has no magnitude; anything past 16,384 would overrun a block.
    if (n == INT32_MIN || (n < 0 ? -n : n) > static_cast<std::int32_t>(kArchiveBlockSize))
      return Invalid();
    const auto size = static_cast<std::size_t>(n < 0 ? -n : n);
    if (!restoring) {
      if (!input_->Skip(size)) return Invalid();
      owner_.ProcessMessages();
      if (!owner_.continue_) return false;
      continue;
    }
    if (!input_->ReadExact(block_.data(), size)) return Invalid();
    const unsigned char* data = block_.data();
    std::size_t length = size;
    if (n > 0) {
      if (!decompressor_.Decompress(block_.data(), size, output_.data(), length)) {
        owner_.Fail(backup_error::CompressionError);
        return false;
      }
      data = output_.data();
    }
    if (!pending_->Stream.WriteAll(data, length)) {
      owner_.Fail(backup_error::CannotReadFile);
      return false;
    }
    owner_.processedBytes_ += static_cast<std::int64_t>(length);
    owner_.ProcessMessages();
    owner_.Progress(pending_->Target);
    if (!owner_.continue_) return false;
  }
}

}  // namespace belvane

/*
 * Restores files by walking an archive's entries in stored order, from volume files or the owner's
 * stream. Run opens the input, ReadHeader sets the owner's totals, and ReadEntry handles one entry
 * per call until a zero-length name ends the archive or the owner's continue_ is cleared. Data
 * goes from input_ through block_, and output_ when compressed, into the temporary file held by
 * pending_. The end of a segment does not prove a file complete, since its data may go on in the
 * next volume. So the file takes its target's name only once the following entry or the end marker
 * is read.
 */
#include "backup/ArchiveReader.h"

#include <climits>

#include <sys/stat.h>

#include "backup/ArchiveFormat.h"
#include "backup/BackupFile.h"
#include "engine/base/DosDateTime.h"
#include "backup/RestorePath.h"

namespace belvane {

TArchiveReader::TArchiveReader(TBackupFile& owner, std::string archiveName,
                               std::string destination)
    : owner_(owner), archiveName_(std::move(archiveName)), destination_(std::move(destination)) {
  streamMode_ = archiveName_ == TBackupFile::kStreamArchive;
  block_.resize(kArchiveBlockSize);
  output_.resize(kArchiveBlockSize);
}

// Covers the exits that skip the call at the end of Run, such as an exception thrown by an event
// handler: the temporary file is still removed.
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
  // Set directly, not through Fail: a refused entry must not stop the others, so it counts only
  // here. An error recorded earlier keeps its code.
  if (refused_ && owner_.errorCode_ == 0) owner_.errorCode_ = backup_error::CannotReadFile;
}

bool TArchiveReader::Invalid() {
  owner_.Fail(backup_error::InvalidArchiveType);
  return false;
}

// The lengths are checked before the string is sized, so a damaged header cannot ask for a huge
// allocation. The title is read only to move past it.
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
  // A zero-length name is the end marker. It also proves that the last file is whole, so that file
  // is put in place here.
  if (nameLength == 0) {
    ended_ = true;
    return CompletePending();
  }
  if (nameLength < 0 || nameLength > kMaxNameLength) return Invalid();
  std::string name(static_cast<std::size_t>(nameLength), '\0');
  if (!input_->ReadExact(name.data(), name.size())) return Invalid();

  // Tested before CompletePending: a volume switch can fall in the middle of a file, whose
  // remaining blocks are still to come. This entry carries no stamp; the new volume opens directly
  // with a segment.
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
  // Closed before the question, so the medium holding the old volume can be changed. The question
  // is put at least once, even when the next file is already there, and again until the file
  // appears or the user gives up.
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
  // With a file pending, the segment continues it. Without one, the switch came inside an entry
  // that is being passed over, and the rest is passed over too.
  return ReadSegment(pending_ != nullptr);
}

// Each path that goes on to the next entry must first consume this entry's segment, restored or
// not; otherwise its block data would be taken for the next name length. A target whose folder
// could not be opened counts as not existing.
bool TArchiveReader::RestoreEntry(const std::string& storedName, std::uint32_t stamp) {
  const std::optional<std::string> relative =
      RestoreRelativePath(storedName, destination_, owner_.restoreFullPath_);
  if (!relative) return Refuse();
  const std::string target = destination_ + *relative;
  // The target's folder is looked up without following links before the
  // decision, and made only for a file that is restored.
  auto folder = std::make_unique<TRestoreFolder>();
  TRestoreFolder::TOpenResult found = folder->Open(destination_, *relative, false);
  if (found == TRestoreFolder::TOpenResult::CrossesLink) return Refuse();
  struct stat existing {};
  const bool exists = found == TRestoreFolder::TOpenResult::Opened && folder->StatTarget(existing);
  owner_.currentFile_ = target;
  if (!Decide(target, stamp, exists ? &existing : nullptr)) return ReadSegment(false);
  if (found != TRestoreFolder::TOpenResult::Opened) found = folder->Open(destination_, *relative, true);
  if (found == TRestoreFolder::TOpenResult::CrossesLink) return Refuse();
  if (found != TRestoreFolder::TOpenResult::Opened) {
    owner_.Fail(backup_error::CannotReadFile);
    return false;
  }
  if (!BeginFile(target, std::move(folder), stamp, exists ? &existing : nullptr)) return false;
  return ReadSegment(true);
}

bool TArchiveReader::Refuse() {
  refused_ = true;
  return ReadSegment(false);
}

// Stamps are compared as unsigned values, with the existing file's time converted to the same
// form; an equal stamp is not newer. The mode only proposes the answer: OnRestoreFile can turn it
// either way.
bool TArchiveReader::Decide(const std::string& target, std::uint32_t stamp, const struct stat* existing) {
  const bool exists = existing != nullptr;
  const std::uint32_t current = exists ? tarn::UnixToDosDateTime(existing->st_mtim.tv_sec) : 0;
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

bool TArchiveReader::BeginFile(const std::string& target, std::unique_ptr<TRestoreFolder> folder,
                               std::uint32_t stamp, const struct stat* existing) {
  auto pending = std::make_unique<TPendingFile>();
  pending->Target = target;
  pending->Stamp = stamp;
  const int handle = folder->CreateTemporary();
  if (handle < 0) {
    owner_.Fail(backup_error::CannotReadFile);
    return false;
  }
  pending->Folder = std::move(folder);
  pending->Stream.Attach(handle);
  // A replaced file keeps its permissions.
  if (existing != nullptr && S_ISREG(existing->st_mode)) fchmod(handle, existing->st_mode & 07777);
  // Set last, so pending_ holds a file only when its folder, temporary name and stream are all in
  // place.
  pending_ = std::move(pending);
  return true;
}

bool TArchiveReader::CompletePending() {
  if (!pending_) return true;
  TPendingFile& file = *pending_;
  if (owner_.OnFileRestored) owner_.OnFileRestored(owner_, file.Target, file.Stream);
  // The time is set after the handler has had the stream, since anything written there would
  // change it again. The access time is left as it is.
  if (const std::optional<std::time_t> time = tarn::DosDateTimeToUnix(file.Stamp)) {
    const timespec times[2] = {{0, UTIME_OMIT}, {*time, 0}};
    futimens(file.Stream.Handle(), times);
  }
  // The restored bytes reach the disk before they take the target's name:
  // a power cut after the rename must not leave the target empty.
  if (!file.Stream.Sync() || !file.Stream.Close() || !file.Folder->ReplaceTarget()) {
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
  pending_->Folder->RemoveTemporary();
  pending_.reset();
}

// A segment is a signature followed by blocks, each led by its length n, up to a zero. With n =
// 5000, 5,000 compressed bytes follow; with n = -300, 300 bytes follow that are stored as they
// are.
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
    // Counts unpacked bytes of restored files only. Entries passed over add nothing, so progress
    // can end below 100 % before the owner's closing report.
    owner_.processedBytes_ += static_cast<std::int64_t>(length);
    owner_.ProcessMessages();
    owner_.Progress(pending_->Target);
    if (!owner_.continue_) return false;
  }
}

}  // namespace belvane

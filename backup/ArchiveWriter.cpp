/*
 * Writes one backup: a header, then an entry for each file with its data in blocks, then a zero as
 * end marker. CollectFiles gathers the paths and MeasureFiles turns them into files_ with the
 * totals for the header; both run before the archive is opened. WriteFile then sends each file
 * through WriteData, which compresses block by block and calls NextVolume when the current volume
 * is full. Put and PutInt32 carry all output and report a failure to the owner, whose cleared
 * continue_ ends the loop in Run.
 */
#include "backup/ArchiveWriter.h"

#include <cerrno>
#include <climits>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/ArchiveAttribute.h"
#include "backup/ArchiveFormat.h"
#include "backup/BackupFile.h"
#include "engine/base/DosDateTime.h"
#include "backup/FileMask.h"

namespace belvane {

namespace {

// Works on the text of the path and resolves no links; a file reached by another name is
// recognised by device and inode instead.
std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// dot is the index of the dot: in "set.002" it is 3, so the size must be 7 and positions 4 to 6
// must be digits.
bool IsThreeDigitExtension(const std::string& name, std::size_t dot) {
  if (name.size() != dot + 4) return false;
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

TArchiveWriter::TArchiveWriter(TBackupFile& owner, std::string archiveName)
    : owner_(owner), archiveName_(std::move(archiveName)) {
  streamMode_ = archiveName_ == TBackupFile::kStreamArchive;
}

// Run can return before its own clean-up, for instance when the archive cannot be opened; the
// temporary list is then removed here.
TArchiveWriter::~TArchiveWriter() { DeleteFileIDs(); }

// The files are measured before OpenArchive, because creating the archive empties a file of that
// name. A backup that finds nothing to store, or a file it cannot read, therefore leaves an older
// archive as it was.
bool TArchiveWriter::Run(const std::vector<std::string>& fileList) {
  CollectFiles(fileList);
  owner_.continue_ = true;
  if (owner_.OnProgress) owner_.OnProgress(owner_, "", 0, owner_.continue_);
  if (!MeasureFiles()) return false;
  if (owner_.saveFileID_ && !WriteFileIDs()) return false;
  if (!OpenArchive() || !WriteHeader()) return false;

  for (std::size_t i = 0; i < files_.size() && owner_.continue_; ++i) {
    const bool isFileList = owner_.saveFileID_ && i == 0;
    WriteFile(files_[i], isFileList);
  }

  // The end marker is written only if nothing stopped the run; without it the reader does not take
  // the archive as complete.
  bool completed = false;
  if (owner_.continue_) {
    completed = PutInt32(0);
  }
  // Null when the run stopped at a volume change, where the old volume was already finished and no
  // new one was created.
  if (output_) {
    if (!output_->Finish()) owner_.Fail(backup_error::CannotWriteArchive);
    output_.reset();
  }
  DeleteFileIDs();
  return completed && owner_.errorCode_ == 0;
}

void TArchiveWriter::CollectFiles(const std::vector<std::string>& fileList) {
  if (!streamMode_) {
    archivePath_ = AbsolutePath(archiveName_);
    struct stat info {};
    // Looked up before the archive is created, so an older archive is recognised even when a mask
    // reaches it through a link or another path.
    if (stat(archiveName_.c_str(), &info) == 0) {
      archiveExists_ = true;
      archiveDevice_ = info.st_dev;
      archiveInode_ = info.st_ino;
    }
  }
  const bool incremental = owner_.backupMode_ == bmIncremental;
  TFileListBuilder builder([this, incremental](const std::string& path) {
    if (IsArchiveItself(path)) return false;
    return !incremental || HasArchiveAttribute(path);
  });
  for (const std::string& entry : fileList) builder.Add(entry);
  found_ = builder.Files();
}

bool TArchiveWriter::IsArchiveItself(const std::string& path) const {
  if (streamMode_) return false;
  if (path == archivePath_) return true;
  if (archiveExists_) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && info.st_dev == archiveDevice_ &&
        info.st_ino == archiveInode_)
      return true;
  }
  // The archive's later volumes (name.002, ...) are part of it too, even
  // where an earlier backup left them behind.
  const std::size_t slash = archivePath_.rfind('/');
  const std::size_t dot = archivePath_.rfind('.');
  // A dot inside a folder name does not count. For "/b/set.bak" the stem is "/b/set", 6
  // characters, so "/b/set.002" with 10 characters matches and "/b/set2.002" does not.
  const std::size_t stemEnd = dot != std::string::npos && dot > slash ? dot : archivePath_.size();
  return path.size() == stemEnd + 4 && path.compare(0, stemEnd, archivePath_, 0, stemEnd) == 0 &&
         path[stemEnd] == '.' && IsThreeDigitExtension(path, stemEnd);
}

bool TArchiveWriter::MeasureFiles() {
  std::int64_t total = 0;
  for (const std::string& path : found_) {
    TFileStream file;
    if (!file.OpenRead(path)) {
      if (errno == ENOENT) continue;  // gone since it was found
      owner_.Fail(backup_error::CannotReadFile);
      return false;
    }
    struct stat info {};
    if (fstat(file.Handle(), &info) != 0) {
      owner_.Fail(backup_error::CannotReadFile);
      return false;
    }
    // The size serves the totals and the ID list only. WriteFile reads the time afresh and stores
    // what it finds until the end of the file, so a file may change in between.
    files_.push_back({path, info.st_size, tarn::UnixToDosDateTime(info.st_mtim.tv_sec)});
    total += info.st_size;
  }
  if (files_.empty()) {
    // Nothing to archive is a failed backup, not an empty success.
    owner_.Fail(backup_error::CannotReadFile);
    return false;
  }
  owner_.totalBytes_ = total;
  owner_.filesInArchive_ = static_cast<std::int32_t>(std::min<std::size_t>(files_.size(), INT32_MAX));
  return true;
}

bool TArchiveWriter::WriteFileIDs() {
  std::string text;
  // One line per file: path, tab, stamp as a signed number, "=", size. The list is built before
  // its own entry is added, so it does not name itself.
  for (const TListedFile& file : files_) {
    text += file.Path + "\t" + std::to_string(static_cast<std::int32_t>(file.Stamp)) + "=" +
            std::to_string(file.Size) + "\n";
  }
  std::error_code noFolder;
  const std::string folder = std::filesystem::temp_directory_path(noFolder).string();
  std::string pattern = JoinPath(folder, "FIDXXXXXX");
  const int handle = noFolder ? -1 : mkostemp(pattern.data(), O_CLOEXEC);
  if (handle < 0) {
    owner_.Fail(backup_error::CannotCreateFileIDs);
    return false;
  }
  // Taken after mkostemp has replaced the X's with the real name, and before the first write, so a
  // failure below still leaves a path to delete.
  fileIDsPath_ = pattern;
  TFileStream stream;
  stream.Attach(handle);
  struct stat info {};
  if (!stream.WriteAll(text.data(), text.size()) || fstat(stream.Handle(), &info) != 0 ||
      !stream.Close()) {
    owner_.Fail(backup_error::CannotCreateFileIDs);
    return false;
  }
  // Run relies on the list being the first element to store it under kFileListName.
  files_.insert(files_.begin(), {fileIDsPath_, static_cast<std::int64_t>(text.size()),
                                 tarn::UnixToDosDateTime(info.st_mtim.tv_sec)});
  owner_.totalBytes_ += static_cast<std::int64_t>(text.size());
  return true;
}

void TArchiveWriter::DeleteFileIDs() {
  if (fileIDsPath_.empty()) return;
  unlink(fileIDsPath_.c_str());
  fileIDsPath_.clear();
}

bool TArchiveWriter::OpenArchive() {
  compressor_ = std::make_unique<TBlockCompressor>(ZlibLevel(owner_.compressionLevel_));
  if (!compressor_->Ready()) {
    owner_.Fail(backup_error::CompressionError);
    return false;
  }
  input_.resize(kArchiveBlockSize);
  compressed_.resize(kArchiveBlockSize);
  // The reader rejects longer titles. Checked before the archive is created, so an older file is
  // not emptied for a backup that cannot be written.
  if (owner_.backupTitle_.size() > static_cast<std::size_t>(kMaxTitleLength)) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return false;
  }
  if (streamMode_) {
    if (owner_.backupStream_ != nullptr) output_ = TArchiveOutput::OnStream(*owner_.backupStream_);
  } else {
    output_ = TArchiveOutput::CreateFile(archiveName_);
  }
  if (!output_) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return false;
  }
  return true;
}

// Both numbers are capped to fit 32 bits: a total of 3,000,000,000 bytes is stored as
// 2,147,483,647. The ID list is left out of the file count, though its bytes are part of the
// total.
bool TArchiveWriter::WriteHeader() {
  const std::int64_t total = std::min<std::int64_t>(owner_.totalBytes_, INT32_MAX);
  const std::size_t listed = files_.size() - (owner_.saveFileID_ ? 1 : 0);
  return PutInt32(static_cast<std::int32_t>(owner_.backupTitle_.size())) &&
         Put(owner_.backupTitle_.data(), owner_.backupTitle_.size()) &&
         PutInt32(static_cast<std::int32_t>(total)) &&
         PutInt32(static_cast<std::int32_t>(std::min<std::size_t>(listed, INT32_MAX)));
}

// Returns nothing because failures reach Run through the owner's continue_. A file that has
// vanished sets no error, and as its name is written only after it was opened, it leaves no trace
// in the archive.
void TArchiveWriter::WriteFile(const TListedFile& file, bool isFileList) {
  const std::string storedName = isFileList ? kFileListName : file.Path;
  owner_.currentFile_ = file.Path;
  TFileStream input;
  if (!input.OpenRead(file.Path)) {
    if (errno == ENOENT) return;  // gone meanwhile: nothing to archive
    owner_.Fail(backup_error::CannotReadFile);
    return;
  }
  if (storedName.size() > static_cast<std::size_t>(kMaxNameLength)) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return;
  }
  struct stat info {};
  if (fstat(input.Handle(), &info) != 0) {
    owner_.Fail(backup_error::CannotReadFile);
    return;
  }
  if (!PutInt32(static_cast<std::int32_t>(storedName.size())) ||
      !Put(storedName.data(), storedName.size()) ||
      !PutInt32(static_cast<std::int32_t>(tarn::UnixToDosDateTime(info.st_mtim.tv_sec))))
    return;
  if (!WriteData(input, storedName)) return;
  // The attribute is cleared only after all data was written, so a file cut short is picked up
  // again by the next incremental backup.
  if (!isFileList) {
    ++owner_.filesProcessed_;
    if (owner_.setArchiveFlag_) ClearArchiveAttribute(file.Path);
  }
}

bool TArchiveWriter::WriteData(TFileStream& input, const std::string& displayName) {
  if (!Put(kSegmentSignature, sizeof kSegmentSignature)) return false;
  bool complete = false;
  const bool splits = owner_.maxSize_ > 0 && !streamMode_;
  for (;;) {
    const std::int64_t got = input.Read(input_.data(), input_.size());
    if (got < 0) {
      owner_.Fail(backup_error::CannotReadFile);
      return false;
    }
    if (got == 0) {
      complete = true;
      break;
    }
    // A volume holds at least one block, so a MaxSize too small for one
    // still makes progress.
    if (splits && blocksInVolume_ > 0 &&
        output_->Position() >= owner_.maxSize_ - kVolumeReserve) {
      if (!NextVolume() || !owner_.continue_) return false;
      if (!Put(kSegmentSignature, sizeof kSegmentSignature)) return false;
    }
    const auto size = static_cast<std::size_t>(got);
    std::size_t packed = 0;
    switch (compressor_->Compress(input_.data(), size, compressed_.data(), packed)) {
      case TBlockCompressor::TResult::Compressed:
        if (!PutInt32(static_cast<std::int32_t>(packed)) || !Put(compressed_.data(), packed))
          return false;
        break;
      // A block that does not shrink enough is stored as it is, marked by a negative length:
      // 16,384 such bytes are led by -16384.
      case TBlockCompressor::TResult::DoesNotFit:
        if (!PutInt32(-static_cast<std::int32_t>(size)) || !Put(input_.data(), size))
          return false;
        break;
      case TBlockCompressor::TResult::Failed:
        owner_.Fail(backup_error::CompressionError);
        return false;
    }
    ++blocksInVolume_;
    owner_.processedBytes_ += got;
    owner_.ProcessMessages();
    owner_.Progress(displayName);
    if (!owner_.continue_) break;
  }
  // The zero also closes a segment cut short by a stop. complete stays false then, even if the
  // last block was already written, because only a read returning nothing proves the end.
  return PutInt32(0) && complete;
}

// Ends the segment and names the next volume in an entry without a stamp, then finishes this
// volume before asking, so the medium can be changed. A refusal returns true with output_ null, so
// the caller must test continue_ before writing.
bool TArchiveWriter::NextVolume() {
  if (volume_ >= kMaxVolumeNumber) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return false;
  }
  ++volume_;
  const std::string entry = NextDiskEntry(volume_);
  if (!PutInt32(0) || !PutInt32(static_cast<std::int32_t>(entry.size())) ||
      !Put(entry.data(), entry.size()))
    return false;
  const bool finished = output_->Finish();
  output_.reset();
  if (!finished) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return false;
  }
  owner_.AskForDisk(volume_);
  if (!owner_.continue_) return true;
  output_ = TArchiveOutput::CreateFile(VolumeName(archiveName_, volume_));
  if (!output_) {
    owner_.Fail(backup_error::CannotWriteArchive);
    return false;
  }
  blocksInVolume_ = 0;
  return true;
}

bool TArchiveWriter::Put(const void* data, std::size_t size) {
  if (output_ && output_->Write(data, size)) return true;
  owner_.Fail(backup_error::CannotWriteArchive);
  return false;
}

bool TArchiveWriter::PutInt32(std::int32_t value) {
  if (output_ && output_->WriteInt32(value)) return true;
  owner_.Fail(backup_error::CannotWriteArchive);
  return false;
}

}  // namespace belvane

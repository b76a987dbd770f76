// The backup component: writes a list of files into one compressed archive,
// split over volume files when a volume would grow past MaxSize, and
// restores files from such an archive into a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "backup/BackupDialogs.h"
#include "backup/FileStream.h"

namespace belvane {

enum TBackupMode { bmAll, bmIncremental };
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

using TPercentage = std::uint8_t;

namespace backup_error {
constexpr int CannotReadFile = 1;
constexpr int OverwritingFailed = 2;
constexpr int CannotReadArchive = 3;
constexpr int CannotWriteArchive = 4;
constexpr int InvalidArchiveType = 5;
constexpr int CompressionError = 6;
constexpr int CannotCreateFileIDs = 7;
}  // namespace backup_error

// The text of an error code; empty for an unknown code.
std::string BackupErrorText(int code);

// done * 100 / total within 0..100; 100 when there is nothing to do.
TPercentage ProgressPercent(std::int64_t done, std::int64_t total);

// The zlib level of a compression level.
int ZlibLevel(TCompressionLevel level);

class TBackupFile {
 public:
  using TProgressEvent = std::function<void(TBackupFile& Sender, const std::string& Filename,
                                            TPercentage Percent, bool& Continue)>;
  using TNeedDiskEvent =
      std::function<void(TBackupFile& Sender, std::uint16_t DiskID, bool& Continue)>;
  using TRestoreFileEvent = std::function<void(TBackupFile& Sender, const std::string& Filename,
                                               std::int32_t FA, bool& DoRestore)>;
  using TFileRestoredEvent =
      std::function<void(TBackupFile& Sender, const std::string& Filename, TFileStream& Stream)>;
  using TBackupErrorEvent =
      std::function<void(TBackupFile& Sender, int Error, const std::string& ErrString)>;

  // The archive name that writes to BackupStream or reads from RestoreStream.
  static constexpr const char* kStreamArchive = ":STREAM";

  explicit TBackupFile(IBackupDialogs* dialogs = nullptr) : dialogs_(dialogs) {}
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  void SetDialogs(IBackupDialogs* dialogs) { dialogs_ = dialogs; }

  // Settings.
  std::string Version() const { return "5.00"; }
  const std::string& BackupTitle() const { return backupTitle_; }
  void SetBackupTitle(const std::string& title) { backupTitle_ = title; }
  TBackupMode BackupMode() const { return backupMode_; }
  // Incremental backups clear the archive attribute of what they archived.
  void SetBackupMode(TBackupMode mode) {
    backupMode_ = mode;
    if (mode == bmIncremental) setArchiveFlag_ = true;
  }
  TCompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TCompressionLevel level) { compressionLevel_ = level; }
  TRestoreMode RestoreMode() const { return restoreMode_; }
  void SetRestoreMode(TRestoreMode mode) { restoreMode_ = mode; }
  // Largest size of one volume file; 0 (or less) never splits.
  std::int64_t MaxSize() const { return maxSize_; }
  void SetMaxSize(std::int64_t size) { maxSize_ = size; }
  bool SetArchiveFlag() const { return setArchiveFlag_; }
  void SetSetArchiveFlag(bool value) { setArchiveFlag_ = value; }
  bool RestoreFullPath() const { return restoreFullPath_; }
  void SetRestoreFullPath(bool value) { restoreFullPath_ = value; }
  bool SaveFileID() const { return saveFileID_; }
  void SetSaveFileID(bool value) { saveFileID_ = value; }

  // Archives held in memory, owned by the caller.
  std::ostream* BackupStream() const { return backupStream_; }
  void SetBackupStream(std::ostream* stream) { backupStream_ = stream; }
  std::istream* RestoreStream() const { return restoreStream_; }
  void SetRestoreStream(std::istream* stream) { restoreStream_ = stream; }

  // Events.
  TProgressEvent OnProgress;
  TNeedDiskEvent OnNeedDisk;
  TRestoreFileEvent OnRestoreFile;
  TFileRestoredEvent OnFileRestored;
  TBackupErrorEvent OnError;

  // Archives the files that the entries of the list name (masks, each
  // optionally followed by " /s"). True when the archive was completed.
  bool Backup(const std::vector<std::string>& fileList, const std::string& archiveName);
  // Restores an archive into a folder (empty: under the stored names). True
  // when no error occurred and the operation was not stopped.
  bool Restore(const std::string& archiveName, const std::string& destination);
  // Reports an error through OnError or, without a handler, the error box.
  void ReportBackupError(int code);

  // State of the last operation.
  int ErrorCode() const { return errorCode_; }
  bool Busy() const { return busy_; }
  std::int64_t TotalBytes() const { return totalBytes_; }
  std::int64_t ProcessedBytes() const { return processedBytes_; }
  std::int32_t FilesInArchive() const { return filesInArchive_; }
  std::int32_t FilesProcessed() const { return filesProcessed_; }
  const std::string& CurrentFile() const { return currentFile_; }

 private:
  friend class TArchiveWriter;
  friend class TArchiveReader;

  void Start();
  void Finish();
  // Records the first error of the operation and stops it.
  void Fail(int code);
  void ProcessMessages();
  void Progress(const std::string& filename);
  // Asks for volume number; clears the Continue flag when refused.
  void AskForDisk(int number);

  IBackupDialogs* dialogs_ = nullptr;

  std::string backupTitle_;
  TBackupMode backupMode_ = bmAll;
  TCompressionLevel compressionLevel_ = clFastest;
  TRestoreMode restoreMode_ = rmAll;
  std::int64_t maxSize_ = 0;
  bool setArchiveFlag_ = false;
  bool restoreFullPath_ = false;
  bool saveFileID_ = false;
  std::ostream* backupStream_ = nullptr;
  std::istream* restoreStream_ = nullptr;

  int errorCode_ = 0;
  bool busy_ = false;
  bool continue_ = false;
  std::int64_t totalBytes_ = 0;
  std::int64_t processedBytes_ = 0;
  std::int32_t filesInArchive_ = 0;
  std::int32_t filesProcessed_ = 0;
  std::string currentFile_;
};

}  // namespace belvane

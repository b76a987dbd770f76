/*
 * Runs one backup or restore at a time and holds the state that the writer and reader share: the
 * error code, the continue flag and the counters. Backup and Restore reset it with Start, let a
 * TArchiveWriter or TArchiveReader do the work, and close with Finish, which reports the end and
 * then any error. The workers call back through Fail, Progress and AskForDisk; each can clear
 * continue_, which they test to stop.
 */
#include "backup/BackupFile.h"

#include <algorithm>

#include <sys/stat.h>

#include "backup/ArchiveReader.h"
#include "backup/ArchiveWriter.h"

namespace belvane {

namespace {

// Leaves the component idle however the operation ended, an exception from
// an event handler included.
class TBusyScope {
 public:
  explicit TBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~TBusyScope() { busy_ = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace

std::string BackupErrorText(int code) {
  switch (code) {
    case backup_error::CannotReadFile: return "Cannot read file";
    case backup_error::OverwritingFailed: return "Overwriting file failed";
    case backup_error::CannotReadArchive: return "Cannot read archive";
    case backup_error::CannotWriteArchive: return "Cannot write to archive";
    case backup_error::InvalidArchiveType: return "Invalid archive type";
    case backup_error::CompressionError: return "Compression error";
    case backup_error::CannotCreateFileIDs: return "Cannot create temporary file to save the file IDs";
    default: return "";
  }
}

// Rounds down, so 100 appears only when done reaches total: 999 of 1,000 gives 99. done may pass
// total, for instance when a file grew after it was measured.
TPercentage ProgressPercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  if (done <= 0) return 0;
  if (done >= total) return 100;
  // 0 < done < total: the product needs more than 64 bits near the limit.
  const auto percent = static_cast<std::int64_t>(static_cast<unsigned __int128>(done) * 100 /
                                                 static_cast<unsigned __int128>(total));
  return static_cast<TPercentage>(std::clamp<std::int64_t>(percent, 0, 100));
}

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case clNone: return 0;
    // -1 is zlib's own value for its default level; 0 stores without compressing.
    case clDefault: return -1;
    case clMax: return 9;
    case clFastest:
    default: return 1;
  }
}

bool TBackupFile::Backup(const std::vector<std::string>& fileList,
                         const std::string& archiveName) {
  // An event handler that calls back into the component ends here; the running operation's state
  // is left alone.
  if (busy_) return false;
  TBusyScope busy(busy_);
  Start();
  bool result = false;
  {
    // The inner scope destroys the writer, and with it any temporary list, before the closing
    // events are raised.
    TArchiveWriter writer(*this, archiveName);
    result = writer.Run(fileList);
  }
  Finish();
  return result && errorCode_ == 0;
}

bool TBackupFile::Restore(const std::string& archiveName, const std::string& destination) {
  if (busy_) return false;
  std::string folder = destination;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (archiveName != kStreamArchive) {
    struct stat info {};
    // A missing archive gives false with error code 0 and no events. Start has not run, so the
    // counters still show the previous operation.
    if (stat(archiveName.c_str(), &info) != 0) {
      errorCode_ = 0;
      return false;
    }
  }
  TBusyScope busy(busy_);
  Start();
  {
    TArchiveReader reader(*this, archiveName, folder);
    reader.Run();
  }
  // Decided before the closing progress report: a handler that answers the
  // final 100 % with a stop does not undo a completed restore.
  const bool result = errorCode_ == 0 && continue_;
  Finish();
  return result;
}

void TBackupFile::ReportBackupError(int code) {
  const std::string text = BackupErrorText(code);
  if (OnError) {
    OnError(*this, code, text);
  } else if (dialogs_ != nullptr) {
    dialogs_->ShowError(text);
  }
}

void TBackupFile::Start() {
  errorCode_ = 0;
  continue_ = true;
  totalBytes_ = 0;
  processedBytes_ = 0;
  filesInArchive_ = 0;
  filesProcessed_ = 0;
  currentFile_.clear();
}

void TBackupFile::Finish() {
  currentFile_.clear();
  // A copy, so the handler's answer to the closing report changes nothing. The component is still
  // busy here, so neither this handler nor OnError can start another operation.
  bool ignored = continue_;
  if (OnProgress) OnProgress(*this, "", 100, ignored);
  if (errorCode_ != 0) ReportBackupError(errorCode_);
}

void TBackupFile::Fail(int code) {
  // Later errors are often consequences of the first. If a source cannot be read (1) and finishing
  // the archive then fails too (4), the code stays 1.
  if (errorCode_ == 0) errorCode_ = code;
  continue_ = false;
}

void TBackupFile::ProcessMessages() {
  if (dialogs_ != nullptr) dialogs_->ProcessMessages();
}

void TBackupFile::Progress(const std::string& filename) {
  // continue_ is passed by reference: a handler that clears it stops the worker at its next test,
  // right after this call.
  if (OnProgress) OnProgress(*this, filename, ProgressPercent(processedBytes_, totalBytes_), continue_);
}

void TBackupFile::AskForDisk(int number) {
  if (OnNeedDisk) {
    OnNeedDisk(*this, static_cast<std::uint16_t>(number), continue_);
  } else if (dialogs_ != nullptr) {
    const std::string text =
        "Please insert disk " + std::to_string(number) + " and click OK to continue.";
    if (!dialogs_->AskForDisk(text)) continue_ = false;
  } else {
    // Nobody to ask: the next volume cannot be had.
    continue_ = false;
  }
}

}  // namespace belvane

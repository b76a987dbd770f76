// The one way a report, a saved message or attachment, or the signature
// reaches a file. Everything is written to a temporary file beside the
// target, which replaces the target only when all of it was written: a
// failure at any point (the folder is read-only, the disk fills, a writer
// raises halfway) leaves a file that was there untouched, and is raised
// naming the file and the system's reason, never passed over.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace belvane {

class TExportFile {
 public:
  // Opens the temporary file; raises EReportError
  // `Cannot create file "<name>": <reason>` when it cannot be made.
  explicit TExportFile(const QString& fileName);
  // Without Commit the temporary file is removed and the target stays as it
  // was: an exporter that raises halfway leaves nothing behind. After a
  // failed Write, Commit fails too.
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  const QString& FileName() const { return FFileName; }

  // For writers that want a device (QPdfWriter, QXmlStreamWriter). A write
  // that fails through the device is caught by Commit.
  QIODevice& Device() { return FFile; }

  // Raises EReportError `Cannot write file "<name>": <reason>`.
  void Write(const QByteArray& bytes);

  // Puts the written file in place of the target; raises as Write does when
  // any write failed or the file cannot be put in place, and the target is
  // then left as it was.
  void Commit();

 private:
  [[noreturn]] void RaiseWriteError(const QString& reason);
  // Why the last write failed, read right after it.
  QString SystemReason() const;

  QString FFileName;
  QSaveFile FFile;
};

}  // namespace belvane

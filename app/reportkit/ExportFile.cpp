#include "app/reportkit/ExportFile.h"

#include <cerrno>
#include <cstring>

#include "app/reportkit/ReportError.h"

namespace belvane {

TExportFile::TExportFile(const QString& fileName) : FFileName(fileName), FFile(fileName) {
  if (!FFile.open(QIODevice::WriteOnly))
    throw EReportError(QString("Cannot create file \"%1\": %2").arg(FFileName, FFile.errorString()));
}

void TExportFile::Write(const QByteArray& bytes) {
  errno = 0;
  if (FFile.write(bytes) == bytes.size()) return;
  // Qt leaves its error text unset when a buffered write fails; the
  // system's own reason is still in errno.
  const int error = errno;
  RaiseWriteError(error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : FFile.errorString());
}

void TExportFile::Commit() {
  // What the device still buffers goes out here. Qt takes a flush that the
  // disk cut short for a success and would then put a truncated file in
  // place of the old one, so what is left unwritten is checked too.
  errno = 0;
  if (!FFile.flush() || FFile.bytesToWrite() > 0) {
    const int error = errno;
    RaiseWriteError(error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : FFile.errorString());
  }
  if (!FFile.commit()) RaiseWriteError(FFile.errorString());
}

void TExportFile::RaiseWriteError(const QString& reason) {
  throw EReportError(QString("Cannot write file \"%1\": %2").arg(FFileName, reason));
}

}  // namespace belvane

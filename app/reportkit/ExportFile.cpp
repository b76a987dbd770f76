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
  RaiseWriteError(SystemReason());
}

void TExportFile::Commit() {
  // QSaveFile's commit writes out what is still buffered but does not notice
  // when that fails, and would put a cut-off file in place of the old one:
  // a small export is often buffered whole until here.
  errno = 0;
  if (!FFile.flush() || FFile.bytesToWrite() > 0) RaiseWriteError(SystemReason());
  if (!FFile.commit()) RaiseWriteError(FFile.errorString());
}

QString TExportFile::SystemReason() const {
  // Qt leaves its error text unset when a buffered write fails; the
  // system's own reason is still in errno.
  const int error = errno;
  return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : FFile.errorString();
}

void TExportFile::RaiseWriteError(const QString& reason) {
  throw EReportError(QString("Cannot write file \"%1\": %2").arg(FFileName, reason));
}

}  // namespace belvane

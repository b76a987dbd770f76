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
  if (!FFile.commit()) RaiseWriteError(FFile.errorString());
}

void TExportFile::RaiseWriteError(const QString& reason) {
  throw EReportError(QString("Cannot write file \"%1\": %2").arg(FFileName, reason));
}

}  // namespace belvane

/*
 * Reads and writes whole files as byte strings, turning a failed read into EMailError; writing
 * goes through TExportFile, which takes the new content only at Commit.
 */
#include "app/mail/windows/FileReplace.h"

#include <QFile>

#include "app/mail/MailError.h"
#include "app/reportkit/ExportFile.h"

namespace belvane {
namespace {

[[noreturn]] void RaiseFileError(const char* action, const std::string& fileName, const QString& reason) {
  throw EMailError("Cannot " + std::string(action) + " the file \"" + fileName + "\": " + reason.toStdString());
}

}  // namespace

void WriteFileReplacing(const std::string& fileName, const std::string& bytes) {
  // The reports' export file is the one way a window replaces a file whole.
  TExportFile file(QString::fromStdString(fileName));
  // fromRawData does not copy: the array points into bytes, which the caller keeps alive until
  // this function returns.
  file.Write(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  file.Commit();
}

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  // A missing file is an ordinary answer here, so it is told apart before open could report it as
  // an error.
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) RaiseFileError("read", fileName, file.errorString());
  const QByteArray bytes = file.readAll();
  // readAll returns what it got even when reading broke off, so only this test tells a short read
  // from a whole file.
  if (file.error() != QFileDevice::NoError) RaiseFileError("read", fileName, file.errorString());
  return bytes.toStdString();
}

}  // namespace belvane

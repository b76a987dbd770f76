#include "app/mail/windows/FileReplace.h"

#include <QFile>
#include <QSaveFile>

#include "app/mail/MailError.h"

namespace belvane {
namespace {

[[noreturn]] void RaiseFileError(const char* action, const std::string& fileName, const QString& reason) {
  throw EMailError("Cannot " + std::string(action) + " the file \"" + fileName + "\": " + reason.toStdString());
}

}  // namespace

void WriteFileReplacing(const std::string& fileName, const std::string& bytes) {
  QSaveFile file(QString::fromStdString(fileName));
  // Writing in place on failure would be the very loss this avoids.
  file.setDirectWriteFallback(false);
  // Unbuffered, so a short write (a full disk) shows here instead of being
  // lost in a flush whose failure the commit would not see.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) RaiseFileError("write", fileName, file.errorString());
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    RaiseFileError("write", fileName, file.errorString());
  if (!file.commit()) RaiseFileError("write", fileName, file.errorString());
}

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) RaiseFileError("read", fileName, file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) RaiseFileError("read", fileName, file.errorString());
  return bytes.toStdString();
}

}  // namespace belvane

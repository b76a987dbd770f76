#include "app/reports/LogoImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "app/reports/Jp2Reader.h"
#include "app/reports/LogoError.h"

namespace belvane {
namespace {

std::string FileText(const QString& path) { return "\"" + path.toStdString() + "\""; }

// Read by its content first, so a picture whose name lies is still read;
// then, for a format with no signature of its own, as its name says: an
// uncompressed TGA file begins with the bytes of a Windows cursor file.
QImage ReadWithQt(const QByteArray& bytes, const QString& path) {
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  QImage picture = reader.read();
  if (!picture.isNull()) return picture;
  const QByteArray named = QFileInfo(path).suffix().toLower().toLatin1();
  if (!named.isEmpty() && named != reader.format() && QImageReader::supportedImageFormats().contains(named)) {
    QBuffer again;
    again.setData(bytes);
    QImageReader byName(&again, named);
    picture = byName.read();
    if (!picture.isNull()) return picture;
  }
  throw ELogoError("Cannot read the picture " + FileText(path) + ": " + reader.errorString().toStdString());
}

}  // namespace

QStringList LogoFileExtensions() {
  QStringList extensions;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    extensions << QString::fromLatin1(format).toLower();
  extensions << QStringLiteral("jp2") << QStringLiteral("j2k");
  extensions.removeDuplicates();
  std::sort(extensions.begin(), extensions.end());
  return extensions;
}

QString LogoFileFilter() {
  QStringList patterns;
  QStringList entries;
  for (const QString& extension : LogoFileExtensions()) {
    const QString pattern = QStringLiteral("*.") + extension;
    patterns << pattern;
    entries << extension.toUpper() + QStringLiteral(" files (") + pattern + u')';
  }
  return QStringLiteral("Common Graphic Files (") + patterns.join(u' ') + QStringLiteral(");;") + entries.join(";;");
}

QSize LogoStoredSize(QSize picture) {
  if (picture.width() <= kLogoMaxWidth && picture.height() <= kLogoMaxHeight) return picture;
  const double scale = std::min(static_cast<double>(kLogoMaxWidth) / picture.width(),
                                static_cast<double>(kLogoMaxHeight) / picture.height());
  // Rounded, not cut (1,261 x 100 becomes 1,260 x 100); a sliver of a
  // picture keeps at least one pixel across.
  const auto side = [&](int length, int most) { return std::clamp(qRound(length * scale), 1, most); };
  return {side(picture.width(), kLogoMaxWidth), side(picture.height(), kLogoMaxHeight)};
}

std::string LogoBitmapBytes(const QImage& picture) {
  // A bitmap of 24 bits has no alpha: transparent parts go onto white, as
  // they show on a printed page, not onto black. A large photo is scaled
  // down first: the logo is read for every invoice, e-mail and letter.
  const QSize size = LogoStoredSize(picture.size());
  QImage opaque(size, QImage::Format_RGB888);
  opaque.fill(Qt::white);
  {
    QPainter painter(&opaque);
    if (size == picture.size()) {
      painter.drawImage(0, 0, picture);
    } else {
      painter.drawImage(QRect(QPoint(0, 0), size),
                        picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!opaque.save(&buffer, "BMP")) throw ELogoError("The logo cannot be written as a bitmap");
  return bytes.toStdString();
}

std::string ReadLogoFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ELogoError("Cannot open the picture " + FileText(path) + ": " + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw ELogoError("Cannot read the picture " + FileText(path) + ": " + file.errorString().toStdString());
  QImage picture;
  if (IsJpeg2000(bytes)) {
    try {
      picture = ReadJpeg2000(bytes);
    } catch (const ELogoError& e) {
      throw ELogoError("Cannot read the picture " + FileText(path) + ": " + e.what());
    }
  } else {
    picture = ReadWithQt(bytes, path);
  }
  return LogoBitmapBytes(picture);
}

}  // namespace belvane

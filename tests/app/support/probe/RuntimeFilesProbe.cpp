// Loads, once each, what the program loads by name or opens at run time
// beyond the libraries it links with: the window platform plugin, the
// faces its windows and reports draw with, Qt's image-format plugins through
// the logo reader, the spelling dictionary, and libcurl with the certificate
// authorities it checks a mail server against. It goes through the program's
// own functions, so it follows them when they change.
// scripts/check-packages.py runs it under strace and checks that every file
// it opened belongs to a package the program's package lists bring.
// Exits non-zero, saying why, when anything is missing.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/mail/CurlLibrary.h"
#include "app/mail/windows/SpellChecker.h"
#include "app/reportkit/ReportFonts.h"
#include "app/reports/LogoImage.h"
#include "app/shell/AppFonts.h"
#include "support/TempDir.h"

namespace {

using belvane::testing::TempDir;

// Draws a word in the face, so that its file is opened and read.
void Draw(const QFont& font) {
  QImage image(64, 32, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(font);
  painter.drawText(2, 20, QStringLiteral("Belvane"));
}

// A 2 x 2 uncompressed true-colour TGA file: Qt reads TGA but cannot write it.
QByteArray TwoByTwoTga() {
  QByteArray bytes(18, '\0');
  bytes[2] = 2;   // uncompressed true colour
  bytes[12] = 2;  // width, little-endian
  bytes[14] = 2;  // height
  bytes[16] = 24; // bits per pixel
  bytes.append(QByteArray(2 * 2 * 3, '\x7f'));
  // The version 2 footer: no extension or developer area.
  bytes.append(QByteArray(8, '\0'));
  bytes.append("TRUEVISION-XFILE.", 17);
  bytes.append('\0');
  return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// Every logo format that Qt can also write goes through the program's
// logo reader once, which loads its plugin; TGA, which Qt only reads,
// from a file made here.
void ReadLogos(const TempDir& folder) {
  const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.fill(Qt::darkRed);
  int read = 0;
  for (const QString& extension : belvane::LogoFileExtensions()) {
    const QString path = QString::fromStdString(folder.File("logo." + extension.toStdString()));
    if (extension == QLatin1String("tga")) {
      WriteFile(path, TwoByTwoTga());
    } else if (!writable.contains(extension.toLatin1()) || !picture.save(path, extension.toLatin1().constData())) {
      continue;
    }
    belvane::ReadLogoFile(path);
    ++read;
  }
  if (read == 0) throw std::runtime_error("no logo format could be read");
}

// The certificate authorities libcurl checks a mail server's certificate
// against over SSL: the program names none (the e-mail window leaves
// libcurl's own), so libcurl reads the bundle it was built with, which is
// read here whole.
void ReadCertificateAuthorities() {
  const belvane::TCurlLibrary& library = belvane::TCurlLibrary::Instance();
  CURL* curl = library.EasyInit();
  if (curl == nullptr) throw std::runtime_error("libcurl gives no handle");
  const char* bundle = nullptr;
  const CURLcode asked = library.EasyGetinfo(curl, CURLINFO_CAINFO, &bundle);
  const std::string path = asked == CURLE_OK && bundle != nullptr ? bundle : "";
  library.EasyCleanup(curl);
  if (path.empty()) throw std::runtime_error("libcurl names no certificate authorities' bundle");
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.readAll().isEmpty())
    throw std::runtime_error("the certificate authorities' bundle " + path +
                             ", which libcurl reads for SSL, is missing");
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  try {
    TempDir home;
    TempDir runtime;  // mode 0700, as Qt wants its runtime folder
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    QApplication application(argc, argv);
    if (!belvane::InstallAppFonts()) throw std::runtime_error("the window font Tahoma is missing");
    Draw(QApplication::font());
    belvane::TReportFonts reportFonts;
    for (const char* family : {"Tahoma", "Arial"}) {
      QFont font(belvane::TReportFonts::FaceOf(QString::fromLatin1(family)));
      font.setBold(true);
      Draw(font);
      font.setBold(false);
      Draw(font);
    }
    ReadLogos(home);
    const auto speller = belvane::TSpellChecker::ForHome(home.Path().string() + "/");
    if (!speller->Check(QStringLiteral("customer"))) throw std::runtime_error("the dictionary lacks \"customer\"");
    ReadCertificateAuthorities();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "runtime files probe: %s\n", error.what());
    return 1;
  }
}

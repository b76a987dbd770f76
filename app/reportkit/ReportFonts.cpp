#include "app/reportkit/ReportFonts.h"

#include <QFontDatabase>

#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {

constexpr const char* kTahoma = "Tahoma";
constexpr const char* kArialFace = "Liberation Sans";

bool Installed(const QString& face) { return QFontDatabase::families().contains(face); }

}  // namespace

TReportFonts::TReportFonts(const QString& tahomaFolder) {
  if (!Installed(kTahoma)) {
    const QString base = tahomaFolder.endsWith('/') ? tahomaFolder : tahomaFolder + '/';
    QFontDatabase::addApplicationFont(base + "tahoma.ttf");
    // Without the bold face Qt would thicken the regular one, which measures
    // wider than the real bold.
    QFontDatabase::addApplicationFont(base + "tahomabd.ttf");
  }
  for (const char* face : {kTahoma, kArialFace}) {
    if (!Installed(face)) throw EReportError(QString("The font \"%1\" is not installed.").arg(face));
  }
}

QString TReportFonts::FaceOf(const QString& reportFamily) {
  if (reportFamily.compare(kTahoma, Qt::CaseInsensitive) == 0) return kTahoma;
  if (reportFamily.compare("Arial", Qt::CaseInsensitive) == 0) return kArialFace;
  throw EReportError(QString("The report font \"%1\" is not available.").arg(reportFamily));
}

QFont MakeQFont(const TFontStyle& style) {
  QFont font(TReportFonts::FaceOf(style.Family));
  font.setPixelSize(style.SizeTenths * 10);
  font.setBold(style.Bold);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  // No shaping: Latin text needs none, and shaping joins "fi", "fl", "ff"
  // into ligature glyphs that a PDF's text search and pdftotext no longer
  // read as the letters typed.
  font.setStyleStrategy(
      QFont::StyleStrategy(QFont::PreferOutline | QFont::NoSubpixelAntialias | QFont::PreferNoShaping));
  return font;
}

}  // namespace belvane

#include "app/reportkit/HtmlExporter.h"

#include <QColor>
#include <cmath>
#include <numbers>

#include "app/reportkit/ExportFile.h"
#include "app/reportkit/XmlExporter.h"

namespace belvane {
namespace {

const char* const kHead =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>%1</title>\n"
    "<style>\n"
    "body { margin: 0; background: #808080; }\n"
    ".page { position: relative; overflow: hidden; margin: 12pt auto; background: #ffffff; }\n"
    ".page > * { position: absolute; margin: 0; padding: 0; }\n"
    ".page > span { white-space: pre; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// Units as CSS points, 100 to the point: "612pt", "61.5pt".
QString Pt(double units) { return QString::number(units / kUnitsPerPoint, 'g', 12) + "pt"; }

QString BoxStyle(const TRectU& box) {
  return QString("left:%1;top:%2;width:%3;height:%4").arg(Pt(box.Left), Pt(box.Top), Pt(box.Width), Pt(box.Height));
}

QString ColourName(QRgb colour) { return QColor::fromRgb(colour).name(); }

QString Element(const TFillCommand& fill) {
  return QString("<div style=\"%1;background:%2\"></div>").arg(BoxStyle(fill.Box), ColourName(fill.Colour));
}

// A rule is a thin box as long as the rule, centred on it and turned to its
// direction about its start.
QString Element(const TLineCommand& line) {
  const double dx = line.X2 - line.X1;
  const double dy = line.Y2 - line.Y1;
  QString style = QString("left:%1;top:%2;width:%3;height:%4;background:#000000")
                      .arg(Pt(line.X1), Pt(line.Y1 - line.Width / 2.0), Pt(std::hypot(dx, dy)), Pt(line.Width));
  if (dy != 0 || dx < 0) {
    const double degrees = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    style += QString(";transform-origin:0 50%;transform:rotate(%1deg)").arg(QString::number(degrees, 'g', 12));
  }
  return "<div style=\"" + style + "\"></div>";
}

// A picture without pixels shows nothing in the preview, and nothing here.
QString Element(const TImageCommand& image) {
  if (image.Image.isNull()) return {};
  return QString("<img style=\"%1\" alt=\"\" src=\"data:image/png;base64,%2\">")
      .arg(BoxStyle(image.Box), QString::fromLatin1(PngBytes(image.Image).toBase64()));
}

// A family name inside a quoted CSS string: its quote and backslash escaped
// there, the whole then escaped for the attribute.
QString CssString(const QString& text) {
  QString escaped = text;
  escaped.replace("\\", "\\\\").replace("'", "\\'");
  return "'" + escaped + "'";
}

// The span starts where the text's line starts in its reading direction and
// is turned about that corner, as the painter turns it; its line is as high
// as the measured line, so the baseline falls where the preview puts it.
QString Element(const TTextCommand& text) {
  const QPoint origin = TextOrigin(text);
  const bool upright = text.Rotation == 0 || text.Rotation == 180;
  const TUnit lineHeight = upright ? text.Box.Height : text.Box.Width;
  QString style = QString("left:%1;top:%2;line-height:%3;font-family:%4,sans-serif;font-size:%5pt;font-weight:%6")
                      .arg(Pt(origin.x()), Pt(origin.y()), Pt(lineHeight), CssString(text.Font.Family),
                           QString::number(text.Font.SizeTenths / 10.0, 'g', 6),
                           text.Font.Bold ? "bold" : "normal");
  // CSS turns clockwise, the page model counter-clockwise.
  if (text.Rotation != 0)
    style += QString(";transform-origin:0 0;transform:rotate(%1deg)").arg(-text.Rotation);
  return "<span style=\"" + HtmlEscaped(style) + "\">" + HtmlEscaped(text.Text) + "</span>";
}

QString PageElement(const TPage& page) {
  QString html = QString("<div class=\"page\" style=\"width:%1;height:%2\">\n").arg(Pt(page.Width), Pt(page.Height));
  for (const TPageCommand& command : page.Commands) {
    const QString element = std::visit([](const auto& c) { return Element(c); }, command);
    if (!element.isEmpty()) html += element + "\n";
  }
  return html + "</div>\n";
}

}  // namespace

QString HtmlEscaped(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar ch : text) {
    switch (ch.unicode()) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += ch;
    }
  }
  return escaped;
}

void THtmlExporter::Export(const TReportPages& pages, const QString& fileName) {
  TExportFile file(fileName);
  file.Write(QString(kHead).arg(HtmlEscaped(pages.Title)).toUtf8());
  for (const TPage& page : pages.Pages) file.Write(PageElement(page).toUtf8());
  file.Write("</body>\n</html>\n");
  file.Commit();
}

}  // namespace belvane

/*
 * Turns laid-out report pages into an XML document, one string per page. Export writes the
 * declaration and root element, lets PageElement dispatch each drawing command to the Element
 * overload for its type, and commits the file last. Values that may hold free text pass through
 * XmlEscaped, which replaces characters XML cannot hold before it escapes the markup ones.
 * Pictures are embedded as base64 of what PngBytes returns, and an encoding failure there leaves
 * Export before the commit.
 */
#include "app/reportkit/XmlExporter.h"

#include <QBuffer>

#include "app/reportkit/ExportFile.h"
#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {

// The character range of XML 1.0: surrogates, U+FFFE, U+FFFF and control characters below the
// blank, except tab, line feed and carriage return, fall outside it.
bool XmlCanHold(char32_t ch) {
  return ch == 0x9 || ch == 0xA || ch == 0xD || (ch >= 0x20 && ch <= 0xD7FF) || (ch >= 0xE000 && ch <= 0xFFFD) ||
         (ch >= 0x10000 && ch <= 0x10FFFF);
}

QString Number(int value) { return QString::number(value); }

// Starts with a blank, so calls can be chained straight after an element name. Both values go into
// one arg call, which fills the places in a single pass: a "%1" inside a title stays as it is.
QString Attribute(const char* name, const QString& value) {
  return QString(" %1=\"%2\"").arg(QLatin1String(name), XmlEscaped(value, true));
}

QString Attribute(const char* name, int value) { return Attribute(name, Number(value)); }

QString BoxAttributes(const TRectU& box) {
  return Attribute("x", box.Left) + Attribute("y", box.Top) + Attribute("width", box.Width) +
         Attribute("height", box.Height);
}

// Left shares the final return with values that have no case. Without a default, a compiler can
// warn when an alignment is added.
QString AlignName(TAlign align) {
  switch (align) {
    case TAlign::Center: return "center";
    case TAlign::Right: return "right";
    case TAlign::Left: break;
  }
  return "left";
}

// Tenths of a point as points: 100 is "10", 95 is "9.5".
QString Points(int tenths) {
  // QString::number ignores the user's locale, so the decimal sign is a point everywhere.
  return tenths % 10 == 0 ? Number(tenths / 10) : QString::number(tenths / 10.0, 'f', 1);
}

// The mask drops the alpha byte, and the padding keeps six digits: 0xFF0000FF becomes "#0000FF".
QString Element(const TFillCommand& fill) {
  return "<fill" + BoxAttributes(fill.Box) +
         Attribute("colour", QString::asprintf("#%06X", static_cast<unsigned>(fill.Colour & 0xFFFFFFu))) + "/>";
}

QString Element(const TLineCommand& line) {
  return "<line" + Attribute("x1", line.X1) + Attribute("y1", line.Y1) + Attribute("x2", line.X2) +
         Attribute("y2", line.Y2) + Attribute("width", line.Width) + "/>";
}

// A picture without pixels shows nothing in the preview, and nothing here.
QString Element(const TImageCommand& image) {
  if (image.Image.isNull()) return {};
  // The base64 alphabet holds no markup characters, so this text needs no escaping.
  return "<image" + BoxAttributes(image.Box) + ">" + QString::fromLatin1(PngBytes(image.Image).toBase64()) +
         "</image>";
}

QString Element(const TTextCommand& text) {
  return "<text" + BoxAttributes(text.Box) + Attribute("font", text.Font.Family) +
         Attribute("size", Points(text.Font.SizeTenths)) + Attribute("bold", text.Font.Bold ? "true" : "false") +
         Attribute("align", AlignName(text.Align)) + Attribute("rotation", text.Rotation) +
         Attribute("band", text.Line.BandInstance) + Attribute("line", text.Line.LineInBand) + ">" +
         XmlEscaped(text.Text, false) + "</text>";
}

// The generic lambda picks the Element overload at compile time, so a new command type does not
// build until it has one. Empty results are skipped, leaving no blank line behind.
QString PageElement(const TPage& page, int number) {
  QString xml = "  <page" + Attribute("number", number) + Attribute("width", page.Width) +
                Attribute("height", page.Height) + ">\n";
  for (const TPageCommand& command : page.Commands) {
    const QString element = std::visit([](const auto& c) { return Element(c); }, command);
    if (!element.isEmpty()) xml += "    " + element + "\n";
  }
  return xml + "  </page>\n";
}

}  // namespace

QString XmlEscaped(const QString& text, bool attribute) {
  QString escaped;
  escaped.reserve(text.size());
  // toUcs4 joins surrogate pairs, so a character beyond U+FFFF is tested as one value and not as
  // two forbidden halves.
  for (char32_t ch : text.toUcs4()) {
    if (!XmlCanHold(ch)) ch = 0xFFFD;
    switch (ch) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      // Only "]]>" needs it, but escaping every one is simpler than looking back.
      case '>': escaped += "&gt;"; break;
      case '"': escaped += attribute ? "&quot;" : "\""; break;
      // A reader turns a carriage return written as it is into a line feed.
      case '\r': escaped += "&#13;"; break;
      case '\n': escaped += attribute ? "&#10;" : "\n"; break;
      case '\t': escaped += attribute ? "&#9;" : "\t"; break;
      default: escaped += QString::fromUcs4(&ch, 1);
    }
  }
  return escaped;
}

// A null picture cannot be encoded either and raises the error, so callers test for it first.
QByteArray PngBytes(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw EReportError("A picture of the report cannot be stored as PNG");
  return png;
}

// Only one page's markup is held as a string at a time. Page numbers count from 1, the index from
// 0.
void TXmlExporter::Export(const TReportPages& pages, const QString& fileName) {
  TExportFile file(fileName);
  file.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  file.Write(("<report" + Attribute("title", pages.Title) + ">\n").toUtf8());
  for (std::size_t i = 0; i < pages.Pages.size(); ++i)
    file.Write(PageElement(pages.Pages[i], static_cast<int>(i) + 1).toUtf8());
  file.Write("</report>\n");
  file.Commit();
}

}  // namespace belvane

#include "app/reportkit/RtfExporter.h"

#include <QByteArray>
#include <QStringList>
#include <cmath>
#include <variant>

#include "app/reportkit/ExportFile.h"
#include "app/widgets/Win1252Text.h"
#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

int Twips(TUnit units) { return static_cast<int>(std::lround(static_cast<double>(units) / kUnitsPerTwip)); }

// The byte of a character in the document's code page, or -1.
int Win1252Byte(char32_t character) {
  try {
    const std::string byte = ToEngineText(QString::fromUcs4(&character, 1));
    return static_cast<unsigned char>(byte.at(0));
  } catch (const tarn::EConvertError&) {
    return -1;
  }
}

// Text as RTF reads it: the three characters that start control words and
// groups escaped, tabs and line breaks as their control words, bytes past
// ASCII as hex escapes, and what the code page lacks as Unicode escapes of
// its UTF-16 code units (signed, as RTF counts them) with "?" for readers
// that know none.
QByteArray Escaped(const QString& text) {
  QByteArray out;
  const QList<uint> characters = text.toUcs4();
  for (qsizetype i = 0; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\r' || c == u'\n') {
      // CR LF, LF and CR each end one line.
      if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n') ++i;
      out += "\\line ";
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (const int byte = c >= 0x80 ? Win1252Byte(c) : -1; byte >= 0x80) {
      out += QByteArray("\\'") + QByteArray::number(byte, 16).rightJustified(2, '0');
    } else {
      for (const QChar unit : QString::fromUcs4(&c, 1))
        out += "\\u" + QByteArray::number(static_cast<std::int16_t>(unit.unicode())) + '?';
    }
  }
  return out;
}

// The faces in the font table: the two reports use first, then any other a
// page names, in the order met.
QStringList FontTable(const TReportPages& pages) {
  QStringList faces{"Tahoma", "Arial"};
  for (const TPage& page : pages.Pages)
    for (const TPageCommand& command : page.Commands)
      if (const auto* text = std::get_if<TTextCommand>(&command); text && !faces.contains(text->Font.Family))
        faces.append(text->Font.Family);
  return faces;
}

QByteArray PageSize(const char* width, const char* height, const TPage& page) {
  return width + QByteArray::number(Twips(page.Width)) + height + QByteArray::number(Twips(page.Height));
}

QByteArray Frame(const TTextCommand& text, const QStringList& faces) {
  const TRectU& box = text.Box;
  QByteArray frame = "{\\pard\\plain\\pvpg\\phpg\\posx" + QByteArray::number(Twips(box.Left)) + "\\posy" +
                     QByteArray::number(Twips(box.Top)) + "\\absw" + QByteArray::number(Twips(box.Width)) +
                     "\\absh-" + QByteArray::number(Twips(box.Height));
  // Upside-down text has no frame direction: it is written upright.
  if (text.Rotation == 90) frame += "\\frmtxbtlr";
  if (text.Rotation == 270) frame += "\\frmtxtbrl";
  switch (text.Align) {
    case TAlign::Left: frame += "\\ql"; break;
    case TAlign::Center: frame += "\\qc"; break;
    case TAlign::Right: frame += "\\qr"; break;
  }
  // Sizes are counted in half points.
  frame += "\\f" + QByteArray::number(faces.indexOf(text.Font.Family)) + "\\fs" +
           QByteArray::number((text.Font.SizeTenths + 2) / 5);
  if (text.Font.Bold) frame += "\\b";
  frame += "\\cf1 " + Escaped(text.Text) + "\\par}\n";
  return frame;
}

QByteArray Document(const TReportPages& pages) {
  const QStringList faces = FontTable(pages);
  QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (qsizetype i = 0; i < faces.size(); ++i)
    rtf += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + Escaped(faces[i]) + ";}";
  rtf += "}\n{\\colortbl;\\red0\\green0\\blue0;}\n";
  if (!pages.Pages.empty()) rtf += PageSize("\\paperw", "\\paperh", pages.Pages.front());
  rtf += "\\margl0\\margr0\\margt0\\margb0\n";
  for (std::size_t i = 0; i < pages.Pages.size(); ++i) {
    const TPage& page = pages.Pages[i];
    if (i > 0) rtf += "\\sect\n";
    rtf += "\\sectd" + PageSize("\\pgwsxn", "\\pghsxn", page);
    if (page.Width > page.Height) rtf += "\\lndscpsxn";
    rtf += "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\n";
    for (const TPageCommand& command : page.Commands)
      if (const auto* text = std::get_if<TTextCommand>(&command)) rtf += Frame(*text, faces);
    // Frames hang on the paragraph after them: every section ends with a
    // plain empty one.
    rtf += "\\pard\\plain\\par\n";
  }
  rtf += "}\n";
  return rtf;
}

}  // namespace

void TRtfExporter::Export(const TReportPages& pages, const QString& fileName) {
  const QByteArray document = Document(pages);
  TExportFile file(fileName);
  file.Write(document);
  file.Commit();
}

}  // namespace belvane

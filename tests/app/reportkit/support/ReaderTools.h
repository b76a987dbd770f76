// Runs the independent programs that read exports back, in their own
// processes, and captures what they print. A reader that is not installed
// raises naming the Debian package that brings it, so the test fails
// instead of passing unread; the test scripts install every one of them.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "QStringPrinter.h"

namespace belvane::testing {

struct TReader {
  QString Program;  // a name found on PATH, or an absolute path
  QString Package;  // the Debian package that installs it
};

inline const TReader kPdfToText{"pdftotext", "poppler-utils"};
inline const TReader kPdfInfo{"pdfinfo", "poppler-utils"};
inline const TReader kXmlLint{"xmllint", "libxml2-utils"};
inline const TReader kWmfToSvg{"wmf2svg", "libwmf-bin"};
inline const TReader kUnrtf{"unrtf", "unrtf"};
// Debian's own Python, where python3-xlrd installs; a python3 earlier on
// PATH may be another one without it.
inline const TReader kPython{"/usr/bin/python3", "python3"};

struct TReaderRun {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// Runs Reader with Arguments, Input on its standard input; raises
// std::runtime_error when the program is missing or does not finish within
// a minute.
TReaderRun RunReader(const TReader& reader, const QStringList& arguments, const QByteArray& input = {});

// As RunReader, and raises std::runtime_error with the reader's error output
// when it exits with anything but 0; returns its standard output.
QByteArray ReadBack(const TReader& reader, const QStringList& arguments, const QByteArray& input = {});

// The text of a PDF file laid out as on the page (pdftotext -layout, UTF-8);
// pages are separated by form feeds.
QString PdfText(const QString& fileName);
// The page count pdfinfo reports.
int PdfPageCount(const QString& fileName);
// The size in points pdfinfo reports for Page (from 1).
QSizeF PdfPageSize(const QString& fileName, int page);

// Checks that the file is well-formed XML (xmllint --noout); raises with
// xmllint's complaint otherwise.
void CheckXml(const QString& fileName);
// xmllint --xpath Expression, as text (without the line feed xmllint adds).
QString XmlXPath(const QString& fileName, const QString& expression);

// Every cell of an Excel workbook as read by xlrd: an array of
// [sheet name, row, column, value] with row and column from 0, sheets and
// cells in order.
QJsonArray ExcelCells(const QString& fileName);

// The character data of a UTF-8 HTML file as Python's html.parser hands it
// out (entities decoded), one string per piece between tags, in order;
// pieces of blanks only and the content of style and script are left out.
QStringList HtmlTexts(const QString& fileName);

// The records of a CSV file as Python's csv module reads it (a UTF-8 byte
// order mark is skipped): an array of arrays of strings.
QJsonArray CsvRecords(const QString& fileName);

// The SVG wmf2svg makes of a metafile, as raw bytes: it writes texts as
// they are in the metafile, Windows-1252, without escaping them, so it is
// searched as bytes and never parsed as XML.
QByteArray WmfSvgBytes(const QString& fileName);

// The text unrtf reads from an RTF file. Its HTML output is read, not its
// plain text: that one writes é as a Latin-1 byte and turns € into
// another byte or "?", while the HTML names both as entities. Paragraph
// and line breaks come back as LF.
QString RtfText(const QString& fileName);

// Text as Windows-1252 bytes, for searching reader output that keeps that
// encoding; characters the code page lacks become "?".
QByteArray Win1252Bytes(const QString& text);

}  // namespace belvane::testing

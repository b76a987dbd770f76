/*
 * Starts outside programs on exported files and turns what they print into Qt values. The program
 * calls go through ReadBack, which runs RunReader and throws on a failing exit code. The Python
 * scripts, passed with -c, answer in JSON that ParseJson decodes. RTF takes two readers in a row:
 * unrtf makes HTML, and the HTML script picks the texts out of it.
 */
#include "ReaderTools.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

#include "app/widgets/Win1252Text.h"

namespace belvane::testing {
namespace {

// Applies to the start and to the finish separately. The message in RunReader spells the minute
// out, so the two change together.
constexpr int kReaderTimeoutMs = 60000;

std::runtime_error Failure(const QString& message) { return std::runtime_error(message.toStdString()); }

// An absolute path is checked as it stands and is not searched for on PATH. Either way an empty
// string means that nothing executable was found, which RunReader turns into its message about the
// missing package.
QString Executable(const TReader& reader) {
  if (QFileInfo(reader.Program).isAbsolute())
    return QFileInfo(reader.Program).isExecutable() ? reader.Program : QString();
  return QStandardPaths::findExecutable(reader.Program);
}

QByteArray ReadFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw Failure("Cannot read " + fileName + ": " + file.errorString());
  return file.readAll();
}

// The scripts write with json.dumps, which escapes characters outside ASCII, so the locale the
// reader runs under cannot garble the texts.
QJsonDocument ParseJson(const QByteArray& bytes, const QString& what) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  // Only a failed parse gives a null document. An empty array is valid, so a workbook without
  // cells comes back as no cells and not as an error.
  if (document.isNull()) throw Failure(what + " printed no JSON: " + error.errorString());
  return document;
}

// Python scripts take the file name as their first argument.
const char* const kExcelScript = R"(
import json, sys
try:
    import xlrd
except ImportError:
    sys.stderr.write("xlrd is missing: install the Debian package python3-xlrd\n")
    sys.exit(3)
book = xlrd.open_workbook(sys.argv[1])
cells = []
for sheet in book.sheets():
    for row in range(sheet.nrows):
        for col in range(sheet.ncols):
            cell = sheet.cell(row, col)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                cells.append([sheet.name, row, col, cell.value])
sys.stdout.write(json.dumps(cells))
)";

// The HTML comes on standard input, in the encoding named by the argument.
const char* const kHtmlScript = R"(
import json, sys
from html.parser import HTMLParser
class Texts(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pieces, self.skip = [], 0
    def handle_starttag(self, tag, attrs):
        if tag in ("style", "script"): self.skip += 1
        if tag == "br": self.pieces.append("\n")
    def handle_endtag(self, tag):
        if tag in ("style", "script"): self.skip -= 1
    def handle_data(self, data):
        if not self.skip and data.strip(): self.pieces.append(data)
parser = Texts()
parser.feed(sys.stdin.buffer.read().decode(sys.argv[1]))
parser.close()
sys.stdout.write(json.dumps(parser.pieces))
)";

// newline="" leaves line breaks inside quoted fields to the csv module, and strict=True makes
// malformed quoting raise an error, so the script fails and ReadBack throws instead of returning a
// guess.
const char* const kCsvScript = R"(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    sys.stdout.write(json.dumps(list(csv.reader(f, strict=True))))
)";

// Takes bytes rather than a file name, so that a file's content and unrtf's output can both be fed
// in. Bytes that are invalid in the given encoding stop the script, and ReadBack throws.
QStringList ParseHtml(const QByteArray& html, const QString& encoding) {
  QStringList texts;
  for (const QJsonValue& piece : ParseJson(ReadBack(kPython, {"-c", kHtmlScript, encoding}, html), "html.parser").array())
    texts.push_back(piece.toString());
  return texts;
}

}  // namespace

// A non-zero exit code is no error here: it is returned with both output streams, and ReadBack is
// the one that judges it.
TReaderRun RunReader(const TReader& reader, const QStringList& arguments, const QByteArray& input) {
  const QString program = Executable(reader);
  if (program.isEmpty())
    throw Failure("The reader " + reader.Program + " is missing: install the Debian package " + reader.Package);
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(kReaderTimeoutMs)) throw Failure("Cannot start " + program + ": " + process.errorString());
  process.write(input);
  // Gives the reader its end of input. The HTML script reads until then and would otherwise sit
  // there until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(kReaderTimeoutMs)) {
    process.kill();
    // Waits for the killed process to be gone before the throw destroys the QProcess.
    process.waitForFinished();
    throw Failure(program + " did not finish within a minute");
  }
  TReaderRun run;
  // A crashed process has no meaningful exit code; -1 makes ReadBack treat it as a failure.
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = process.readAllStandardOutput();
  run.Err = process.readAllStandardError();
  return run;
}

QByteArray ReadBack(const TReader& reader, const QStringList& arguments, const QByteArray& input) {
  TReaderRun run = RunReader(reader, arguments, input);
  if (run.ExitCode != 0) {
    // A script given with -c would bury the reason under its own text.
    QStringList shown;
    // A script is recognized by its line breaks, so the message reads like "/usr/bin/python3 -c
    // <script> book.xls failed (3): " followed by the error output.
    for (const QString& argument : arguments) shown.push_back(argument.contains('\n') ? "<script>" : argument);
    throw Failure(reader.Program + " " + shown.join(' ') + " failed (" + QString::number(run.ExitCode) +
                  "): " + QString::fromUtf8(run.Err));
  }
  return run.Out;
}

QString PdfText(const QString& fileName) {
  // The final "-" sends the text to standard output instead of a file next to the PDF, and -enc
  // has to agree with fromUtf8.
  return QString::fromUtf8(ReadBack(kPdfToText, {"-layout", "-enc", "UTF-8", fileName, "-"}));
}

int PdfPageCount(const QString& fileName) {
  const QString info = QString::fromUtf8(ReadBack(kPdfInfo, {fileName}));
  // The multiline option lets ^ and $ match at every line of the output, so "Pages:   3" is found
  // among the other lines and gives 3.
  const QRegularExpressionMatch match = QRegularExpression(R"(^Pages:\s+(\d+)$)",
                                                           QRegularExpression::MultilineOption).match(info);
  if (!match.hasMatch()) throw Failure("pdfinfo gave no page count for " + fileName + ":\n" + info);
  return match.captured(1).toInt();
}

QSizeF PdfPageSize(const QString& fileName, int page) {
  const QString number = QString::number(page);
  const QString info = QString::fromUtf8(ReadBack(kPdfInfo, {"-f", number, "-l", number, fileName}));
  // The page number is part of the pattern, so the size of another page cannot match. A line "Page
  // 2 size: 612 x 792 pts (letter)" gives 612 x 792; the end is left open for the paper name.
  const QRegularExpression pattern("^Page\\s+" + number + R"( size:\s+([\d.]+) x ([\d.]+) pts)",
                                   QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = pattern.match(info);
  if (!match.hasMatch()) throw Failure("pdfinfo gave no size of page " + number + " of " + fileName + ":\n" + info);
  return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

// The output is dropped because the exit code alone decides: ReadBack throws when xmllint rejects
// the file.
void CheckXml(const QString& fileName) { ReadBack(kXmlLint, {"--noout", fileName}); }

QString XmlXPath(const QString& fileName, const QString& expression) {
  QByteArray result = ReadBack(kXmlLint, {"--xpath", expression, fileName});
  // xmllint ends its answer with a line feed of its own.
  if (result.endsWith('\n')) result.chop(1);
  return QString::fromUtf8(result);
}

QJsonArray ExcelCells(const QString& fileName) {
  return ParseJson(ReadBack(kPython, {"-c", kExcelScript, fileName}), "xlrd").array();
}

QStringList HtmlTexts(const QString& fileName) { return ParseHtml(ReadFile(fileName), "utf-8"); }

QJsonArray CsvRecords(const QString& fileName) {
  return ParseJson(ReadBack(kPython, {"-c", kCsvScript, fileName}), "csv").array();
}

QByteArray WmfSvgBytes(const QString& fileName) { return ReadBack(kWmfToSvg, {fileName}); }

// The pieces are joined with nothing between them, since the script already adds a line feed for
// each br: "a<br>b" becomes "a\nb". Latin-1 gives every byte a character, so the decoding itself
// cannot fail.
QString RtfText(const QString& fileName) {
  // Anything unrtf writes outside its entities is taken byte for byte.
  return ParseHtml(ReadBack(kUnrtf, {"--html", fileName}), "latin-1").join(QString());
}

// Converts one character at a time, so that one ToEngineText refuses costs a single "?" and not
// the whole text.
QByteArray Win1252Bytes(const QString& text) {
  QByteArray bytes;
  for (const QChar ch : text) {
    try {
      bytes += QByteArray::fromStdString(ToEngineText(QString(ch)));
    } catch (const std::exception&) {
      bytes += '?';
    }
  }
  return bytes;
}

}  // namespace belvane::testing

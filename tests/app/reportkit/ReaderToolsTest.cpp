// The readers the export tests rely on must themselves read correctly:
// each is checked on a small file written by hand in its format.
#include "ReaderTools.h"

#include <gtest/gtest.h>

#include <QFile>

#include "PageFixtures.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A short write raises too, so a reader is not blamed for a damaged sample. The file closes as it
// goes out of scope on return, which flushes the bytes before a reader opens it.
QString WriteFile(const TempDir& dir, const std::string& name, const QByteArray& bytes) {
  const QString path = QString::fromStdString(dir.File(name));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
  return path;
}

TEST(ReaderToolsTest, AMissingReaderFailsNamingThePackageThatBringsIt) {
  try {
    // The program name is made up so that starting it fails; the second string is the package the
    // message must name.
    RunReader({"belvane-no-such-reader", "belvane-reader-package"}, {});
    FAIL() << "a missing reader passed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "The reader belvane-no-such-reader is missing: install the Debian package belvane-reader-package");
  }
}

TEST(ReaderToolsTest, AReaderThatFailsRaisesWithItsErrorOutput) {
  TempDir dir;
  // The page element is still open when report is closed, so the file is not well-formed.
  const QString broken = WriteFile(dir, "broken.xml", "<report><page></report>");
  try {
    CheckXml(broken);
    FAIL() << "malformed XML passed";
  } catch (const std::runtime_error& e) {
    // Just fragments are compared, which leaves the rest of the reader's wording free.
    EXPECT_NE(std::string(e.what()).find("broken.xml"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("failed (1)"), std::string::npos) << e.what();
  }
}

TEST(ReaderToolsTest, TextReadersGiveBackTheNastyTextIntact) {
  TempDir dir;
  // CSV: UTF-8 with a byte order mark, the field quoted with its quotes doubled.
  QString quoted = kNastyText;
  quoted.replace("\"", "\"\"");
  // The second record ends in a comma, so its last field must come back as an empty string, and
  // the byte order mark must not stick to the first field.
  const QString csv = WriteFile(dir, "list.csv", "\xEF\xBB\xBF" "\"" + quoted.toUtf8() + "\",x\r\nlast,\r\n");
  EXPECT_EQ(CsvRecords(csv), (QJsonArray{QJsonArray{kNastyText, "x"}, QJsonArray{"last", ""}}));

  // XML knows the escapes this makes as well as HTML does, so the same string serves for both
  // samples.
  QString escaped = kNastyText.toHtmlEscaped();
  const QString html = WriteFile(dir, "list.htm",
                                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>p{}</style></head>"
                                 "<body><p>" + escaped.toUtf8() + "</p>\n<p>second</p></body></html>");
  // Two texts and no more: the style rule in the head must not count as text.
  EXPECT_EQ(HtmlTexts(html), (QStringList{kNastyText, "second"}));

  // RTF: é and € as Windows-1252 bytes, braces and the backslash escaped.
  const QString rtf = WriteFile(dir, "letter.rtf",
                                "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0 "
                                "Smith & <Sons>, \"Jr\" \\{\\'e9\\} \\'80 1,00 C:\\\\Invoices\\par}");
  // The text need only be contained, as the paragraph mark may add line ends around it.
  EXPECT_TRUE(RtfText(rtf).contains(kNastyText)) << RtfText(rtf).toStdString();

  const QString xml = WriteFile(dir, "report.xml",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report><text>" +
                                    escaped.toUtf8() + "</text></report>");
  CheckXml(xml);
  EXPECT_EQ(XmlXPath(xml, "string(/report/text)"), kNastyText);
}

TEST(ReaderToolsTest, Win1252BytesAreTheCodePagesWithQuestionMarksForTheRest) {
  EXPECT_EQ(Win1252Bytes(QString::fromUtf8("é€ a\\")), QByteArray("\xE9\x80 a\\"));
  // One question mark for the character, although it takes two bytes in UTF-8.
  EXPECT_EQ(Win1252Bytes(QString::fromUtf8("Ω")), QByteArray("?"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

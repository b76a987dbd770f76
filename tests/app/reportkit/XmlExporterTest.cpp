/*
 * Exports hand-built pages to a real XML file and asks questions of it in XPath, so what is tested
 * is what an XML reader gets back and not the bytes written. One test compares the shared fixture
 * pages with the commands they were built from; the other sends awkward characters through element
 * text and attribute values. Both go through Exported, and its result is a file name, so the
 * temporary directory must outlive the queries made on it.
 */
#include "app/reportkit/XmlExporter.h"

#include <gtest/gtest.h>

#include <QImage>

#include "PageFixtures.h"
#include "PageQuery.h"
#include "ReaderTools.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::XmlXPath;

// Returns the path, not the XML itself; the variables called xml below hold this path. The file is
// put through CheckXml before a query is made on it.
QString Exported(const testing::TempDir& dir, const TReportPages& pages) {
  const QString fileName = QString::fromStdString(dir.File("report.xml"));
  TXmlExporter().Export(pages, fileName);
  testing::CheckXml(fileName);
  return fileName;
}

TEST(XmlExporterTest, EveryCommandOfTheFixturePagesReadsBackAsItsElement) {
  testing::TempDir dir;
  TTextMeasure measure;
  const TReportPages pages = testing::TwoLetterPages(measure);
  const QString xml = Exported(dir, pages);

  EXPECT_EQ(XmlXPath(xml, "string(/report/@title)"), "Fixture Report");
  EXPECT_EQ(XmlXPath(xml, "count(/report/page)"), "2");
  EXPECT_EQ(XmlXPath(xml, "string(/report/page[2]/@number)"), "2");
  // The units are 7200 to the inch, so 8.5 x 11 inches gives 61200 x 79200.
  EXPECT_EQ(XmlXPath(xml, "concat(/report/page[1]/@width, 'x', /report/page[1]/@height)"), "61200x79200");

  // Every text in its page's order, the nasty one included.
  const testing::TPageQuery query(pages);
  for (int page = 1; page <= 2; ++page) {
    const auto texts = query.Commands<TTextCommand>(page);
    const QString path = QString("/report/page[%1]/text").arg(page);
    // An assertion, since the loop below would compare the wrong pairs if a text were missing or
    // doubled.
    ASSERT_EQ(XmlXPath(xml, "count(" + path + ")"), QString::number(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(XmlXPath(xml, QString("string(%1[%2])").arg(path).arg(i + 1)), texts[i]->Text);
  }

  // A text carries its box, font, alignment, rotation and band line.
  const TTextCommand& nasty = *query.Find(testing::kNastyText)->Command;
  // XPath counts from 1 and follows the order of adding: "Customer List" and three column titles
  // come first, so the first detail text is number 5.
  const QString at = "/report/page[1]/text[5]";
  EXPECT_EQ(XmlXPath(xml, "string(" + at + ")"), testing::kNastyText);
  // The box depends on the measured font, so the expected numbers come from the command.
  // QString::arg fills in every %1 at once.
  EXPECT_EQ(XmlXPath(xml, QString("concat(%1/@x, ' ', %1/@y, ' ', %1/@width, ' ', %1/@height)").arg(at)),
            QString("%1 %2 %3 %4").arg(nasty.Box.Left).arg(nasty.Box.Top).arg(nasty.Box.Width).arg(nasty.Box.Height));
  // Fonts hold tenths of a point: the body style's 100 is exported as 10, the title's 140 as 14.
  EXPECT_EQ(XmlXPath(xml, QString("concat(%1/@font, ' ', %1/@size, ' ', %1/@bold, ' ', %1/@align)").arg(at)),
            "Tahoma 10 false left");
  EXPECT_EQ(XmlXPath(xml, QString("concat(%1/@rotation, ' ', %1/@band, ' ', %1/@line)").arg(at)), "0 1 0");
  EXPECT_EQ(XmlXPath(xml, "concat(/report/page[1]/text[1]/@size, ' ', /report/page[1]/text[1]/@bold)"), "14 true");
  EXPECT_EQ(XmlXPath(xml, "string(/report/page[1]/text[. = 'Down the page']/@rotation)"), "270");
  EXPECT_EQ(XmlXPath(xml, "string(/report/page[1]/text[. = '$19.00']/@align)"), "right");
  EXPECT_EQ(XmlXPath(xml, "string(/report/page[1]/text[. = 'Apt. 3']/@line)"), "1");

  // Band colours, rules (the double rule as two) and the picture.
  EXPECT_EQ(XmlXPath(xml, "concat(/report/page[1]/fill[1]/@colour, ' ', /report/page[1]/fill[2]/@colour)"),
            "#C0C0C0 #FFFFFF");
  // The width is the page less both margins: 57600 - 3600 = 54000.
  EXPECT_EQ(XmlXPath(xml, "concat(/report/page[1]/fill[1]/@x, ' ', /report/page[1]/fill[1]/@y, ' ', "
                          "/report/page[1]/fill[1]/@width, ' ', /report/page[1]/fill[1]/@height)"),
            "3600 8000 54000 1400");
  EXPECT_EQ(XmlXPath(xml, "count(/report/page[2]/line)"), "2");
  const QString rule = "/report/page[2]/line[2]";
  EXPECT_EQ(XmlXPath(xml, QString("concat(%1/@x1, ' ', %1/@y1, ' ', %1/@x2, ' ', %1/@y2, ' ', %1/@width)").arg(rule)),
            "36000 6800 50400 6800 100");
  EXPECT_EQ(XmlXPath(xml, "concat(/report/page[1]/image/@x, ' ', /report/page[1]/image/@width)"), "45000 7200");
  // The size is asserted first because pixel() needs coordinates inside the image. The colours
  // meet at x = 20, so 5 and 35 lie well within either half.
  const QImage image = QImage::fromData(QByteArray::fromBase64(XmlXPath(xml, "string(/report/page[1]/image)").toLatin1()),
                                        "PNG");
  ASSERT_EQ(image.size(), QSize(40, 20));
  EXPECT_EQ(image.pixel(5, 10), testing::kImageLeft);
  EXPECT_EQ(image.pixel(35, 10), testing::kImageRight);
}

TEST(XmlExporterTest, TextsAndAttributesReadBackAsWrittenOrWithTheReplacementCharacter) {
  struct TCase {
    QString Text;
    QString ReadBack;  // what a reader gets: XML 1.0 holds no other controls
  };
  const QChar loneSurrogate(0xD800);
  // A parser turns a raw carriage return, or CRLF, into one line feed, so these cases pass only if
  // it is written as a character reference. The four-byte UTF-8 sequence becomes a surrogate pair
  // in a QString and must survive, while half a pair is replaced. QChar(0) is appended separately
  // because a plain literal would end at the NUL.
  const TCase cases[] = {
      {"Smith & Sons", "Smith & Sons"},
      {"<b>bold</b>", "<b>bold</b>"},
      {"a ]]> b", "a ]]> b"},
      {"\"Jr\" and 'Sr'", "\"Jr\" and 'Sr'"},
      {"&amp; stays as typed", "&amp; stays as typed"},
      {QString::fromUtf8("é € \xF0\x9F\x92\x84"), QString::fromUtf8("é € \xF0\x9F\x92\x84")},
      {"tab\there", "tab\there"},
      {"line\nbreak", "line\nbreak"},
      {"carriage\rreturn", "carriage\rreturn"},
      {"crlf\r\nend", "crlf\r\nend"},
      {QString("nul") + QChar(0) + "bell\a", QString::fromUtf8("nul\uFFFDbell\uFFFD")},
      {"form\ffeed\x1B", QString::fromUtf8("form\uFFFDfeed\uFFFD")},
      {QString("lone ") + loneSurrogate + "!", QString::fromUtf8("lone \uFFFD!")},
      {QString("not a character ") + QChar(0xFFFE), QString::fromUtf8("not a character \uFFFD")},
  };
  TReportPages pages;
  pages.Title = QString("Title: ") + cases[0].Text + '\n' + QChar(1);
  TPage page{7200, 7200, {}};
  int line = 0;
  for (const TCase& c : cases) {
    TTextCommand text;
    text.Text = c.Text;
    // The same text as an attribute value, where line breaks and tabs
    // would otherwise be normalised to blanks.
    text.Font.Family = c.Text;
    text.Line.BandInstance = line++;
    page.Add(text);
  }
  pages.Pages.push_back(page);

  testing::TempDir dir;
  const QString xml = Exported(dir, pages);
  EXPECT_EQ(XmlXPath(xml, "string(/report/@title)"), QString::fromUtf8("Title: Smith & Sons\n\uFFFD"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Text.toStdString());
    // There is one page, so text[n] is a single element and matches case n - 1.
    const QString at = QString("/report/page/text[%1]").arg(i + 1);
    EXPECT_EQ(XmlXPath(xml, "string(" + at + ")"), cases[i].ReadBack);
    EXPECT_EQ(XmlXPath(xml, "string(" + at + "/@font)"), cases[i].ReadBack);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

/*
 * Exports pages to HTML and checks the file from two sides: the texts a parser reads back, and the
 * markup itself, searched as a string. Exported writes the file and returns its name with its
 * content, which serve these two kinds of check. The fixture pages cover order, placement, fonts,
 * rotation and the picture; a page of awkward texts covers escaping. Layout units are hundredths
 * of a point, so expected positions are box values divided by 100.
 */
#include "app/reportkit/HtmlExporter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "PageFixtures.h"
#include "PageQuery.h"
#include "ReaderTools.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

struct TExport {
  QString FileName;
  QString Html;  // the file as written, for what the parser does not hand out
};

// The folder must outlive the result, because HtmlTexts opens the file again by name. The name is
// fixed, so each export needs a folder of its own if an earlier file is still wanted.
TExport Exported(const testing::TempDir& dir, const TReportPages& pages) {
  const QString fileName = QString::fromStdString(dir.File("report.htm"));
  THtmlExporter().Export(pages, fileName);
  return {fileName, QString::fromStdString(testing::FileBytes(fileName.toStdString()))};
}

// The style of the span holding exactly Text.
QString SpanStyle(const QString& html, const QString& text) {
  // The text is escaped twice: for HTML, to match what the file holds, then for the pattern, so
  // that a dot or dollar sign stands for itself. toHtmlEscaped leaves apostrophes alone while the
  // exporter writes &#39;, so a text with an apostrophe is not found here.
  const QRegularExpression span("<span style=\"([^\"]*)\">" + QRegularExpression::escape(text.toHtmlEscaped()) +
                                "</span>");
  // The first match wins when a text occurs on both pages. No match gives an empty string, which
  // fails the caller's comparison.
  return span.match(html).captured(1);
}

TEST(HtmlExporterTest, TheFixturePagesReadBackWithEveryTextInOrderAndInPlace) {
  testing::TempDir dir;
  TTextMeasure measure;
  const TReportPages pages = testing::TwoLetterPages(measure);
  const TExport html = Exported(dir, pages);

  // The title first, then every text of page 1 and page 2 in the order painted.
  QStringList expected{"Fixture Report"};
  const testing::TPageQuery query(pages);
  for (int page = 1; page <= 2; ++page)
    for (const TTextCommand* text : query.Commands<TTextCommand>(page)) expected << text->Text;
  EXPECT_EQ(testing::HtmlTexts(html.FileName), expected);

  EXPECT_TRUE(html.Html.contains("<meta charset=\"utf-8\">"));
  EXPECT_EQ(html.Html.count("<div class=\"page\" style=\"width:612pt;height:792pt\">"), 2);
  // Positions in points, from the text's top-left corner as laid out.
  const TTextCommand& nasty = *query.Find(testing::kNastyText)->Command;
  EXPECT_TRUE(SpanStyle(html.Html, testing::kNastyText)
                  .startsWith(QString("left:36pt;top:82pt;line-height:%1pt;font-family:&#39;Tahoma&#39;,sans-serif;"
                                      "font-size:10pt;font-weight:normal")
                                  .arg(nasty.Box.Height / 100.0)))
      << SpanStyle(html.Html, testing::kNastyText).toStdString();
  EXPECT_TRUE(SpanStyle(html.Html, "Customer List").contains("font-size:14pt;font-weight:bold"));
  // Turned about where the line starts: for 270 degrees the box's top right.
  const TTextCommand& down = *query.Find("Down the page")->Command;
  const QString downStyle = SpanStyle(html.Html, "Down the page");
  // CSS turns clockwise for positive angles, so the layout's 270 degrees appear as -270. With the
  // origin at 0 0, left and top name the pivot itself, here the box's right edge.
  EXPECT_TRUE(downStyle.startsWith(QString("left:%1pt;top:300pt;").arg(down.Box.Right() / 100.0))) << downStyle.toStdString();
  EXPECT_TRUE(downStyle.endsWith(";transform-origin:0 0;transform:rotate(-270deg)")) << downStyle.toStdString();
  EXPECT_TRUE(SpanStyle(html.Html, "Up the page").endsWith("transform:rotate(-90deg)"));

  EXPECT_TRUE(html.Html.contains("<div style=\"left:36pt;top:80pt;width:540pt;height:14pt;background:#c0c0c0\"></div>"));
  // The rule under the column titles, one point thick, centred on its line.
  EXPECT_TRUE(html.Html.contains("<div style=\"left:36pt;top:75.5pt;width:540pt;height:1pt;background:#000000\"></div>"));

  const QRegularExpressionMatch image =
      QRegularExpression("<img style=\"left:450pt;top:36pt;width:72pt;height:36pt\" alt=\"\" "
                         "src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">")
          .match(html.Html);
  ASSERT_TRUE(image.hasMatch());
  const QImage picture = QImage::fromData(QByteArray::fromBase64(image.captured(1).toLatin1()), "PNG");
  // Still 40 by 20 pixels although shown at 72 by 36 points: the style does the scaling. A wrong
  // size stops the test before pixels outside the picture are read.
  ASSERT_EQ(picture.size(), QSize(40, 20));
  // Columns 5 and 35 lie on either side of the middle at 20, so a mirrored picture would fail.
  EXPECT_EQ(picture.pixel(5, 10), testing::kImageLeft);
  EXPECT_EQ(picture.pixel(35, 10), testing::kImageRight);
}

TEST(HtmlExporterTest, MarkupInTextsAndTheTitleIsEscapedAndReadsBackAsTyped) {
  struct TCase {
    QString Text;
    QString Written;
  };
  // "&amp; as typed" must have its ampersand escaped again, or a reader would show "& as typed".
  const TCase cases[] = {
      {"Smith & Sons", "Smith &amp; Sons"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"\"Jr\"", "&quot;Jr&quot;"},
      {"O'Neil", "O&#39;Neil"},
      {"&amp; as typed", "&amp;amp; as typed"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"{C:\\Invoices}", "{C:\\Invoices}"},
      {QString::fromUtf8("é €"), QString::fromUtf8("é €")},
  };
  TReportPages pages;
  pages.Title = "<Smith & Sons>";
  TPage page{7200, 7200, {}};
  QStringList expected{pages.Title};
  for (const TCase& c : cases) {
    // Box and line keep their defaults, so only the order of adding sets the order expected.
    TTextCommand text;
    text.Text = c.Text;
    page.Add(text);
    expected << c.Text;
  }
  pages.Pages.push_back(page);

  testing::TempDir dir;
  const TExport html = Exported(dir, pages);
  EXPECT_EQ(testing::HtmlTexts(html.FileName), expected);
  EXPECT_TRUE(html.Html.contains("<title>&lt;Smith &amp; Sons&gt;</title>"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    // The end of the opening tag and the closing tag are part of the search, so the escaped text
    // must fill the whole span. Reading back alone would not tell a raw apostrophe from an escaped
    // one.
    EXPECT_TRUE(html.Html.contains("\">" + c.Written + "</span>"));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

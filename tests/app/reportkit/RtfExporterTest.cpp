// RTF export: read back by unrtf, and the document's own words checked
// where a reader would forgive a mistake (escapes, frames, page sizes).
#include "ExportedFile.h"
#include "app/reportkit/RtfExporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>
#include <variant>

#include "PageFixtures.h"
#include "ReaderTools.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/ReportFonts.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Contents;

using testing::kNastyText;

// The control words of the frame whose text is Escaped: everything from the
// frame's opening brace to the blank before its text.
QByteArray FrameOf(const QByteArray& rtf, const QByteArray& escaped) {
  const qsizetype end = rtf.indexOf(" " + escaped + "\\par}");
  if (end < 0) return "<no frame>";
  const qsizetype start = rtf.lastIndexOf("{\\pard", end);
  return rtf.mid(start, end - start);
}

class RtfExporterTest : public ::testing::Test {
 protected:
  QString Export(const TReportPages& pages, const std::string& name = "report.rtf") {
    const QString fileName = QString::fromStdString(FDir.File(name));
    MakeExporter(TExportFormat::Rtf)->Export(pages, fileName);
    return fileName;
  }

  TReportPages OnePage(const QStringList& texts) {
    TReportPages pages;
    TPage page{testing::kLetterWidth, testing::kLetterHeight, {}};
    for (const QString& text : texts) page.Add(testing::PlaceText(FMeasure, text, {}, {3600, 3600}, {}));
    pages.Pages.push_back(page);
    return pages;
  }

  TReportFonts FFonts;
  TTextMeasure FMeasure;
  testing::TempDir FDir;
};

TEST_F(RtfExporterTest, EveryTextOfEveryPageReadsBackThroughAnIndependentReader) {
  TReportPages pages = testing::TwoLetterPages(FMeasure);
  pages.Pages.push_back(testing::EnvelopePage(FMeasure).Pages.front());
  // A name typed without an extension is written as typed.
  const QString fileName = Export(pages, "report");
  EXPECT_EQ(QDir(QString::fromStdString(FDir.Path().string())).entryList(QDir::Files), QStringList{"report"});

  const QString text = testing::RtfText(fileName);
  for (const TPage& page : pages.Pages) {
    for (const TPageCommand& command : page.Commands) {
      if (const auto* item = std::get_if<TTextCommand>(&command)) {
        EXPECT_TRUE(text.contains(item->Text)) << item->Text.toStdString();
      }
    }
  }
  EXPECT_TRUE(text.contains(kNastyText)) << text.toStdString();
  // Pages in order.
  EXPECT_LT(text.indexOf("Customer List"), text.indexOf("3 Total Customers"));
  EXPECT_LT(text.indexOf("3 Total Customers"), text.indexOf("Mary Jones"));
}

TEST_F(RtfExporterTest, TextIsEscapedAsTheDocumentsCodePageAndRtfNeed) {
  const struct {
    const char* Text;
    const char* Rtf;
  } cases[] = {
      {"{braces}", "\\{braces\\}"},
      {"C:\\Invoices", "C:\\\\Invoices"},
      {"café", "caf\\'e9"},
      {"€ 1,00", "\\'80 1,00"},
      {"‚ÿ", "\\'82\\'ff"},
      {"Ω", "\\u937?"},
      {"Ａ", "\\u-223?"},                    // past 0x7FFF: RTF counts signed
      {"a\U0001F600b", "a\\u-10179?\\u-8704?b"},  // both halves of the pair
      {"a\tb", "a\\tab b"},
      {"one\r\ntwo\nthree", "one\\line two\\line three"},
  };
  QStringList texts;
  for (const auto& c : cases) texts.append(QString::fromUtf8(c.Text));
  const QString fileName = Export(OnePage(texts));
  const QByteArray rtf = Contents(fileName);
  for (const auto& c : cases) EXPECT_NE(FrameOf(rtf, c.Rtf), "<no frame>") << c.Text;

  // A reader brings every one of them back.
  const QString read = testing::RtfText(fileName);
  for (const char* text : {"{braces}", "C:\\Invoices", "café", "€ 1,00", "Ω"})
    EXPECT_TRUE(read.contains(QString::fromUtf8(text))) << text;
}

TEST_F(RtfExporterTest, EachPageIsASectionOfItsSizeAndEachTextAFrameAtItsPlace) {
  TReportPages pages = testing::TwoLetterPages(FMeasure);
  pages.Pages.push_back(testing::EnvelopePage(FMeasure).Pages.front());
  const QByteArray rtf = Contents(Export(pages));

  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
  EXPECT_TRUE(rtf.contains("{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}{\\f1\\fnil\\fcharset0 Arial;}}"));
  EXPECT_EQ(rtf.count("\\sectd"), 3);
  EXPECT_EQ(rtf.count("\\sect\n"), 2);
  EXPECT_EQ(rtf.count("\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0"), 2);
  // The envelope: 3.62 by 6.5 inches.
  EXPECT_TRUE(rtf.contains("\\sectd\\pgwsxn5213\\pghsxn9360\\marglsxn0"));

  const TTextCommand* title = std::get_if<TTextCommand>(&pages.Pages[0].Commands[0]);
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->Text, "Customer List");
  EXPECT_EQ(FrameOf(rtf, "Customer List"),
            "{\\pard\\plain\\pvpg\\phpg\\posx720\\posy720\\absw" + QByteArray::number((title->Box.Width + 2) / 5) +
                "\\absh-" + QByteArray::number((title->Box.Height + 2) / 5) + "\\ql\\f0\\fs28\\b\\cf1");
  // What sets the other frames apart.
  const struct {
    const char* Text;
    const char* Controls;
  } cases[] = {
      {"12 Main St.", "\\ql\\f1\\fs20\\cf1"},  // Arial, not bold
      {"$19.00", "\\qr\\f0\\fs20\\cf1"},
      {"1", "\\qc\\f0\\fs20\\cf1"},
      {"Up the page", "\\frmtxbtlr\\ql"},  // read from the bottom up
      {"Down the page", "\\frmtxtbrl\\ql"},
      {"Mary Jones", "\\frmtxtbrl\\ql\\f0\\fs20\\b\\cf1"},
  };
  for (const auto& c : cases) EXPECT_TRUE(FrameOf(rtf, c.Text).contains(c.Controls)) << c.Text;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

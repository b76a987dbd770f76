/*
 * Exports laid-out pages to PDF files and judges them by what reader tools find there: page count,
 * paper size and the text of each page. Failures are provoked for real, with a path that cannot
 * exist and a limit on file size, and must arrive as an EReportError with the file name and the
 * system's reason. The pages come from shared fixtures, apart from the last test, which places its
 * own words.
 */
#include "app/reportkit/PdfExporter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QStringList>
#include <csignal>

#include "ExportedFile.h"
#include "ForkedChild.h"
#include "PageFixtures.h"
#include "ReaderTools.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/ReportError.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Contents;
using testing::WriteFile;

const QByteArray kOldReport = "the report exported last week\n";

QString InFolder(const testing::TempDir& dir, const char* name) { return QString::fromStdString(dir.File(name)); }

class PdfExporterTest : public ::testing::Test {
 protected:
  TTextMeasure Measure;
  testing::TempDir Dir;
};

TEST_F(PdfExporterTest, EveryTextOfEveryPageReadsBackIntactOnLetterPaper) {
  // Typed without an extension, the name is written as it stands.
  const QString file = InFolder(Dir, "customers");
  MakeExporter(TExportFormat::Pdf)->Export(testing::TwoLetterPages(Measure), file);

  ASSERT_EQ(testing::PdfPageCount(file), 2);
  // PDF sizes are in points, 72 to the inch: 8.5 by 11 inches.
  for (int page : {1, 2}) EXPECT_EQ(testing::PdfPageSize(file, page), QSizeF(612, 792)) << page;
  const QStringList pages = testing::PdfText(file).split('\f');
  // A form feed after the last page leaves one more piece, so a larger count is allowed; with
  // fewer than two, pages[1] below would run past the end, hence the ASSERT.
  ASSERT_GE(pages.size(), 2);
  for (const QString& text : {testing::kNastyText, QString("Customer List"), QString("12 Main St."),
                              QString("$19.00"), QString("Jones, Mary"), QString("($1.90)"), QString("Apt. 3")})
    EXPECT_TRUE(pages[0].contains(text)) << text.toStdString();
  for (const QString& text : {QString("Zeta, Al"), QString("$0.00"), QString("3 Total Customers")}) {
    EXPECT_TRUE(pages[1].contains(text)) << text.toStdString();
    // Also absent from the first page, which shows that the page break fell where the layout put
    // it.
    EXPECT_FALSE(pages[0].contains(text)) << text.toStdString();
  }
}

TEST_F(PdfExporterTest, AnEnvelopeKeepsItsOwnPaperSizeAndItsTurnedText) {
  const QString file = InFolder(Dir, "envelopes.pdf");
  TPdfExporter().Export(testing::EnvelopePage(Measure), file);

  ASSERT_EQ(testing::PdfPageCount(file), 1);
  // 3.62 x 6.5 inches, to a point.
  const QSizeF size = testing::PdfPageSize(file, 1);
  EXPECT_NEAR(size.width(), 260.64, 1.0);
  EXPECT_NEAR(size.height(), 468.0, 1.0);
  const QString text = testing::PdfText(file);
  for (const char* line : {"Mary Jones", "Salem, OR 97301", "Belvane Beauty", "Bend, OR 97701"})
    EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.toStdString();
}

TEST_F(PdfExporterTest, AFileThatCannotBeCreatedRaisesNamingIt) {
  // A plain file where a folder should be: not even root can write there.
  const QString notAFolder = InFolder(Dir, "notes.txt");
  WriteFile(notAFolder, "x");
  const QString file = notAFolder + "/invoice.pdf";
  try {
    TPdfExporter().Export(testing::TwoLetterPages(Measure), file);
    FAIL() << "no error";
  } catch (const EReportError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file.toStdString() + "\": Not a directory");
  }
}

TEST_F(PdfExporterTest, ADiskThatFillsMidwayRaisesAndKeepsTheOldFile) {
  const QString file = InFolder(Dir, "invoice.pdf");
  WriteFile(file, kOldReport);
  const TReportPages pages = testing::TwoLetterPages(Measure);
  // The child may write 2 KiB per file, less than the two pages need.
  auto [message, status] = testing::RunInChild([&] {
    // By default SIGXFSZ ends the process; when it is ignored, the oversized write fails with
    // EFBIG instead, which the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2048, 2048};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("cannot limit the file size");
    try {
      TPdfExporter().Export(pages, file);
      return std::string("no error");
    } catch (const EReportError& e) {
      return std::string(e.what());
    }
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(message, "Cannot write file \"" + file.toStdString() + "\": File too large");
  // The old report must still be there whole, so a failed export may neither truncate nor replace
  // it.
  EXPECT_EQ(Contents(file), kOldReport);
}

TEST_F(PdfExporterTest, WordsWithLetterPairsAFontJoinsReadBackAsTyped) {
  // Liberation Sans and Tahoma hold ligatures for fi, fl, ff, ffi and ffl; a
  // PDF that draws one glyph for the pair cannot be searched for the word.
  const QStringList words = {"Springfield", "Fluffy Office", "Waffle shuffle", "affix fjord"};
  TReportPages pages;
  pages.Title = "Ligatures";
  TPage page{testing::kLetterWidth, testing::kLetterHeight, {}};
  int row = 0;
  for (const TFontStyle& font : {TFontStyle{"Tahoma", 100, false}, TFontStyle{"Tahoma", 100, true},
                                 TFontStyle{"Arial", 100, false}, TFontStyle{"Arial", 140, true}})
    for (const QString& word : words) {
      // The 16 rows lie 1800 units apart, the last at 3600 + 15 * 1800 = 30600, well inside the
      // page.
      page.Add(testing::PlaceText(Measure, word, font, {3600, 3600 + row * 1800}, {row, 0, TBandKind::Detail}));
      ++row;
    }
  pages.Pages.push_back(std::move(page));
  const QString file = InFolder(Dir, "ligatures.pdf");
  TPdfExporter().Export(pages, file);

  // Blank lines and the page break are dropped, leaving one line for each word in the order
  // placed.
  QStringList lines = testing::PdfText(file).split('\n');
  for (QString& line : lines) line = line.trimmed();
  lines.removeAll(QString());
  lines.removeAll(QString("\f"));
  QStringList expected;
  // The words once for each of the four fonts. Comparing whole lists also catches a line lost,
  // joined or out of order.
  for (int i = 0; i < 4; ++i) expected << words;
  EXPECT_EQ(lines, expected);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

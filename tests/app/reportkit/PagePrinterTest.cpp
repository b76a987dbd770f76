/*
 * Checks how a laid-out report reaches a QPrinter: the order of pages and copies, the paper chosen
 * for a page, and whole print runs. The first two are tested as plain functions; the runs print to
 * a PDF file in a temporary folder, which is read back to learn what came out. A TPrintRun is
 * constructed first, then the printer is given the choices a user would make in the dialog, and
 * only then does PrintChosenPages print.
 */
#include "app/reportkit/PagePrinter.h"

#include <gtest/gtest.h>

#include <QPrinter>

#include "PageFixtures.h"
#include "ReaderTools.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(PrintSequenceTest, CopiesAreSetsWhenCollatedAndRunsOfAPageOtherwise) {
  struct TCase {
    int From, To, Copies;
    bool Collate;
    std::vector<int> Sequence;
  };
  // From and To are both included. Two copies of 2 to 3 give 2, 3, 2, 3 collated and 2, 2, 3, 3
  // otherwise; a range that runs backwards or a copy count of zero gives an empty sequence.
  const TCase cases[] = {
      {1, 3, 1, false, {1, 2, 3}},
      {2, 3, 1, true, {2, 3}},
      {2, 3, 2, true, {2, 3, 2, 3}},
      {2, 3, 2, false, {2, 2, 3, 3}},
      {2, 2, 3, false, {2, 2, 2}},
      {3, 2, 1, false, {}},
      {1, 2, 0, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.From, c.To, c.Copies, c.Collate}));
    EXPECT_EQ(PrintSequence(c.From, c.To, c.Copies, c.Collate), c.Sequence);
  }
}

TEST(PageLayoutOfTest, APageOfTheReportsSizeTakesItsPaperAndAnyOtherPageItsOwn) {
  TReportPages report;
  report.Orientation = QPageLayout::Landscape;
  // Letter on its side: at 100 units a point, 79200 by 61200 is 792 by 612.
  const TPage turnedLetter{79200, 61200, {}};
  const QPageLayout letter = PageLayoutOf(report, turnedLetter);
  EXPECT_EQ(letter.pageSize().id(), QPageSize::Letter);
  EXPECT_EQ(letter.orientation(), QPageLayout::Landscape);
  EXPECT_EQ(letter.fullRectPoints(), QRect(0, 0, 792, 612));
  EXPECT_EQ(letter.margins(), QMarginsF());

  const TPage envelope{26064, 46800, {}};
  const QPageLayout own = PageLayoutOf(report, envelope);
  // Portrait although the report is landscape: a page of another size goes by its own sides, here
  // narrower than high.
  EXPECT_EQ(own.orientation(), QPageLayout::Portrait);
  // Qt keeps paper sizes to the point: 3.62 in is 260.64 pt.
  EXPECT_NEAR(own.fullRectPoints().width(), 260.64, 1.0);
  EXPECT_NEAR(own.fullRectPoints().height(), 468.0, 1.0);
}

class PagePrinterTest : public ::testing::Test {
 protected:
  PagePrinterTest() {
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(File);
  }

  // The footer of each printed page ("1", "2") or "3" for the third page,
  // in the order printed.
  QStringList PrintedPages() {
    // Form feeds part the pages in the text, hence the split. A page with none of the three texts
    // adds nothing, so it shows as a list that is too short.
    QStringList printed;
    for (const QString& page : testing::PdfText(File).split('\f', Qt::SkipEmptyParts)) {
      if (page.contains("Page three")) printed << "3";
      else if (page.contains("Customer List")) printed << "1";
      else if (page.contains("3 Total Customers")) printed << "2";
    }
    return printed;
  }

  TTextMeasure Measure;
  testing::TempDir Dir;
  // Declared after Dir, which its path needs, and before Printer, so that on destruction the
  // printer goes first and Dir outlives it.
  QString File = QString::fromStdString(Dir.File("printed.pdf"));
  QPrinter Printer{QPrinter::HighResolution};
};

TEST_F(PagePrinterTest, TheChosenRangeIsPrintedAndThePrinterIsResetAfterwards) {
  const TReportPages pages = testing::ThreeLetterPages(Measure);
  {
    TPrintRun run(Printer, pages);
    // What the run offers the dialog: the whole report, one copy.
    EXPECT_EQ(Printer.fromPage(), 1);
    EXPECT_EQ(Printer.toPage(), 3);
    EXPECT_EQ(Printer.copyCount(), 1);
    EXPECT_EQ(Printer.docName(), "Fixture Report");
    // The user's choice in the dialog.
    Printer.setPrintRange(QPrinter::PageRange);
    Printer.setFromTo(2, 3);
    run.PrintChosenPages();
  }
  EXPECT_EQ(testing::PdfPageCount(File), 2);
  EXPECT_EQ(PrintedPages(), (QStringList{"2", "3"}));
  EXPECT_EQ(Printer.copyCount(), 1);
  EXPECT_FALSE(Printer.collateCopies());
  EXPECT_EQ(Printer.printRange(), QPrinter::AllPages);
  EXPECT_EQ(Printer.fromPage(), 1);
  EXPECT_EQ(Printer.toPage(), 1);
}

TEST_F(PagePrinterTest, CopiesComeInTheOrderCollationAsksFor) {
  const TReportPages pages = testing::ThreeLetterPages(Measure);
  struct TCase {
    bool Collate;
    QStringList Printed;
  };
  for (const TCase& c : {TCase{true, {"1", "2", "1", "2"}}, TCase{false, {"1", "1", "2", "2"}}}) {
    SCOPED_TRACE(c.Collate);
    {
      TPrintRun run(Printer, pages);
      Printer.setPrintRange(QPrinter::PageRange);
      Printer.setFromTo(1, 2);
      // Chosen after the run is constructed, since constructing it puts the copy count back to 1.
      Printer.setCopyCount(2);
      Printer.setCollateCopies(c.Collate);
      run.PrintChosenPages();
    }
    // A PDF file cannot make copies itself: the run prints each of them.
    ASSERT_FALSE(Printer.supportsMultipleCopies());
    // Both cases print to the same file, so this reads the latest run alone.
    EXPECT_EQ(PrintedPages(), c.Printed);
    EXPECT_EQ(Printer.copyCount(), 1);
  }
}

TEST_F(PagePrinterTest, NothingOfTheLastPrintCarriesOverAndEachReportPrintsOnItsOwnPaper) {
  // A landscape two-copy print of the last report left behind.
  Printer.setPageOrientation(QPageLayout::Landscape);
  // Set before the run exists, so the checks inside the block show what its constructor puts back.
  Printer.setCopyCount(2);
  Printer.setDuplex(QPrinter::DuplexLongSide);
  const TReportPages envelope = testing::EnvelopePage(Measure);
  {
    TPrintRun run(Printer, envelope);
    EXPECT_EQ(Printer.copyCount(), 1);
    EXPECT_EQ(Printer.duplex(), QPrinter::DuplexNone);
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Portrait);
    run.PrintChosenPages();
  }
  ASSERT_EQ(testing::PdfPageCount(File), 1);
  const QSizeF size = testing::PdfPageSize(File, 1);
  EXPECT_NEAR(size.width(), 260.64, 1.0);
  EXPECT_NEAR(size.height(), 468.0, 1.0);
  EXPECT_TRUE(testing::PdfText(File).contains("Mary Jones"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

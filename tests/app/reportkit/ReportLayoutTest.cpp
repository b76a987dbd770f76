/*
 * Checks how TReportLayout::Run places whole bands over pages and columns: title, page header and
 * footer, rows, details with their own header and footer, child bands and summary. The fixture
 * sets margins and formats, MakeList adds the bands of a plain customer list, and a test may
 * change bands or page setup before the run. The resulting pages are read through TPageQuery, and
 * positions are compared as sums of margin, title and row heights. Further tests cover the
 * dataset's state after a run and layouts refused with EReportError.
 */
#include "app/reportkit/ReportLayout.h"

#include <gtest/gtest.h>

#include "PageQuery.h"
#include "ReportTestData.h"
#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/ReportError.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/reportkit/TextMeasure.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using namespace belvane::testing;

constexpr TUnit kRow = 1400;
constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kWhite = 0xFFFFFFFF;

class ReportLayoutTest : public ::testing::Test {
 protected:
  // Margins of 3600 leave a Letter page a body of 54000 by 72000, reaching from 3600 down to
  // 75600. The page counts in the tests rest on this and on the row height of 1400.
  ReportLayoutTest() {
    Report.PageSetup().SetMargins(kMargin, kMargin, kMargin, kMargin);
    Report.SetFormatSettings(UsFormats());
  }

  // A list: title, page header (from page 2), a row per customer, the
  // count in the summary and the page number in the footer.
  void MakeList(TMemoryDataSet& customers) {
    Report.SetDataSet(customers);
    Report.AddBand(TBandKind::Title, 2000).Add<TTextItem>(TRectU{0, 0, 20000, 1600}, "Customer List");
    TBand& header = Report.AddBand(TBandKind::PageHeader, kRow);
    header.SetPrintOnFirstPage(false);
    header.Add<TTextItem>(TRectU{0, 0, 10000, kRow}, "Name");
    Report.AddBand(TBandKind::Detail, kRow).Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, customers, "Name");
    Report.AddBand(TBandKind::Summary, kRow)
        .Add<TCountItem>(TRectU{0, 0, 20000, kRow}, customers, " Total Customers");
    TBand& footer = Report.AddBand(TBandKind::PageFooter, kRow);
    footer.Add<TPageNumberItem>(TRectU{0, 0, kBodyWidth, kRow}).SetAlign(TAlign::Center);
  }

  // The title given here comes back as TReportPages::Title; the title band prints a text of its
  // own that happens to read the same.
  TReport Report{"Customer List"};
  TTextMeasure Measure;
};

TEST_F(ReportLayoutTest, TitleHeaderFooterAndSummaryPrintWhereTheyBelong) {
  // Page 1 has 72000 - 2000 - 1400 = 68600 for rows, exactly 49 of them; later pages have 69200,
  // also 49. So 120 rows come out as 49, 49 and 22 on three pages.
  auto customers = MakeCustomers(120);
  MakeList(*customers);
  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 3);
  EXPECT_EQ(pages.Title, "Customer List");
  EXPECT_EQ(pages.Pages[0].Width, 61200);
  EXPECT_EQ(pages.Pages[0].Height, 79200);

  EXPECT_EQ(query.PagesOf("Customer List"), std::vector<int>{1});
  EXPECT_EQ(query.Find("Customer List")->Box().Top, kMargin);
  EXPECT_EQ(query.PagesOf("Name"), (std::vector<int>{2, 3}));
  EXPECT_EQ(query.Find("Name")->Box().Top, kMargin);

  // Page 1 starts below the title, later pages below the header; every
  // page ends with its number centred in the footer, which no row enters.
  EXPECT_EQ(query.Find(CustomerName(0))->Box().Top, kMargin + 2000);
  const TUnit footerTop = kBodyBottom - kRow;
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const auto number = query.Find(QString::number(page));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->Page, page);
    EXPECT_EQ(number->Box().Top, footerTop);
    EXPECT_NEAR(number->Box().Left + number->Box().Width / 2, kMargin + kBodyWidth / 2, 1);
    for (const TTextCommand* text : query.Commands<TTextCommand>(page)) {
      if (text->Line.Kind == TBandKind::Detail) {
        // The last row of page 1 ends exactly at the footer's top, 3600 + 2000 + 49 * 1400 =
        // 74200, so touching it has to be allowed. The row height is added to the top because the
        // text's own box may be shorter than its band.
        EXPECT_LE(text->Box.Top + kRow, footerTop) << text->Text.toStdString();
      }
    }
  }
  std::vector<TFoundText> rows = query.FindContaining("Customer ");
  // The title "Customer List" contains the searched words too, so the rows are picked out by their
  // band.
  std::erase_if(rows, [](const TFoundText& f) { return f.Command->Line.Kind != TBandKind::Detail; });
  std::vector<QString> names;
  for (const TFoundText& found : rows) names.push_back(found.Command->Text);
  ASSERT_EQ(names.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i)], CustomerName(i));
  const auto firstOnPage2 = std::find_if(rows.begin(), rows.end(),
                                         [](const TFoundText& f) { return f.Page == 2; });
  ASSERT_NE(firstOnPage2, rows.end());
  EXPECT_EQ(firstOnPage2->Box().Top, kMargin + kRow);

  // The summary follows the last row directly, on the last page.
  const auto summary = query.Find("120 Total Customers");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Page, 3);
  EXPECT_EQ(summary->Box().Top, query.Find(CustomerName(119))->Box().Top + kRow);
}

TEST_F(ReportLayoutTest, AMasterWithoutRowsGivesNoPagesAndRowsAreWalkedFromTheFirst) {
  auto none = MakeCustomers(0);
  MakeList(*none);
  // Title, header and summary do not print by themselves: without a master row there is no page.
  EXPECT_EQ(TReportLayout::Run(Report).Pages.size(), 0u);

  // The user's row and the dataset's controls are as they were, also when
  // an item fails halfway.
  TReport failing;
  auto customers = MakeCustomers(5);
  failing.SetDataSet(*customers);
  TBand& detail = failing.AddBand(TBandKind::Detail, kRow);
  detail.Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "Name");
  customers->Next();
  customers->Next();
  const TReportPages pages = TReportLayout::Run(failing);
  EXPECT_EQ(TPageQuery(pages).Texts(1).front(), CustomerName(0));
  EXPECT_EQ(customers->FieldByName("Name")->GetAsString(), "Customer 002");
  EXPECT_FALSE(customers->ControlsDisabled());

  // Adding an item with an unknown field does not fail; the error comes from the run. That run
  // must still put the cursor back on Customer 002 and leave the controls enabled.
  detail.Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "NoSuchField");
  EXPECT_ANY_THROW(TReportLayout::Run(failing));
  EXPECT_EQ(customers->FieldByName("Name")->GetAsString(), "Customer 002");
  EXPECT_FALSE(customers->ControlsDisabled());
}

TEST_F(ReportLayoutTest, DetailRowsFollowTheirMasterAndAnEmptyDetailPrintsNeitherHeaderNorFooter) {
  auto customers = MakeCustomers(3);
  dataset::TDataSource source;
  source.SetDataSet(customers.get());
  auto invoices = MakeInvoices(source, {{1, 101, 10.0}, {1, 102, 20.0}, {3, 103, 5.0}});
  Report.SetDataSet(*customers);
  Report.AddBand(TBandKind::Detail, kRow).Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "Name");
  TSubDetail& items = Report.AddSubDetail(*invoices, kRow);
  items.AddHeader(kRow).Add<TTextItem>(TRectU{0, 0, 10000, kRow}, "Invoice No.");
  items.Detail().Add<TFieldItem>(TRectU{0, 0, 10000, kRow}, *invoices, "InvoiceNo");
  TBand& footer = items.AddFooter(kRow);
  footer.Add<TCountItem>(TRectU{0, 0, 10000, kRow}, *invoices, " Invoices");
  // Both totals start afresh for each master row: customer 1 gives 2 and 30.00, customer 3 gives 1
  // and 5.00. Without a format argument the sum prints as currency.
  footer.Add<TSumItem>(TRectU{20000, 0, 10000, kRow}, *invoices, "Amount");

  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{CustomerName(0), "Invoice No.", "101", "102", "2 Invoices",
                                                  "$30.00", CustomerName(1), CustomerName(2), "Invoice No.", "103",
                                                  "1 Invoices", "$5.00"}));
  // Each band instance lies directly below the one before.
  const auto texts = query.Commands<TTextCommand>(1);
  // Text 6 is the second customer's name. Five bands lie above it: the first name, the header, two
  // invoices and the footer, whose two texts share one band.
  EXPECT_EQ(texts[6]->Box.Top, texts[0]->Box.Top + 5 * kRow);
  EXPECT_EQ(texts[7]->Box.Top, texts[6]->Box.Top + kRow);
}

TEST_F(ReportLayoutTest, ChildBandsGrowToTheirText) {
  auto customers = MakeCustomers(2, {}, {"first\nsecond\nthird", ""});
  Report.SetDataSet(*customers);
  TBand& detail = Report.AddBand(TBandKind::Detail, kRow);
  detail.Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "Name");
  // At 300 the child is lower than a single line of text. It grows without a call to SetStretch,
  // which the detail band of the page-long memo makes.
  TBand& notes = detail.AddChild(300);
  notes.Add<TMemoItem>(TRectU{0, 0, 30000, 300}, *customers, "Notes").SetFont(kBodyFont);

  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  const TUnit spacing = Measure.LineSpacing(kBodyFont);
  const TUnit lineHeight = Measure.Ascent(kBodyFont) + Measure.Descent(kBodyFont);
  const TUnit childTop = kMargin + kRow;
  EXPECT_EQ(query.Find("first")->Box().Top, childTop);
  EXPECT_EQ(query.Find("third")->Box().Top, childTop + 2 * spacing);
  // The next row starts below the third line; an empty child keeps its height.
  EXPECT_EQ(query.Find(CustomerName(1))->Box().Top, childTop + 2 * spacing + lineHeight);
  EXPECT_EQ(query.Texts(1).back(), CustomerName(1));
}

TEST_F(ReportLayoutTest, AMemoLongerThanAPageContinuesOnTheNextBetweenLines) {
  QString letter;
  for (int i = 0; i < 90; ++i) letter += QString("Paragraph %1 of the letter.\n").arg(i);
  auto letters = MakeCustomers(1, {}, {letter.toStdString()});
  Report.SetDataSet(*letters);
  // The title leaves the memo 72000 - 7200 = 64800 on page 1, where no footer prints. Page 2 has
  // 72000 - 1400 = 70600 for the remaining lines and the summary.
  Report.AddBand(TBandKind::Title, 7200).Add<TTextItem>(TRectU{0, 0, 20000, kRow}, "Letterhead");
  TBand& body = Report.AddBand(TBandKind::Detail, kRow);
  body.SetStretch(true);
  body.Add<TMemoItem>(TRectU{0, 0, kBodyWidth, kRow}, *letters, "Notes").SetFont(TFontStyle{"Tahoma", 120, false});
  Report.AddBand(TBandKind::Summary, kRow).Add<TTextItem>(TRectU{0, 0, 20000, kRow}, "Thank you,");
  TBand& footer = Report.AddBand(TBandKind::PageFooter, kRow);
  footer.SetPrintOnFirstPage(false);
  footer.Add<TPageNumberItem>(TRectU{0, 0, kBodyWidth, kRow}).SetAlign(TAlign::Center);

  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 2);
  // Every line once, in order, none crossing the body's bottom (page 1) or
  // the footer (page 2); page 2 starts at the top of its body.
  const auto lines = query.FindContaining("Paragraph ");
  ASSERT_EQ(lines.size(), 90u);
  for (int i = 0; i < 90; ++i) {
    const TFoundText& line = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(line.Command->Text, QString("Paragraph %1 of the letter.").arg(i));
    EXPECT_LE(line.Box().Bottom(), line.Page == 1 ? kBodyBottom : kBodyBottom - kRow);
  }
  const auto firstOnPage2 =
      std::find_if(lines.begin(), lines.end(), [](const TFoundText& f) { return f.Page == 2; });
  ASSERT_NE(firstOnPage2, lines.end());
  EXPECT_EQ(firstOnPage2->Box().Top, kMargin);
  // One band instance over both pages: its lines keep counting.
  EXPECT_EQ(firstOnPage2->Command->Line.BandInstance, std::prev(firstOnPage2)->Command->Line.BandInstance);
  EXPECT_EQ(firstOnPage2->Command->Line.LineInBand, std::prev(firstOnPage2)->Command->Line.LineInBand + 1);
  EXPECT_EQ(query.PagesOf("Thank you,"), std::vector<int>{2});
  EXPECT_EQ(query.PagesOf("2"), std::vector<int>{2});
  EXPECT_TRUE(query.PagesOf("1").empty());
}

// Shading as the list reports do it: the hook turns silver to white and
// anything else to silver, so the first row prints silver.
void Shade(TBandPrint& print) { print.SetColour(print.Colour() == kSilver ? kWhite : kSilver); }

TEST_F(ReportLayoutTest, ShadingAlternatesAcrossPageBreaksAndEachPrintedRowIsCountedOnce) {
  for (bool shading : {true, false}) {
    SCOPED_TRACE(shading);
    // A fresh report for each pass, since the band keeps the colour the hook leaves it with.
    TReport report;
    report.PageSetup().SetMargins(kMargin, kMargin, kMargin, kMargin);
    report.SetFormatSettings(UsFormats());
    auto customers = MakeCustomers(60);
    report.SetDataSet(*customers);
    TBand& detail = report.AddBand(TBandKind::Detail, kRow);
    // Shade reads the colour the band has at that moment, and its change stays for the next row.
    // Starting from white, row 0 turns silver, row 1 white again, and so on; a hook run twice for
    // one row would shift the pattern.
    detail.SetColour(kWhite);
    int hooks = 0;
    detail.SetBeforePrint([&](TBandPrint& print) {
      ++hooks;
      if (shading) Shade(print);
    });
    detail.Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "Name");
    TBand& summary = report.AddBand(TBandKind::Summary, kRow);
    summary.Add<TCountItem>(TRectU{0, 0, 10000, kRow}, *customers, " Total Customers");
    summary.Add<TSumItem>(TRectU{20000, 0, 10000, kRow}, *customers, "Balance");

    const TReportPages pages = TReportLayout::Run(report);
    const TPageQuery query(pages);
    // A body of 72000 takes 51 whole rows of 1400, which leaves 9 for page 2. Row 51, counted from
    // 0, is the one that meets the break: it has to move on without running its hook or being
    // counted a second time.
    ASSERT_EQ(query.PageCount(), 2);
    std::vector<QRgb> colours;
    for (int page = 1; page <= 2; ++page)
      for (const TFillCommand* fill : query.Commands<TFillCommand>(page)) colours.push_back(fill->Colour);
    ASSERT_EQ(colours.size(), 60u);
    for (std::size_t row = 0; row < colours.size(); ++row)
      EXPECT_EQ(colours[row], shading && row % 2 == 0 ? kSilver : kWhite) << "row " << row;
    EXPECT_EQ(hooks, 60);
    EXPECT_TRUE(query.Find("60 Total Customers"));
    EXPECT_TRUE(query.Find("$60.00"));
  }
}

TEST_F(ReportLayoutTest, CurrencySumsAreExactToTheCent) {
  // 1 + 0.005 is 1.00499... in floating point, which prints as $1.00.
  auto customers = MakeCustomers(2, {1.0, 0.005});
  Report.SetDataSet(*customers);
  Report.AddBand(TBandKind::Detail, kRow);
  Report.AddBand(TBandKind::Summary, kRow).Add<TSumItem>(TRectU{0, 0, 10000, kRow}, *customers, "Balance");
  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  // The exact sum is 1.005, and its half cent has to go up: rounding halves to even would give
  // $1.00 as well.
  EXPECT_EQ(query.Texts(1), std::vector<QString>{"$1.01"});
}

TEST_F(ReportLayoutTest, ABandTallerThanThePageIsCutOffOnAPageOfItsOwn) {
  auto customers = MakeCustomers(3);
  Report.SetDataSet(*customers);
  // 100000 against a body of 72000: no page can hold the row, so it must be cut instead of being
  // moved on for ever.
  TBand& detail = Report.AddBand(TBandKind::Detail, 100000);
  detail.SetColour(kSilver);
  detail.Add<TFieldItem>(TRectU{0, 0, 20000, kRow}, *customers, "Name");
  detail.Add<TTextItem>(TRectU{0, 90000, 20000, kRow}, "below the page");
  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(query.Texts(page), std::vector<QString>{CustomerName(page - 1)});
    const auto fills = query.Commands<TFillCommand>(page);
    ASSERT_EQ(fills.size(), 1u);
    // The fill is clipped to the body's height, 75600 - 3600 = 72000. The text at 90000 lies
    // beyond that and is dropped, not carried over to another page.
    EXPECT_EQ(fills[0]->Box, (TRectU{kMargin, kMargin, kBodyWidth, 72000}));
  }
}

TEST_F(ReportLayoutTest, RowsFillTheColumnsOfAPageBeforeTheNextPage) {
  // Two columns 0.5 in apart; a page holds 49 rows a column below its
  // header and above its footer.
  auto customers = MakeCustomers(200);
  MakeList(*customers);
  Report.PageSetup().SetColumns(2);
  Report.PageSetup().SetColumnSpace(3600);
  // (54000 - 3600) / 2 = 25200, so the second column starts at 3600 + 25200 + 3600 = 32400.
  const TUnit columnWidth = (kBodyWidth - 3600) / 2;
  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 3);
  struct TCase {
    int Customer;
    int Page;
    TUnit Left;
    TUnit Top;
  };
  // Two columns of 49 make 98 rows a page. Customer 48 ends the first column, 49 opens the second,
  // 98 opens page 2, 147 = 98 + 49 opens its second column, and 196 opens page 3, which gets four
  // rows. The second column of page 1 starts below the title as well.
  const TCase cases[] = {
      {0, 1, kMargin, kMargin + 2000},
      {48, 1, kMargin, kMargin + 2000 + 48 * kRow},
      {49, 1, kMargin + columnWidth + 3600, kMargin + 2000},
      {98, 2, kMargin, kMargin + kRow},
      {147, 2, kMargin + columnWidth + 3600, kMargin + kRow},
      {196, 3, kMargin, kMargin + kRow},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Customer);
    const auto found = query.Find(CustomerName(c.Customer));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Page, c.Page);
    EXPECT_EQ(found->Box().Left, c.Left);
    EXPECT_EQ(found->Box().Top, c.Top);
  }
  // Headers, footers and the summary span the body, the summary below the
  // longer column.
  EXPECT_EQ(query.FindAll("Name").back().Box().Left, kMargin);
  EXPECT_NEAR(query.Find("3")->Box().Left + query.Find("3")->Box().Width / 2, kMargin + kBodyWidth / 2, 1);
  const auto summary = query.Find("200 Total Customers");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Page, 3);
  EXPECT_EQ(summary->Box().Left, kMargin);
  EXPECT_EQ(summary->Box().Top, query.Find(CustomerName(199))->Box().Top + kRow);
}

TEST_F(ReportLayoutTest, ARowPerPageWhenTheDetailAsksForIt) {
  auto customers = MakeCustomers(3);
  MakeList(*customers);
  Report.Band(TBandKind::Detail)->SetNewPagePerRow(true);
  const TReportPages pages = TReportLayout::Run(Report);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(query.PagesOf(CustomerName(i)), std::vector<int>{i + 1});
  // The summary takes no page of its own; it stays with the last row.
  EXPECT_EQ(query.PagesOf("3 Total Customers"), std::vector<int>{3});
}

TEST_F(ReportLayoutTest, HeadersAndFootersThatLeaveNoRoomForRowsAreRefused) {
  auto customers = MakeCustomers(2);
  MakeList(*customers);
  // A footer of 80000 is higher than the whole body of 72000. The run must refuse it, since no
  // number of further pages would ever take a row.
  Report.Band(TBandKind::PageFooter)->SetHeight(80000);
  // Caught by hand because the message is compared as well as the type; FAIL covers a run that
  // returns normally.
  try {
    TReportLayout::Run(Report);
    FAIL() << "laid out";
  } catch (const EReportError& e) {
    EXPECT_EQ(e.Message(), "The page has no room for its rows between its header and footer.");
  }
}

TEST_F(ReportLayoutTest, ColumnsThatDoNotFitTheBodyAreRefused) {
  auto customers = MakeCustomers(2);
  MakeList(*customers);
  Report.PageSetup().SetColumns(3);
  // For three columns 54000 - 2 * 27000 = 0 is left, so a width of zero already counts as no room.
  // Header and footer still fit, which keeps this apart from the refusal over rows.
  Report.PageSetup().SetColumnSpace(27000);  // two spaces take the whole body
  try {
    TReportLayout::Run(Report);
    FAIL() << "laid out";
  } catch (const EReportError& e) {
    EXPECT_EQ(e.Message(), "The page has no room for its columns.");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

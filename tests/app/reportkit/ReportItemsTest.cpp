/*
 * Checks what single items put on a page: texts with their alignment, rotation and line ids,
 * fields, memos, rules, pictures, page numbers, print times and totals. A test adds items to a
 * band over a small in-memory dataset, TReportLayout::Run turns the report into pages, and
 * TPageQuery reads the drawing commands back for comparison. The fixture offers two customers and
 * one report; tests that need other data or several layouts build their own. Items, hooks and
 * settings must be in place before the run.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "PageFixtures.h"
#include "PageQuery.h"
#include "ReportTestData.h"
#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/ImageItem.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/reportkit/TextMeasure.h"
#include "engine/base/DateTime.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using namespace belvane::testing;

constexpr TUnit kRow = 1400;

// Items printed in the detail band of a report over Customers, without
// margins, so band and page coordinates agree on page 1.
class ReportItemsTest : public ::testing::Test {
 protected:
  ReportItemsTest() : Customers(MakeCustomers(2, {-1.9, 1234.5})) {
    Report.SetDataSet(*Customers);
    Report.SetFormatSettings(UsFormats());
  }

  // The height counts only on the call that creates the band. A later call returns the same band
  // at its old height, whatever is passed.
  TBand& Detail(TUnit height = kRow) {
    TBand* detail = Report.Band(TBandKind::Detail);
    return detail != nullptr ? *detail : Report.AddBand(TBandKind::Detail, height);
  }

  const TReportPages& Run() {
    Pages = TReportLayout::Run(Report);
    return Pages;
  }

  // Declared before Report, so it is destroyed after the report that was given a reference to it.
  std::unique_ptr<TMemoryDataSet> Customers;
  TReport Report;
  TReportPages Pages;
  TTextMeasure Measure;
};

// The box's right edge is at 21000 and its bottom at 30200. Take a text 5000 long and 1200 high,
// aligned right: at 0 degrees it starts at 21000 - 5000 = 16000. At 270 its box is 1200 wide and
// 5000 high, with left 21000 - 1200 = 19800 and top 30200 - 5000 = 25200, so alignment then moves
// it along the box's height.
TEST_F(ReportItemsTest, TextsSitInTheirBoxByAlignmentAndTurnWithTheirItem) {
  const TRectU box{1000, 200, 20000, 30000};
  struct TCase {
    int Rotation;
    TAlign Align;
    // The expected box from the item's box, the text's length and its line height.
    TRectU (*Expected)(const TRectU& box, TUnit length, TUnit height);
  };
  const TCase cases[] = {
      {0, TAlign::Left, [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Left, b.Top, l, h}; }},
      {0, TAlign::Center,
       [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Left + (b.Width - l) / 2, b.Top, l, h}; }},
      {0, TAlign::Right, [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Right() - l, b.Top, l, h}; }},
      // Reading downwards, its top to the right: it starts at the box's top.
      {270, TAlign::Left, [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Right() - h, b.Top, h, l}; }},
      {270, TAlign::Right,
       [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Right() - h, b.Bottom() - l, h, l}; }},
      // Reading upwards, its top to the left: it starts at the box's bottom.
      {90, TAlign::Left, [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Left, b.Bottom() - l, h, l}; }},
      {180, TAlign::Left,
       [](const TRectU& b, TUnit l, TUnit h) { return TRectU{b.Right() - l, b.Bottom() - h, l, h}; }},
  };
  const QString text = "Mary Jones";
  const TFontStyle font{"Tahoma", 100, true};
  const TUnit length = Measure.Width(font, text);
  const TUnit height = Measure.Ascent(font) + Measure.Descent(font);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rotation) + " " + std::to_string(static_cast<int>(c.Align)));
    TReport report;
    report.SetDataSet(*Customers);
    // 31000 holds the box, whose bottom is at 30200. Both customers print the text, and the
    // expected boxes count from the page's top, so Find must return the first row's.
    auto& item = report.AddBand(TBandKind::Detail, 31000).Add<TTextItem>(box, text);
    item.SetFont(font);
    item.SetRotation(c.Rotation);
    item.SetAlign(c.Align);
    const TReportPages pages = TReportLayout::Run(report);
    const auto found = TPageQuery(pages).Find(text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Box(), c.Expected(box, length, height));
    EXPECT_EQ(found->Command->Rotation, c.Rotation);
    EXPECT_EQ(found->Command->Align, c.Align);
    EXPECT_EQ(found->Command->Baseline, Measure.Ascent(font));
    EXPECT_EQ(found->Font(), font);
  }
}

TEST_F(ReportItemsTest, FieldsAmountsAndTheHooksTextsForOneInstance) {
  TBand& detail = Detail();
  detail.Add<TFieldItem>(TRectU{0, 0, 10000, kRow}, *Customers, "Name");
  auto& balance = detail.Add<TFieldItem>(TRectU{20000, 0, 10000, kRow}, *Customers, "Balance", TFieldFormat::Currency);
  // Instance counts from 0, so the second customer's $1,234.50 gives way to the hook's text. The
  // hook holds balance by reference and runs during the layout, so the item must still exist then.
  detail.SetBeforePrint([&](TBandPrint& print) {
    if (print.Instance() == 1) print.SetText(balance, "overdue");
  });
  Run();
  EXPECT_EQ(TPageQuery(Pages).Texts(1), (std::vector<QString>{"Customer 000", "($1.90)", "Customer 001", "overdue"}));
}

TEST_F(ReportItemsTest, EmptyTextsKeepTheirPlaceUnlessTheyPrintOnlyWithText) {
  auto customers = std::make_unique<TMemoryDataSet>();
  customers->AddColumn("Name", TFieldType::String, 30);
  customers->AddColumn("City", TFieldType::String, 30);
  customers->AddRow({TVariant("Mary Jones"), TVariant("")});
  customers->Open();
  TReport report;
  report.SetDataSet(*customers);
  TBand& detail = report.AddBand(TBandKind::Detail, kRow);
  detail.Add<TFieldItem>(TRectU{0, 0, 5000, kRow}, *customers, "Name");
  detail.Add<TFieldItem>(TRectU{5000, 0, 5000, kRow}, *customers, "City");
  detail.Add<TFieldItem>(TRectU{10000, 0, 5000, kRow}, *customers, "City").SetPrintWhenEmpty(false);
  detail.Add<TMemoItem>(TRectU{15000, 0, 5000, kRow}, *customers, "City");
  detail.Add<TTextItem>(TRectU{20000, 0, 5000, kRow}, "disabled").SetEnabled(false);
  const TReportPages pages = TReportLayout::Run(report);
  const auto texts = TPageQuery(pages).Commands<TTextCommand>(1);
  // Name and the first City field give a command, the latter with an empty text. The field told
  // not to print when empty, the empty memo and the disabled text give none.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1]->Text, "");
  EXPECT_EQ(texts[1]->Box.Left, 5000);
  EXPECT_EQ(texts[1]->Line, texts[0]->Line);
}

TEST_F(ReportItemsTest, TextsOfABandLineShareItsIdAndLinesCountFromTheTop) {
  TBand& detail = Detail(3000);
  detail.Add<TTextItem>(TRectU{0, 1500, 5000, kRow}, "lower");
  detail.Add<TTextItem>(TRectU{0, 0, 5000, kRow}, "left");
  detail.Add<TTextItem>(TRectU{9000, 0, 5000, kRow}, "right").SetFont(TFontStyle{"Arial", 140, true});
  Run();
  const TPageQuery query(Pages);
  const auto lower = query.FindAll("lower");
  const auto left = query.FindAll("left");
  const auto right = query.FindAll("right");
  ASSERT_EQ(lower.size(), 2u);
  for (std::size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(left[row].Command->Line.LineInBand, 0);
    EXPECT_EQ(lower[row].Command->Line.LineInBand, 1);
    EXPECT_EQ(left[row].Command->Line, right[row].Command->Line);
    EXPECT_EQ(lower[row].Command->Line.BandInstance, left[row].Command->Line.BandInstance);
    EXPECT_EQ(left[row].Command->Line.Kind, TBandKind::Detail);
  }
  // Line numbers start again at 0 in the second row, so it is the band instance that tells the two
  // rows' lines apart.
  EXPECT_LT(left[0].Command->Line.BandInstance, left[1].Command->Line.BandInstance);
}

TEST_F(ReportItemsTest, RulesAndDoubleRulesAlongTheirBox) {
  TBand& detail = Detail(2000);
  // A box without height gives a horizontal rule, one without width a vertical rule. The optional
  // last argument is the thickness, kUnitsPerPoint when left out.
  detail.Add<TRuleItem>(TRectU{100, 300, 5000, 0});
  detail.Add<TRuleItem>(TRectU{100, 0, 0, 2000}, 200);
  detail.Add<TDoubleRuleItem>(TRectU{0, 1000, 8000, 150});
  Run();
  const auto lines = TPageQuery(Pages).Commands<TLineCommand>(1);
  // Two rows of four lines, the double rule giving two. Index 7 is the second row's lower double
  // rule, at 2000 + 1000 + 150 = 3150.
  ASSERT_EQ(lines.size(), 8u);
  const auto same = [](const TLineCommand& a, const TLineCommand& b) {
    return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2 && a.Width == b.Width;
  };
  EXPECT_TRUE(same(*lines[0], {100, 300, 5100, 300, kUnitsPerPoint}));
  EXPECT_TRUE(same(*lines[1], {100, 0, 100, 2000, 200}));
  EXPECT_TRUE(same(*lines[2], {0, 1000, 8000, 1000, kUnitsPerPoint}));
  EXPECT_TRUE(same(*lines[3], {0, 1150, 8000, 1150, kUnitsPerPoint}));
  // The second row's rules lie one band lower.
  EXPECT_TRUE(same(*lines[7], {0, 3150, 8000, 3150, kUnitsPerPoint}));
}

// PNG is lossless, so a pixel can be compared exactly after encoding and decoding. The buffer
// writes straight into png.
QByteArray PngBytes(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

TEST_F(ReportItemsTest, APictureKeepsItsProportionCentredAndBadBytesPrintNothing) {
  auto sellers = std::make_unique<TMemoryDataSet>();
  sellers->AddColumn("Logo", TFieldType::Graphic);
  const QByteArray png = PngBytes(FixtureImage());  // 40 x 20
  sellers->AddRow({TVariant(png.toStdString())});
  sellers->AddRow({TVariant("not a picture")});
  sellers->AddRow({TVariant::Null()});
  sellers->Open();
  TReport report;
  report.SetDataSet(*sellers);
  report.AddBand(TBandKind::Detail, 8000).Add<TImageItem>(TRectU{1000, 0, 7200, 7200}, *sellers, "Logo");
  const TReportPages pages = TReportLayout::Run(report);
  const auto images = TPageQuery(pages).Commands<TImageCommand>(1);
  ASSERT_EQ(images.size(), 1u);
  // 40 x 20 grows by 180 to the box's width of 7200 and becomes 3600 high; the other 3600 are
  // split, which puts the top at 1800.
  EXPECT_EQ(images[0]->Box, (TRectU{1000, 1800, 7200, 3600}));
  EXPECT_EQ(images[0]->Image.size(), QSize(40, 20));
  EXPECT_EQ(images[0]->Image.pixel(5, 5), kImageLeft);

  EXPECT_EQ(TImageItem::FitInto(TRectU{0, 0, 1000, 3000}, QSize(10, 20)), (TRectU{0, 500, 1000, 2000}));
  // QSize() is invalid, with -1 on both sides, and must give an empty rectangle instead of a
  // scale.
  EXPECT_EQ(TImageItem::FitInto(TRectU{0, 0, 1000, 3000}, QSize()), TRectU{});
}

TEST_F(ReportItemsTest, PageNumberAndPrintTimeRunTheirHookAndAnEmptiedTextPrintsNothing) {
  tarn::TFormatSettings settings = UsFormats();
  settings.ShortDateFormat = "m/d/yyyy";
  settings.LongTimeFormat = "hh:nn:ss";
  Report.SetFormatSettings(settings);
  tarn::TDateTime date = 0, time = 0;
  ASSERT_TRUE(tarn::TryEncodeDate(2024, 1, 31, date));
  ASSERT_TRUE(tarn::TryEncodeTime(14, 5, 9, 0, time));
  Report.SetPrintTime(date + time);
  Detail().SetNewPagePerRow(true);
  TBand& footer = Report.AddBand(TBandKind::PageFooter, kRow);
  // The hook gets the finished text by reference and may rewrite it. Emptied on page 1, the number
  // leaves no command at all; on page 2 it stays "2".
  footer.Add<TPageNumberItem>(TRectU{0, 0, 5000, kRow}, [](QString& text) {
    if (text == "1") text.clear();
  });
  footer.Add<TDateTimeItem>(TRectU{10000, 0, 20000, kRow}, TDateTimePart::DateTime, [](QString& text) {
    text = "Print Date/Time " + text;
  });
  footer.Add<TDateTimeItem>(TRectU{30000, 0, 20000, kRow}, TDateTimePart::Date);
  Run();
  const TPageQuery query(Pages);
  ASSERT_EQ(query.PageCount(), 2);
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{"Print Date/Time 1/31/2024 14:05:09", "1/31/2024"}));
  EXPECT_EQ(query.Texts(2), (std::vector<QString>{"2", "Print Date/Time 1/31/2024 14:05:09", "1/31/2024"}));
}

TEST_F(ReportItemsTest, ADisabledInstanceTakesNoRoomAndIsNotCounted) {
  auto customers = MakeCustomers(3);
  TReport report;
  report.SetFormatSettings(UsFormats());
  report.SetDataSet(*customers);
  TBand& detail = report.AddBand(TBandKind::Detail, kRow);
  detail.Add<TFieldItem>(TRectU{0, 0, 10000, kRow}, *customers, "Name");
  // Instance numbers include the skipped row: if they did not, customer 002 would be number 1 as
  // well and vanish too.
  detail.SetBeforePrint([](TBandPrint& print) { print.SetEnabled(print.Instance() != 1); });
  TBand& summary = report.AddBand(TBandKind::Summary, kRow);
  summary.Add<TCountItem>(TRectU{0, 0, 10000, kRow}, *customers, " rows");
  // Balances default to 1.00, so the two printed rows add up to 2, shown without a currency sign.
  summary.Add<TSumItem>(TRectU{10000, 0, 10000, kRow}, *customers, "Balance", TSumFormat::Number);
  const TReportPages pages = TReportLayout::Run(report);
  const TPageQuery query(pages);
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{"Customer 000", "Customer 002", "2 rows", "2"}));
  EXPECT_EQ(query.Find("Customer 002")->Box().Top, kRow);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

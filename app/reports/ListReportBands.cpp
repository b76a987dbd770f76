#include "app/reports/ListReportBands.h"

#include <algorithm>
#include <cmath>

#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/Band.h"
#include "app/reportkit/Report.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/SysDataItems.h"

namespace belvane {
namespace {

// Letter, portrait, one column, Margins in inches.
void SetListPage(TReport& report, const TPageMargins& margins) {
  TPageSetup& page = report.PageSetup();
  page.SetPaperSize(QPageSize(QPageSize::Letter));
  page.SetOrientation(QPageLayout::Portrait);
  page.SetColumns(1);
  page.SetMargins(InchesToUnits(margins.Top), InchesToUnits(margins.Bottom), InchesToUnits(margins.Left),
                  InchesToUnits(margins.Right));
}

// A line of text with some air above and below: 0.2 in for 10 pt.
TUnit LineHeight(int sizeTenths) { return sizeTenths * 144 / 10; }

constexpr TUnit kRowLine = 1440;
// The room kept clear between a column's text, cut at its box, and the
// next column: a tenth of an inch, two blanks and more of the 10-point
// text, so two columns never read as one ("Residential ToShelbyville").
constexpr TUnit kColumnGap = 720;
constexpr TUnit kGap = 360;

TFontStyle Font(int sizeTenths, bool bold = false) { return TFontStyle{"Tahoma", sizeTenths, bold}; }

TUnit Fraction(double part, TUnit whole) { return static_cast<TUnit>(std::lround(part * whole)); }

}  // namespace

TListReportBands::TListReportBands(TReport& report, const dataset::TDataSet& rows, const TListShape& shape)
    : FColumns(shape.Columns), FBodyWidth(report.PageSetup().Body().Width) {
  // Title: heading, print time, the report's own lines, column titles.
  Title = &report.AddBand(TBandKind::Title, 0);
  TUnit top = 0;
  const TUnit headingHeight = LineHeight(shape.HeadingSizeTenths);
  auto& heading = Title->Add<TTextItem>(TRectU{0, top, FBodyWidth, headingHeight}, shape.Heading);
  heading.SetFont(Font(shape.HeadingSizeTenths, true));
  heading.SetAlign(TAlign::Center);
  top += headingHeight;
  lblPrint = &Title->Add<TDateTimeItem>(TRectU{0, top, FBodyWidth, kRowLine}, TDateTimePart::DateTime,
                                        [](QString& text) { text = "Print Date/Time " + text; });
  lblPrint->SetFont(Font(100));
  top += kRowLine;
  for (const TListTitleLine& line : shape.TitleLines) {
    const TUnit height = LineHeight(line.SizeTenths);
    TTextItem& item = Title->Add<TTextItem>(TRectU{0, top, FBodyWidth, height}, line.Text);
    item.SetFont(Font(line.SizeTenths));
    top += height;
  }
  top += kGap;
  Title->SetHeight(top + AddColumnTitles(*Title, top));

  // The later pages repeat the column titles in the page header.
  PageHeader = &report.AddBand(TBandKind::PageHeader, 0);
  PageHeader->SetPrintOnFirstPage(false);
  PageHeader->SetHeight(AddColumnTitles(*PageHeader, 0));

  // One row per detail band, white until shading turns it silver.
  QRPBand3 = &report.AddBand(TBandKind::Detail, kRowLine);
  QRPBand3->SetColour(kRowWhite);
  QRPBand3->SetBeforePrint([this](TBandPrint& print) {
    if (!FAlternate) return;
    print.SetColour(print.Colour() == kRowSilver ? kRowWhite : kRowSilver);
  });
  for (const TListColumn& column : FColumns) {
    auto& field = QRPBand3->Add<TFieldItem>(ColumnBox(column, 0, kRowLine), rows, column.FieldName, column.Format);
    field.SetFont(Font(100));
    field.SetAlign(column.Align);
  }

  // Summary: a rule, the count, and the sums under their columns; the
  // count takes the room left of the first summed column, or is centred.
  Summary = &report.AddBand(TBandKind::Summary, kGap + kRowLine);
  Summary->Add<TRuleItem>(TRectU{0, kGap / 2, FBodyWidth, 0});
  const auto firstSum = std::find_if(FColumns.begin(), FColumns.end(), [](const auto& c) { return c.Summed; });
  const bool withSums = firstSum != FColumns.end();
  const TUnit countWidth = withSums ? Fraction(firstSum->Left, FBodyWidth) - kColumnGap : FBodyWidth;
  auto& count = Summary->Add<TCountItem>(TRectU{0, kGap, countWidth, kRowLine}, rows, shape.CountSuffix);
  count.SetFont(Font(100));
  count.SetAlign(withSums ? TAlign::Left : TAlign::Center);
  for (const TListColumn& column : FColumns) {
    if (!column.Summed) continue;
    auto& sum = Summary->Add<TSumItem>(ColumnBox(column, kGap, kRowLine), rows, column.FieldName);
    sum.SetFont(Font(100));
    sum.SetAlign(column.Align);
  }

  // The page number, centred at the foot of every page.
  PageFooter = &report.AddBand(TBandKind::PageFooter, kGap + kRowLine);
  auto& number = PageFooter->Add<TPageNumberItem>(TRectU{0, kGap, FBodyWidth, kRowLine});
  number.SetFont(Font(100));
  number.SetAlign(TAlign::Center);
}

TUnit TListReportBands::AddColumnTitles(TBand& band, TUnit top) const {
  for (const TListColumn& column : FColumns) {
    auto& title = band.Add<TTextItem>(ColumnBox(column, top, kRowLine), column.Title);
    title.SetFont(Font(100));
    title.SetAlign(column.Align);
  }
  band.Add<TRuleItem>(TRectU{0, top + kRowLine, FBodyWidth, 0});
  return kRowLine + kGap / 2;
}

TRectU TListReportBands::ColumnBox(const TListColumn& column, TUnit top, TUnit height) const {
  const TUnit left = Fraction(column.Left, FBodyWidth);
  return TRectU{left, top, std::max<TUnit>(Fraction(column.Width, FBodyWidth) - kColumnGap, 0), height};
}

std::unique_ptr<TListReportBands> StartListReport(TReport& report, dataset::TDataSet& rows, const TListShape& shape,
                                                  const TListPageOptions& page, tarn::TDateTime printTime) {
  report.SetPrintTime(printTime);
  SetListPage(report, page.Margins);
  report.SetDataSet(rows);
  auto bands = std::make_unique<TListReportBands>(report, rows, shape);
  bands->SetAlternate(page.Alternate);
  return bands;
}

}  // namespace belvane

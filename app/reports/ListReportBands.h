// The shape the three list reports share: a title band on page 1 with the
// report's heading, the print time and the column titles; the same column
// titles heading every later page; one detail band per row, shaded silver
// and white in turn when the user asks for it; a summary with the row count
// and the sums of the amount columns; and the page number centred at the
// foot of every page.
//
// Columns are placed as fractions of the body, so margins widened in the
// options dialog narrow the columns instead of pushing them off the paper.
// The margins are therefore set before the bands are made.
#pragma once

#include <QRgb>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/reportkit/TextItems.h"
#include "app/reports/ReportSettings.h"
#include "engine/base/DateTime.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

class TBand;
class TDateTimeItem;
class TReport;

inline constexpr QRgb kRowWhite = 0xFFFFFFFF;
inline constexpr QRgb kRowSilver = 0xFFC0C0C0;

// One column of a list: its title, the field its rows print, where it lies
// across the body (fractions of the body width) and how it prints.
struct TListColumn {
  QString Title;
  std::string FieldName;
  double Left = 0;
  double Width = 0;
  TAlign Align = TAlign::Left;
  TFieldFormat Format = TFieldFormat::Display;
  // Its amounts are summed under it in the summary (currency).
  bool Summed = false;
};

// A line of the title band under the print time ("Invoices from ...").
struct TListTitleLine {
  QString Text;
  int SizeTenths = 100;
};

struct TListShape {
  QString Heading;              // "Customer List", bold
  int HeadingSizeTenths = 100;  // in tenths of a point
  std::vector<TListTitleLine> TitleLines;
  std::vector<TListColumn> Columns;
  QString CountSuffix;  // " Total Customers"
};

// What a list report takes from the options dialog for its page.
struct TListPageOptions {
  TPageMargins Margins;
  bool Alternate = true;  // shade every other row
};

class TListReportBands {
 public:
  // Adds the five bands to Report (whose page must be set) for the rows of
  // Rows. Rows and Report must outlive the bands.
  TListReportBands(TReport& report, const dataset::TDataSet& rows, const TListShape& shape);
  TListReportBands(const TListReportBands&) = delete;
  TListReportBands& operator=(const TListReportBands&) = delete;

  // With shading the first row prints silver, the next white, and so on;
  // without it every row is white.
  bool Alternate() const { return FAlternate; }
  void SetAlternate(bool alternate) { FAlternate = alternate; }

  // The title band's "Print Date/Time " and the report's print time in the
  // short date and long time formats.
  TDateTimeItem* lblPrint = nullptr;
  TBand* Title = nullptr;
  TBand* PageHeader = nullptr;
  TBand* QRPBand3 = nullptr;  // the detail band
  TBand* Summary = nullptr;
  TBand* PageFooter = nullptr;

 private:
  // Adds the column titles at Top of Band and a rule under them; returns
  // the band height they take.
  TUnit AddColumnTitles(TBand& band, TUnit top) const;
  TRectU ColumnBox(const TListColumn& column, TUnit top, TUnit height) const;

  std::vector<TListColumn> FColumns;
  TUnit FBodyWidth = 0;
  bool FAlternate = true;
};

// Makes Report a list report of Rows printed at PrintTime: the list page,
// Rows as the report's dataset and the five bands of Shape, shaded as Page
// asks.
std::unique_ptr<TListReportBands> StartListReport(TReport& report, dataset::TDataSet& rows, const TListShape& shape,
                                                  const TListPageOptions& page, tarn::TDateTime printTime);

}  // namespace belvane

// A report as its template builds it: title, page setup, an optional label
// sheet, the master dataset, the bands and the detail datasets printed under
// each master row, and the format settings amounts and dates print with.
// TReportLayout lays it out into pages; the report itself draws nothing.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/reportkit/Band.h"
#include "app/reportkit/LabelSheet.h"
#include "app/reportkit/PageSetup.h"
#include "app/reportkit/SubDetail.h"
#include "engine/base/DateTime.h"
#include "engine/base/FormatSettings.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

class TReport {
 public:
  // The format settings start as the engine's current ones, the print time
  // as now.
  explicit TReport(const QString& title = {});
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  const QString& Title() const { return FTitle; }
  void SetTitle(const QString& title) { FTitle = title; }

  TPageSetup& PageSetup() { return FPageSetup; }
  const TPageSetup& PageSetup() const { return FPageSetup; }

  // With a label sheet the detail band is one label: its height is the
  // label height and it never stretches. A sheet holds labels alone: the
  // other bands and the detail datasets do not print on it.
  const std::optional<TLabelSheet>& LabelSheet() const { return FLabelSheet; }
  void SetLabelSheet(const TLabelSheet& sheet) { FLabelSheet = sheet; }

  // The dataset whose rows the detail band prints, walked from its first
  // row; it must be open. An empty dataset gives a report without pages.
  dataset::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(dataset::TDataSet& dataSet) { FDataSet = &dataSet; }

  // The one band of Kind (Title, PageHeader, Detail, Summary or PageFooter);
  // raises EReportError for another kind or when the report has one already.
  TBand& AddBand(TBandKind kind, TUnit height);
  // The band of Kind, or null when the report has none.
  TBand* Band(TBandKind kind) const;

  // Detail datasets print under each master row in the order added.
  TSubDetail& AddSubDetail(dataset::TDataSet& dataSet, TUnit rowHeight);
  const std::vector<std::unique_ptr<TSubDetail>>& SubDetails() const { return FSubDetails; }

  const tarn::TFormatSettings& FormatSettings() const { return FFormatSettings; }
  void SetFormatSettings(const tarn::TFormatSettings& settings) { FFormatSettings = settings; }

  // The one moment the report's date and time items print.
  tarn::TDateTime PrintTime() const { return FPrintTime; }
  void SetPrintTime(tarn::TDateTime time) { FPrintTime = time; }

 private:
  QString FTitle;
  TPageSetup FPageSetup;
  std::optional<TLabelSheet> FLabelSheet;
  dataset::TDataSet* FDataSet = nullptr;
  std::vector<std::unique_ptr<TBand>> FBands;
  std::vector<std::unique_ptr<TSubDetail>> FSubDetails;
  tarn::TFormatSettings FFormatSettings;
  tarn::TDateTime FPrintTime = 0;
};

}  // namespace belvane

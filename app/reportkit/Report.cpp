/*
 * Builds up a report's bands and detail datasets, each held through its own pointer, so references
 * handed out by the Add methods stay valid as the lists grow.
 */
#include "app/reportkit/Report.h"

#include "app/reportkit/ReportError.h"

namespace belvane {

TReport::TReport(const QString& title)
    : FTitle(title), FFormatSettings(tarn::GetFormatSettings()), FPrintTime(tarn::GetCurrentDateTime()) {}

TReport::~TReport() = default;

TBand& TReport::AddBand(TBandKind kind, TUnit height) {
  switch (kind) {
    case TBandKind::Title:
    case TBandKind::PageHeader:
    case TBandKind::Detail:
    case TBandKind::Summary:
    case TBandKind::PageFooter:
      break;
    default:
      throw EReportError("Only title, page header, detail, summary and page footer bands belong to the report itself.");
  }
  // Keeps kinds unique, so Band's first match is the only one; a refused call leaves FBands
  // unchanged.
  if (Band(kind) != nullptr) throw EReportError("The report has a band of that kind already.");
  FBands.push_back(std::make_unique<TBand>(kind, height));
  return *FBands.back();
}

TBand* TReport::Band(TBandKind kind) const {
  for (const auto& band : FBands)
    if (band->Kind() == kind) return band.get();
  return nullptr;
}

// A dataset added twice gets two entries, unlike a band kind.
TSubDetail& TReport::AddSubDetail(dataset::TDataSet& dataSet, TUnit rowHeight) {
  FSubDetails.push_back(std::make_unique<TSubDetail>(dataSet, rowHeight));
  return *FSubDetails.back();
}

}  // namespace belvane

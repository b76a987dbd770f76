#include "app/reportkit/ReportLayout.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/BandLayout.h"
#include "app/reportkit/DataSetWalk.h"
#include "app/reportkit/ImageItem.h"
#include "app/reportkit/PageBuilder.h"
#include "app/reportkit/ReportError.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/TextMeasure.h"
#include "dataset/DataSet.h"
#include "dataset/DataSource.h"

namespace belvane {
namespace {

// Every band of the report, child chains and detail datasets' bands
// included.
void ForEachBand(const TReport& report, const std::function<void(TBand&)>& visit) {
  const auto chain = [&](TBand* band) {
    for (; band != nullptr; band = band->Child()) visit(*band);
  };
  for (TBandKind kind : {TBandKind::Title, TBandKind::PageHeader, TBandKind::Detail, TBandKind::Summary,
                         TBandKind::PageFooter})
    chain(report.Band(kind));
  for (const auto& sub : report.SubDetails()) {
    chain(sub->Header());
    chain(&sub->Detail());
    chain(sub->Footer());
  }
}

// The sums and counts of a report by the dataset whose rows they count.
class TAggregateCollector : public TReportItemVisitor {
 public:
  using TByDataSet = std::map<const dataset::TDataSet*, std::vector<TAggregateItem*>>;
  explicit TAggregateCollector(TByDataSet& found) : FFound(found) {}

  void Visit(TTextualItem&) override {}
  void Visit(TAggregateItem& item) override { FFound[&item.DataSet()].push_back(&item); }
  void Visit(TRuleItem&) override {}
  void Visit(TImageItem&) override {}

 private:
  TByDataSet& FFound;
};

const char* const kNoRoomForRows = "The page has no room for its rows between its header and footer.";

class TLayoutRun {
 public:
  TLayoutRun(TReport& report, TReportPages& pages)
      : FReport(report),
        FBands(FMeasure, TItemContext{1, report.PrintTime(), &report.FormatSettings()}),
        FBuilder(report.PageSetup(), pages) {
    TAggregateCollector collector(FAggregates);
    ForEachBand(report, [&](TBand& band) {
      for (const auto& item : band.Items()) item->Accept(collector);
    });
  }

  void RunRows(TDataSetWalk& rows) {
    ResetAggregates(*FReport.DataSet());
    if (FReport.LabelSheet()) return RunLabels(rows);
    FBuilder.StartPage(FooterReserve());
    if (TBand* title = FReport.Band(TBandKind::Title)) PrintAtTop(*title);
    PrintPageHeader();
    for (bool first = true; !rows.Eof(); rows.Next(), first = false) PrintRow(first);
    FBuilder.LeaveColumns();
    if (TBand* summary = FReport.Band(TBandKind::Summary)) PrintFlow(*summary, false, nullptr);
    FinishPage();
  }

 private:
  // One label per row, in the sheet's slots from the first-label position;
  // a label never grows, whatever its memo holds.
  void RunLabels(TDataSetWalk& rows) {
    const TPageSetup& setup = FReport.PageSetup();
    const TLabelSheet& sheet = *FReport.LabelSheet();
    const int capacity = sheet.Capacity(setup);
    int slot = sheet.FirstSlot(setup);
    TBand* detail = FReport.Band(TBandKind::Detail);
    FBuilder.StartPage(0);
    for (; !rows.Eof(); rows.Next()) {
      if (detail == nullptr || !detail->Enabled()) continue;
      std::optional<TBandPrint> print = RunHook(*detail, FReport.DataSet());
      if (!print) continue;
      if (slot == capacity) {
        FBuilder.StartPage(0);
        slot = 0;
      }
      const TRectU box = sheet.SlotBox(setup, slot++);
      TMeasuredBand label = FBands.Measure(*detail, *print, box.Width, false);
      label.Height = box.Height;
      FBands.Emit(label, TBandSlice{0, box.Height, true, true, box.Left, box.Top, FBuilder.PageNumber(), FPrinted++},
                  FBuilder.Page());
    }
  }

  void PrintRow(bool first) {
    if (TBand* detail = FReport.Band(TBandKind::Detail)) {
      if (detail->NewPagePerRow() && !first && !FBuilder.AtFreshSlot()) NewPage();
      PrintFlow(*detail, true, FReport.DataSet());
    }
    for (const auto& sub : FReport.SubDetails()) {
      TDataSetWalk rows(sub->DataSet());
      if (rows.Eof()) continue;
      ResetAggregates(sub->DataSet());
      if (TBand* header = sub->Header()) PrintFlow(*header, true, nullptr);
      for (; !rows.Eof(); rows.Next()) PrintFlow(sub->Detail(), true, &sub->DataSet());
      if (TBand* footer = sub->Footer()) PrintFlow(*footer, true, nullptr);
    }
  }

  // Runs the band's hook for a new instance and, when the instance prints
  // and stands for a row of RowsOf, counts that row: both exactly once, even
  // when the instance then moves to the next page.
  std::optional<TBandPrint> RunHook(TBand& band, const dataset::TDataSet* rowsOf) {
    TBandPrint print(band, FHooks++);
    if (band.BeforePrint()) band.BeforePrint()(print);
    if (!print.Enabled()) return std::nullopt;
    if (rowsOf != nullptr)
      if (auto found = FAggregates.find(rowsOf); found != FAggregates.end())
        for (TAggregateItem* item : found->second) item->Add();
    return print;
  }

  // A band of the rows' flow and its child chain. Child bands always grow
  // to their text.
  void PrintFlow(TBand& band, bool inColumns, const dataset::TDataSet* rowsOf) {
    if (!band.Enabled()) return;
    std::optional<TBandPrint> print = RunHook(band, rowsOf);
    if (!print) return;
    if (inColumns)
      FBuilder.EnterColumns();
    else
      FBuilder.LeaveColumns();
    const bool stretch = band.Stretch() || band.Kind() == TBandKind::Child;
    Place(FBands.Measure(band, *print, FBuilder.Width(), stretch));
    if (TBand* child = band.Child()) PrintFlow(*child, inColumns, nullptr);
  }

  // Places an instance at the current position, in slices across columns
  // and pages when it has to. Every pass either places the rest or moves to
  // a fresh slot, and a fresh slot always takes a slice, so this ends.
  void Place(const TMeasuredBand& band) {
    int instance = -1;
    const auto placeSlice = [&](TUnit from, TUnit to, bool last, bool clip) {
      if (instance < 0) instance = FPrinted++;
      FBands.Emit(band, TBandSlice{from, to, last, clip, FBuilder.Left(), FBuilder.Top(), FBuilder.PageNumber(),
                                   instance},
                  FBuilder.Page());
      FBuilder.Advance(to - from);
    };
    for (TUnit from = 0;;) {
      if (FBuilder.AtFreshSlot() && FBuilder.Space() <= 0) throw EReportError(kNoRoomForRows);
      const TUnit rest = band.Height - from;
      if (rest <= FBuilder.Space()) return placeSlice(from, band.Height, true, false);
      if (!FBuilder.AtFreshSlot() && ((from == 0 && rest <= FBuilder.FreshSpace()) || !band.Stretches)) {
        NextSlot();
        continue;
      }
      if (!band.Stretches) return placeSlice(0, FBuilder.Space(), true, true);
      TUnit cut = FBands.CutAtLine(band, FBuilder.PageNumber(), from, from + FBuilder.Space());
      if (cut <= from) {
        if (!FBuilder.AtFreshSlot()) {
          NextSlot();
          continue;
        }
        // A single line taller than a page: it goes on the page as it is.
        cut = from + FBuilder.Space();
      }
      placeSlice(from, cut, false, false);
      from = cut;
      NextSlot();
    }
  }

  // A band at the top of a page (title, page header) and its children,
  // cut to the room the page has.
  void PrintAtTop(TBand& band) {
    for (TBand* each = &band; each != nullptr; each = each->Child()) {
      if (!each->Enabled()) return;
      std::optional<TBandPrint> print = RunHook(*each, nullptr);
      if (!print) return;
      // Full width, also when the page started while rows flowed in columns.
      const TRectU& body = FBuilder.Body();
      const TMeasuredBand measured = FBands.Measure(*each, *print, body.Width, each->Stretch());
      const TUnit height = std::clamp<TUnit>(measured.Height, 0, std::max<TUnit>(0, FBuilder.Space()));
      FBands.Emit(measured,
                  TBandSlice{0, height, true, height < measured.Height, body.Left, FBuilder.Top(),
                             FBuilder.PageNumber(), FPrinted++},
                  FBuilder.Page());
      FBuilder.Advance(height);
    }
  }

  bool PrintsOnThisPage(const TBand* band, int pageNumber) const {
    return band != nullptr && band->Enabled() && (pageNumber > 1 || band->PrintOnFirstPage());
  }

  TUnit FooterReserve() const {
    const TBand* footer = FReport.Band(TBandKind::PageFooter);
    return PrintsOnThisPage(footer, FBuilder.PageNumber() + 1) ? std::max<TUnit>(0, footer->Height()) : 0;
  }

  void PrintPageHeader() {
    TBand* header = FReport.Band(TBandKind::PageHeader);
    if (PrintsOnThisPage(header, FBuilder.PageNumber())) PrintAtTop(*header);
    FBuilder.MarkContentStart();
  }

  void FinishPage() {
    TBand* footer = FReport.Band(TBandKind::PageFooter);
    if (!PrintsOnThisPage(footer, FBuilder.PageNumber())) return;
    std::optional<TBandPrint> print = RunHook(*footer, nullptr);
    if (!print) return;
    const TMeasuredBand measured = FBands.Measure(*footer, *print, FBuilder.Body().Width, false);
    const TUnit height = FBuilder.Body().Bottom() - FBuilder.FooterTop();
    FBands.Emit(measured,
                TBandSlice{0, height, true, true, FBuilder.Body().Left, FBuilder.FooterTop(), FBuilder.PageNumber(),
                           FPrinted++},
                FBuilder.Page());
  }

  void NewPage() {
    FinishPage();
    FBuilder.StartPage(FooterReserve());
    PrintPageHeader();
  }

  void NextSlot() {
    if (!FBuilder.NextColumn()) NewPage();
  }

  void ResetAggregates(const dataset::TDataSet& rowsOf) {
    if (auto found = FAggregates.find(&rowsOf); found != FAggregates.end())
      for (TAggregateItem* item : found->second) item->Reset();
  }

  TReport& FReport;
  TTextMeasure FMeasure;
  TBandLayout FBands;
  TPageBuilder FBuilder;
  TAggregateCollector::TByDataSet FAggregates;
  int FHooks = 0;    // instances whose hook has run
  int FPrinted = 0;  // instances on the pages, in print order
};

// A detail dataset follows its master only while the master's data events
// reach it, so the master keeps its controls enabled when one does.
TDataSetWalk::TControls MasterControls(const TReport& report) {
  for (const auto& sub : report.SubDetails())
    if (report.DataSet()->IsLinkedTo(sub->DataSet().GetDataSource())) return TDataSetWalk::TControls::KeepEnabled;
  return TDataSetWalk::TControls::Disable;
}

}  // namespace

TReportPages TReportLayout::Run(TReport& report) {
  if (report.DataSet() == nullptr) throw EReportError("The report has no dataset to print.");
  const TPageSetup& setup = report.PageSetup();
  TReportPages pages;
  pages.Title = report.Title();
  pages.PageSize = setup.PaperSize();
  pages.Orientation = setup.Orientation();
  pages.PaperSource = setup.PaperSource();
  pages.Duplex = setup.Duplex();
  TDataSetWalk rows(*report.DataSet(), MasterControls(report));
  if (rows.Eof()) return pages;
  TLayoutRun run(report, pages);
  run.RunRows(rows);
  return pages;
}

}  // namespace belvane

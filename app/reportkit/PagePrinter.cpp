/*
 * Turns a choice of pages and copies into a list of page numbers and paints that list onto a paged
 * device, setting the paper ahead of each page. A TPrintRun prepares the printer when it is made,
 * reads back what the dialog left there in PrintChosenPages, and resets copies, collation and
 * range when it is destroyed. It therefore has to exist before the dialog opens and last until
 * printing ends.
 */
#include "app/reportkit/PagePrinter.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "app/reportkit/PagePainter.h"
#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {

// Paper sizes in points are whole to a point at best; a page that differs
// by less is the report's paper.
constexpr double kSameSizePoints = 1.0;

QSizeF PointsOf(const TPage& page) {
  return QSizeF(double(page.Width) / kUnitsPerPoint, double(page.Height) / kUnitsPerPoint);
}

void SetPaper(QPagedPaintDevice& device, const QPageLayout& layout) {
  // A printer with margins of its own may refuse a layout without them; its
  // paper and orientation still apply.
  if (!device.setPageLayout(layout)) {
    device.setPageSize(layout.pageSize());
    device.setPageOrientation(layout.orientation());
  }
}

QString DeviceName(const QPrinter& printer) {
  return printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
}

}  // namespace

// Pages 1 to 3 in two copies give 1 2 3 1 2 3 collated and 1 1 2 2 3 3 otherwise. A reversed range
// or no copies gives an empty list, for which PaintPages leaves the device untouched.
std::vector<int> PrintSequence(int fromPage, int toPage, int copies, bool collate) {
  std::vector<int> sequence;
  if (fromPage > toPage || copies < 1) return sequence;
  if (collate) {
    for (int copy = 0; copy < copies; ++copy)
      for (int page = fromPage; page <= toPage; ++page) sequence.push_back(page);
  } else {
    for (int page = fromPage; page <= toPage; ++page) sequence.insert(sequence.end(), copies, page);
  }
  return sequence;
}

QPageLayout PageLayoutOf(const TReportPages& report, const TPage& page) {
  const QMarginsF none(0, 0, 0, 0);
  QPageLayout layout(report.PageSize, report.Orientation, none, QPageLayout::Point, none);
  // This size has the orientation applied, as the page's own has. A page 29664 units wide is
  // 296.64 points, so paper of 297 points still counts as the same.
  const QSizeF paper = layout.fullRectPoints().size();
  const QSizeF wanted = PointsOf(page);
  if (std::abs(paper.width() - wanted.width()) < kSameSizePoints &&
      std::abs(paper.height() - wanted.height()) < kSameSizePoints)
    return layout;
  const QPageSize own(QSizeF(double(page.Width) / kUnitsPerInch, double(page.Height) / kUnitsPerInch),
                      QPageSize::Inch, QString(), QPageSize::ExactMatch);
  // Portrait because the page's width and height are already turned; Landscape would swap them
  // again.
  return QPageLayout(own, QPageLayout::Portrait, none, QPageLayout::Point, none);
}

void PaintPages(QPagedPaintDevice& device, const TReportPages& report, const std::vector<int>& sequence,
                const QString& beginFailure) {
  if (sequence.empty()) return;
  // Made before the device is touched, so a missing font face raises its error before any document
  // is begun.
  const TPagePainter pagePainter;
  SetPaper(device, PageLayoutOf(report, report.Pages.at(sequence.front() - 1)));
  QPainter painter;
  if (!painter.begin(&device)) throw EReportError(beginFailure);
  bool first = true;
  for (int number : sequence) {
    const TPage& page = report.Pages.at(number - 1);
    if (!first) {
      // The paper has to be set before newPage, which starts the next page with the layout then in
      // force.
      SetPaper(device, PageLayoutOf(report, page));
      device.newPage();
    }
    first = false;
    pagePainter.PaintOnDevice(painter, page);
  }
  // Ended by hand because the painter's destructor could not report a failure to finish.
  if (!painter.end()) throw EReportError(beginFailure);
}

TPrintRun::TPrintRun(QPrinter& printer, const TReportPages& report) : FPrinter(printer), FReport(report) {
  FPrinter.setDocName(FReport.Title);
  FPrinter.setFullPage(true);
  SetPaper(FPrinter, PageLayoutOf(FReport, FReport.Pages.at(0)));
  FPrinter.setPaperSource(FReport.PaperSource);
  FPrinter.setDuplex(FReport.Duplex);
  FPrinter.setCopyCount(1);
  FPrinter.setCollateCopies(false);
  FPrinter.setPrintRange(QPrinter::AllPages);
  FPrinter.setFromTo(1, static_cast<int>(FReport.Pages.size()));
}

TPrintRun::~TPrintRun() {
  FPrinter.setCopyCount(1);
  FPrinter.setCollateCopies(false);
  FPrinter.setPrintRange(QPrinter::AllPages);
  FPrinter.setFromTo(1, 1);
}

void TPrintRun::PrintChosenPages() {
  const int count = static_cast<int>(FReport.Pages.size());
  int from = 1;
  int to = count;
  if (FPrinter.printRange() == QPrinter::PageRange && FPrinter.fromPage() > 0) {
    from = std::max(1, FPrinter.fromPage());
    // In a report of 5 pages a choice of 2 to 9 becomes 2 to 5. A start past the last page leaves
    // the end below it, and nothing is printed.
    to = std::min(count, std::max(from, FPrinter.toPage()));
  }
  // Just one side may multiply the copies: if the printer makes 3 itself and the sequence held 3
  // as well, 9 would come out.
  const bool ownCopies = !FPrinter.supportsMultipleCopies();
  const std::vector<int> sequence =
      PrintSequence(from, to, ownCopies ? FPrinter.copyCount() : 1, FPrinter.collateCopies());
  PaintPages(FPrinter, FReport, sequence,
             QString("Cannot print \"%1\" on \"%2\".").arg(FReport.Title, DeviceName(FPrinter)));
}

}  // namespace belvane

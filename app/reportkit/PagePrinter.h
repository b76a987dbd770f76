// Puts laid-out pages on paper: onto the program's printer after its print
// dialog, or onto any paged device (the PDF writer), each page on paper of
// its own size with the page's corner at the paper's.
#pragma once

#include <QPageLayout>
#include <QString>
#include <vector>

#include "app/reportkit/PageModel.h"

class QPagedPaintDevice;
class QPrinter;

namespace belvane {

// The pages (from 1), in order, that printing FromPage..ToPage Copies times
// puts on paper: whole sets one after another when collated, otherwise each
// page's copies together.
std::vector<int> PrintSequence(int fromPage, int toPage, int copies, bool collate);

// The paper Page is printed on: the report's paper and orientation when the
// page has that size, otherwise a paper of the page's own size. No margins:
// the commands are placed from the paper's corner.
QPageLayout PageLayoutOf(const TReportPages& report, const TPage& page);

// Paints the pages Sequence names (from 1) in order onto Device, each on
// paper of its own size. Raises EReportError with BeginFailure when painting
// cannot start or finish on the device.
void PaintPages(QPagedPaintDevice& device, const TReportPages& report, const std::vector<int>& sequence,
                const QString& beginFailure);

// One print of a report on the program's printer. Made before the print
// dialog, it sets everything the report decides (title, paper, orientation,
// paper source, duplex) and offers the whole report, one copy, so nothing
// of the previous print carries over; when it goes, the printer is back to
// one copy, no collation and page 1 whatever happened in between, as the
// next print expects to find it.
class TPrintRun {
 public:
  // Report must have pages and outlive the run.
  TPrintRun(QPrinter& printer, const TReportPages& report);
  ~TPrintRun();
  TPrintRun(const TPrintRun&) = delete;
  TPrintRun& operator=(const TPrintRun&) = delete;

  // Prints the range and the copies chosen in the dialog. The copies are
  // printed here, in the order collation asks for, when the printer cannot
  // make them itself. Raises EReportError when the printer cannot start.
  void PrintChosenPages();

 private:
  QPrinter& FPrinter;
  const TReportPages& FReport;
};

}  // namespace belvane

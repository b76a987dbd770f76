// Every report the customer window reaches: the eight names of the report
// picker behind its Reports button, and Print Selected Invoice.
#pragma once

#include "app/reports/ReportDispatcher.h"

namespace belvane {

struct TCustomerCommands;

class TProgramReports {
 public:
  // Registers the eight report commands with the dispatcher.
  TProgramReports();
  TProgramReports(const TProgramReports&) = delete;
  TProgramReports& operator=(const TProgramReports&) = delete;

  // Fills the Reports and Print Selected Invoice commands. This object
  // must outlive every window built with Commands.
  void Install(TCustomerCommands& commands);

 private:
  TReportDispatcher FDispatcher;
};

}  // namespace belvane

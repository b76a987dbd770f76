// The list reports' commands under the names the report picker lists them
// by, for the program's dispatcher.
#pragma once

namespace belvane {

class TReportDispatcher;

// "Customer List Summary", "Invoice List Summary" and "Customer Totals".
void RegisterListReports(TReportDispatcher& dispatcher);

}  // namespace belvane

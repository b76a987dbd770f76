#include "app/reports/ListReportCommands.h"

#include "app/reports/ReportDispatcher.h"
#include "app/reports/rptCustomerListSummary.h"
#include "app/reports/rptCustomerTotal.h"
#include "app/reports/rptInvoiceListSummary.h"

namespace belvane {

void RegisterListReports(TReportDispatcher& dispatcher) {
  dispatcher.Register("Customer List Summary", RunCustomerListSummary);
  dispatcher.Register("Invoice List Summary", RunInvoiceListSummary);
  dispatcher.Register("Customer Totals", RunCustomerTotal);
}

}  // namespace belvane

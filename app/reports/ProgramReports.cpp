/*
 * Ties report names to the functions that run them and connects the result to the customer
 * window's commands. The constructor fills the dispatcher, so the names are in place before
 * Install can pass it on; printing the selected invoice is installed separately and has no name
 * there.
 */
#include "app/reports/ProgramReports.h"

#include "app/reports/ListReportCommands.h"
#include "app/reports/PrintSelectedInvoice.h"
#include "app/reports/rptCustomerDetail.h"
#include "app/reports/rptCustomerLabels.h"
#include "app/reports/rptCustomerLetter.h"
#include "app/reports/rptEnvelope.h"

namespace belvane {

TProgramReports::TProgramReports() {
  RegisterListReports(FDispatcher);
  FDispatcher.Register("Customer Labels", RunCustomerLabels);
  // Both envelope names share RunEnvelope; the lambdas supply the size, which the dispatcher's
  // call with just the window cannot.
  FDispatcher.Register("Personal Envelope",
                       [](TfrmCustomer& window) { RunEnvelope(window, TEnvelopeSize::Personal); });
  FDispatcher.Register("#10 Envelope", [](TfrmCustomer& window) { RunEnvelope(window, TEnvelopeSize::Number10); });
  FDispatcher.Register("Customer Detail Report", RunCustomerDetail);
  FDispatcher.Register("Customer Letter", RunCustomerLetter);
}

void TProgramReports::Install(TCustomerCommands& commands) {
  FDispatcher.Install(commands);
  InstallPrintSelectedInvoice(commands);
}

}  // namespace belvane

#include "app/reports/PrintSelectedInvoice.h"

#include <optional>
#include <string>

#include "app/records/CustomerCommands.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/rptInvoice.h"
#include "app/widgets/WaitCursor.h"

namespace belvane {

void PrintSelectedInvoice(TfrmCustomer& window) {
  const std::string customerId = window.CurrentCustomerId();
  const std::string invoiceId = window.CurrentInvoiceId();
  // Without a customer or an invoice no row could match: the options
  // dialog and an empty preview would only be in the way.
  if (customerId.empty() || invoiceId.empty()) return;

  TRecordsContext& context = window.Context();
  TAppContext& app = context.App;
  std::optional<TReportPages> pages;
  {
    const std::unique_ptr<TfrmReportOptions> options = AskReportOptions(context, TReportOptionsKind::InvoicePrint);
    if (!options) return;
    const TWaitCursor hourglass;
    TrptInvoice invoice;
    app.SetPreviewZoom("ZoomToFit");
    invoice.Select(customerId, invoiceId);
    invoice.Open();
    invoice.SetMargins(options->Margins());
    pages = invoice.Layout();
  }
  // The pages are plain values: the template and its queries are gone
  // before the preview opens, so nothing the command made outlives the
  // database or the window if either is closed meanwhile.
  TAppPreviewHost host(app);
  RunPreview(std::move(*pages), host);
}

void InstallPrintSelectedInvoice(TCustomerCommands& commands) { commands.PrintInvoice = PrintSelectedInvoice; }

}  // namespace belvane

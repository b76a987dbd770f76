/*
 * Runs a list report from its options dialog to its preview, and binds three such commands to the
 * names the dispatcher knows them by. What differs between reports comes in through the layout
 * callback; the pages it returns are what passes on to the preview.
 */
#include "app/reports/ListReportCommands.h"

#include <memory>
#include <utility>

#include "app/records/RecordsContext.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportDispatcher.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/rptCustomerListSummary.h"
#include "app/reports/rptCustomerTotal.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "app/shell/AppContext.h"

namespace belvane {

void RunListReport(TRecordsContext& context, TReportOptionsKind kind, const TLayOutListReport& layOut) {
  TAppContext& app = context.App;
  // Declared outside the block so that the pages outlive the dialog, which is destroyed at the
  // closing brace.
  TReportPages pages;
  {
    const std::unique_ptr<TfrmReportOptions> options = AskReportOptions(context, kind);
    if (!options) return;
    pages = layOut(*options);
  }
  // A report without rows lays out into no pages.
  if (pages.Pages.empty()) {
    app.Prompts().Box("No records", TBoxIcon::None, TBoxButtons::Ok);
    return;
  }
  // A local host is enough, since RunPreview does not return until the window is gone.
  TAppPreviewHost host(app);
  RunPreview(std::move(pages), host);
}

void RegisterListReports(TReportDispatcher& dispatcher) {
  dispatcher.Register("Customer List Summary", RunCustomerListSummary);
  dispatcher.Register("Invoice List Summary", RunInvoiceListSummary);
  dispatcher.Register("Customer Totals", RunCustomerTotal);
}

}  // namespace belvane

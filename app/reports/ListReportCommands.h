// The list reports' commands: what each of them does around its own
// report, and their names for the program's dispatcher.
#pragma once

#include <functional>

#include "app/reportkit/PageModel.h"
#include "app/reports/ReportOptionsSetup.h"

namespace belvane {

class TReportDispatcher;
class TfrmReportOptions;
struct TRecordsContext;

// A list report's command: the options dialog for Kind; on OK LayOut makes
// the report from the dialog's choices and lays it out. No pages (no rows)
// shows "No records"; else the preview shows them and the command returns
// once it is gone. The report and the dialog, with every table they hold,
// are freed before the preview opens: the pages need neither, and a
// repair, backup or restore started meanwhile must find no table of theirs
// open.
using TLayOutListReport = std::function<TReportPages(const TfrmReportOptions& options)>;
void RunListReport(TRecordsContext& context, TReportOptionsKind kind, const TLayOutListReport& layOut);

// "Customer List Summary", "Invoice List Summary" and "Customer Totals".
void RegisterListReports(TReportDispatcher& dispatcher);

}  // namespace belvane

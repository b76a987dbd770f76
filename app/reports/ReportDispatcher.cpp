/*
 * Maps report names to commands and turns a press of the Reports button into one lookup in that
 * map. The command gets the customer window the press came from.
 */
#include "app/reports/ReportDispatcher.h"

#include <optional>

#include "app/records/CustomerCommands.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/frmReports.h"

namespace belvane {

void TReportDispatcher::Register(const std::string& name, TReportCommand command) {
  FCommands[name] = std::move(command);
}

void TReportDispatcher::Install(TCustomerCommands& commands) {
  commands.Reports = [this](TfrmCustomer& window) { btnReportsClick(window); };
}

void TReportDispatcher::btnReportsClick(TfrmCustomer& window) {
  TAppContext& app = window.Context().App;
  // Set before the picker opens, so a cancelled pick leaves the zoom reset as well.
  app.SetPreviewZoom("ZoomToFit");
  std::optional<std::string> chosen;
  {
    // The picker is gone before the report runs.
    TfrmReports picker;
    if (app.Prompts().ShowModal(picker) == QDialog::Accepted) chosen = picker.ReportName();
  }
  if (!chosen) return;
  const auto found = FCommands.find(*chosen);
  // A name registered with an empty function is passed over too; calling it would throw
  // std::bad_function_call.
  if (found == FCommands.end() || !found->second) return;
  found->second(window);
}

}  // namespace belvane

// The customer window's Reports button: the report picker, then the
// command of the report chosen, found by its exact name (case counts). A
// name no command is registered for does nothing, and so does Cancel.
//
// The report commands register themselves by name; the dispatcher knows
// none of them, so a report is added without touching it:
//
//   dispatcher.Register("Customer List Summary", RunCustomerListSummary);
//   dispatcher.Install(context.Commands);
#pragma once

#include <functional>
#include <map>
#include <string>

namespace belvane {

class TfrmCustomer;
struct TCustomerCommands;

class TReportDispatcher {
 public:
  using TReportCommand = std::function<void(TfrmCustomer& window)>;

  // Command runs when Name is chosen; a second command for a name replaces
  // the first.
  void Register(const std::string& name, TReportCommand command);

  // Makes the customer window's Reports button run btnReportsClick. The
  // dispatcher must outlive the windows built with Commands.
  void Install(TCustomerCommands& commands);

  // The picker over the report names; on OK the chosen report's command.
  // Each report opens its preview fitted to the window unless it says
  // otherwise, so the zoom is reset first.
  void btnReportsClick(TfrmCustomer& window);

 private:
  std::map<std::string, TReportCommand> FCommands;
};

}  // namespace belvane

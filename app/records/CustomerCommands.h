// The customer window's commands that live above the record windows: the
// report picker, printing and e-mailing the selected invoice, and the
// e-mail log tab's commands. The program's composition fills them in; a
// button whose command is empty is shown disabled.
#pragma once

#include <functional>

namespace belvane {

class TfrmCustomer;

struct TCustomerCommands {
  using TCommand = std::function<void(TfrmCustomer& window)>;

  TCommand Reports;       // btnReports
  TCommand PrintInvoice;  // btnPrint
  TCommand EmailInvoice;  // btnEmail
  TCommand NewEmail;      // btnNewEmail
  TCommand DeleteEmail;   // btnDelEmail
  TCommand SaveEmail;     // btnSaveEmail
  TCommand OpenEmail;     // a double-click on the e-mail log
};

}  // namespace belvane

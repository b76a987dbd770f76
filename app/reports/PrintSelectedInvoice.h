// The customer window's Print Selected Invoice button: the options dialog
// for the invoice's margins (and the logo and letters it keeps), then the
// invoice in a preview. With no customer, or no invoice selected, there is
// nothing to print and nothing is shown.
#pragma once

namespace belvane {

class TfrmCustomer;
struct TCustomerCommands;

// Returns once the preview has closed. The customer window may be gone by
// then (the exit or a maintenance command closes every preview first); the
// command does not touch it after the preview opened.
void PrintSelectedInvoice(TfrmCustomer& window);

// Makes the customer window's Print Selected Invoice button run
// PrintSelectedInvoice.
void InstallPrintSelectedInvoice(TCustomerCommands& commands);

}  // namespace belvane

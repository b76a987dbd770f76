// The customer window's Email Selected Invoice button: the selected invoice
// as a PDF file, attached to a new e-mail window addressed to the customer.
//
// The file, invoice_<InvoiceNo>.pdf, is written into a private folder made
// for this one command, so only the file this export wrote can be attached
// (never one of that name left in the data folder or elsewhere), and the
// folder goes with the file in it however the command ends: sent,
// cancelled, or failed. With no customer, or no invoice selected, nothing
// happens; an export that fails shows its error and opens no window.
#pragma once

namespace belvane {

class TfrmCustomer;
struct TCustomerCommands;

void EmailSelectedInvoice(TfrmCustomer& window);

// Makes the customer window's Email Selected Invoice button run
// EmailSelectedInvoice.
void InstallEmailSelectedInvoice(TCustomerCommands& commands);

}  // namespace belvane

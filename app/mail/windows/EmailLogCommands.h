// The customer window's e-mail log tab: write a new message, open a logged
// one again, delete one, save one to a file. Each works on the window's
// current customer and the selected row of its log.
#pragma once

namespace belvane {

class TfrmCustomer;
class TfrmEmail;
struct TCustomerCommands;

// Shows Email modally over Window, what it holds now taken as the message
// given; on a send the log is read again and shows the row just written.
void ShowEmailWindow(TfrmCustomer& window, TfrmEmail& email);

// A new message to the customer's address, starting with exactly the
// signature; on a send the log shows the new row.
void NewEmailCommand(TfrmCustomer& window);
// The selected logged message in a new e-mail window, every box and
// attachment refilled; on a send the log moves to the new row. Nothing
// when the log is empty.
void OpenEmailCommand(TfrmCustomer& window);
// Asks "Delete Selected Sent Email?"; Yes removes the row.
void DeleteEmailCommand(TfrmCustomer& window);
// Writes the selected row's message, exactly its stored bytes, to a file
// chosen in the home folder (default extension eml).
void SaveEmailCommand(TfrmCustomer& window);

// Fills the e-mail log tab's four commands; the others stay as they are.
void AddEmailLogCommands(TCustomerCommands& commands);

}  // namespace belvane

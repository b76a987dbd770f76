// The main window's Delete Customer: after a warning, the customer shown in
// the customer window goes for good with its invoices (their items and
// payments) and its e-mail log rows. It all goes in one transaction, so a
// failure half-way leaves every row as it was. Stock is not given back: the
// goods left with the customer.
#pragma once

namespace belvane {

class TMaintenanceHost;
struct TRecordsContext;

// Runs the command on Host's customer window, making the window first when
// there is none. Does nothing while a maintenance command runs, on an empty
// customer list, when the customer is gone already or when the question is
// not answered Yes. Raises what the deletions raise, every row then kept.
void DeleteCustomerCommand(TRecordsContext& context, TMaintenanceHost& host);

}  // namespace belvane

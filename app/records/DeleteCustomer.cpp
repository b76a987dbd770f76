#include "app/records/DeleteCustomer.h"

#include <string>

#include "app/records/DatabaseTransaction.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

const QString kQuestion =
    "Are you sure you want to permanently delete this Customer?\r\n"
    "This will delete all Invoices, Email Log records, and Notes for the Customer. ";

// Deletes the customer on which Customers stands with everything that
// belongs to it; all or nothing.
void DeleteCustomerRows(tarn::TTarnDatabase& database, dataset::TDataSet& customers, const std::string& customerId) {
  TDatabaseTransaction transaction(database);
  {
    auto invoices = PrivateTable("invoice", "", SqlEquals("CustomerID", customerId));
    while (!invoices->IsEmpty()) {
      invoices->First();
      const std::string invoiceId = invoices->FieldByName("InvoiceID")->GetAsString();
      database.Execute(SqlText({"DELETE FROM ITEM", "WHERE InvoiceID = " + SqlQuoted(invoiceId)}));
      database.Execute(SqlText({"DELETE FROM PAYMENT", "WHERE InvoiceID = " + SqlQuoted(invoiceId)}));
      invoices->Delete();
    }
  }
  database.Execute(SqlText({"DELETE FROM EMAILLOG", "WHERE CustomerID = " + SqlQuoted(customerId)}));
  // The notes are a field of the row: they go with it.
  customers.Delete();
  transaction.Commit();
}

}  // namespace

void DeleteCustomerCommand(TRecordsContext& context, TMaintenanceHost& host) {
  // Not under a repair, backup or restore: they free the customer window
  // and its tables, or replace the files, while they let the menu work.
  TCommandRun run(host.Commands());
  if (!run.Started()) return;

  if (host.Child() == nullptr) host.CreateChild();
  TfrmCustomer* window = context.Windows.Customer();
  if (window == nullptr) return;
  const std::string customerId = window->CurrentCustomerId();
  if (customerId.empty()) return;

  {
    auto customers = PrivateTable("customer");
    if (!LocateId(*customers, "CustomerID", customerId)) return;
    if (context.App.Prompts().Box(kQuestion, TBoxIcon::Warning, TBoxButtons::YesNo) != TBoxAnswer::Yes) return;
    DeleteCustomerRows(context.DB, *customers, customerId);
  }

  window->qryCustomer->Close();
  window->qryCustomer->Open();
}

}  // namespace belvane

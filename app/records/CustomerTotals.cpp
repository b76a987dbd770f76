#include "app/records/CustomerTotals.h"

#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

// The running sum of Field over the customer's invoices, read at the last
// row where it covers them all.
tarn::TCurrency RunningSum(const std::string& field, const std::string& customerId) {
  const std::string sumName = field + "Sum";
  auto query = PrivateQuery({"SELECT I.InvoiceID, RUNSUM(I." + field + ") AS " + sumName, "FROM INVOICE I",
                             "WHERE I.CustomerID = " + SqlQuoted(customerId), "GROUP BY I.InvoiceID"});
  if (query->IsEmpty()) return 0;
  query->Last();
  return MoneyFromField(*query->FieldByName(sumName));
}

}  // namespace

TCustomerTotals CustomerTotals(const std::string& customerId) {
  TCustomerTotals totals;
  totals.Total = RunningSum("InvoiceTotal", customerId);
  totals.Payments = RunningSum("InvoicePayments", customerId);
  totals.Balance = RunningSum("InvoiceBalance", customerId);
  return totals;
}

}  // namespace belvane

// "Invoice List Summary": the invoices dated within a range (both days
// included), open, paid or both, of every customer or of one, with their
// count and the sums of their totals, payments and balances.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/reportkit/Report.h"
#include "app/reports/ListReportBands.h"
#include "app/reports/frmReportOptions.h"
#include "engine/base/DateTime.h"

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;

struct TInvoiceListChoice {
  tarn::TDateTime BeginDate = 0;
  tarn::TDateTime EndDate = 0;
  // Open: a balance shown other than $0.00; Paid: a balance shown of $0.00
  // or less. An invoice paid over (-$0.01 or less) is both.
  TInvoiceStatus Status = TInvoiceStatus::Open;
  // Only this customer's invoices; all customers' when empty.
  std::optional<std::string> CustomerId;
};

class TrptInvoiceListSummary {
 public:
  // Builds the report printed at PrintTime for Choice and opens its query.
  TrptInvoiceListSummary(const TListPageOptions& page, const TInvoiceListChoice& choice, tarn::TDateTime printTime);
  ~TrptInvoiceListSummary();

  // The report laid out into pages; none when there are no rows.
  TReportPages Layout();

  std::unique_ptr<tarn::TTarnQuery> qryCustomer;

 private:
  TReport FReport{"Invoice List Summary"};
  std::unique_ptr<TListReportBands> FBands;
};

// The report command: the options dialog, then the preview or "No records".
// Current Customer Only takes the customer window's current customer.
void RunInvoiceListSummary(TfrmCustomer& window);

}  // namespace belvane

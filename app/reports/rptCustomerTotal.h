// "Customer Totals": per customer with at least one invoice, the sums of
// the invoice totals, the payments and the balances, and their sums over
// all customers at the end.
#pragma once

#include <QString>
#include <memory>

#include "app/reportkit/Report.h"
#include "app/reports/ListReportBands.h"
#include "engine/base/DateTime.h"

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;

class TrptCustomerTotal {
 public:
  // Builds the report printed at PrintTime, its rows sorted by SortBy
  // ("Item Total", "Payment Total", "Balance"; anything else by name), and
  // opens its query.
  TrptCustomerTotal(const TListPageOptions& page, const QString& sortBy, tarn::TDateTime printTime);
  ~TrptCustomerTotal();

  // The report laid out into pages; none when there are no rows.
  TReportPages Layout();

  std::unique_ptr<tarn::TTarnQuery> qryCustomer;

 private:
  TReport FReport{"Customer Totals"};
  std::unique_ptr<TListReportBands> FBands;
};

// The report command: the options dialog, then the preview or "No records".
void RunCustomerTotal(TfrmCustomer& window);

}  // namespace belvane

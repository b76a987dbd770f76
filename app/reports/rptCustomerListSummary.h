// "Customer List Summary": every customer with address, city and zip code,
// sorted as the user chose, and the number of customers at the end.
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

class TrptCustomerListSummary {
 public:
  // Builds the report printed at PrintTime, its rows sorted by SortBy
  // ("City", "First Name", "Zip Code"; anything else by last name), and
  // opens its query.
  TrptCustomerListSummary(const TListPageOptions& page, const QString& sortBy, tarn::TDateTime printTime);
  ~TrptCustomerListSummary();

  // The report laid out into pages; none when there are no rows.
  TReportPages Layout();

  std::unique_ptr<tarn::TTarnQuery> qryCustomer;

 private:
  TReport FReport{"Customer List Summary"};
  std::unique_ptr<TListReportBands> FBands;
};

// The report command: the options dialog, then the preview or "No records".
void RunCustomerListSummary(TfrmCustomer& window);

}  // namespace belvane

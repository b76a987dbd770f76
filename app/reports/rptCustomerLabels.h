// Mailing labels: the customers' addresses on a Letter sheet of labels,
// three across, from the label position the user says is the first one
// still free on the sheet.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "app/reportkit/Report.h"
#include "app/reports/ReportSettings.h"

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;
class TMemoItem;

class TrptCustomerLabels {
 public:
  TrptCustomerLabels();
  ~TrptCustomerLabels();
  TrptCustomerLabels(const TrptCustomerLabels&) = delete;
  TrptCustomerLabels& operator=(const TrptCustomerLabels&) = delete;

  // "City", "First Name" or "Zip Code"; anything else keeps the last
  // names' order. Before Open.
  void SetSortBy(const QString& sortBy);
  // Only the customer CustomerId (no one for an empty identifier). Before
  // Open.
  void SetCurrentCustomerOnly(const std::string& customerId);
  void Open();

  // The margins, the column space, the label height and the first label
  // position. Raises EReportError "The page has no room for its columns."
  // when the margins and the column space leave no width for a label.
  void SetSheet(const TPageMargins& margins, const TLabelSheetSettings& sheet);

  // The sheets: one label per customer; no pages without customers.
  TReportPages Pages();

  // The customers with their city, state and zip; the report's rows.
  std::unique_ptr<tarn::TTarnQuery> qryCustomer;
  TReport QuickRep1{"Mailing Labels"};

 private:
  TMemoItem* FAddress = nullptr;
};

// The "Customer Labels" report command: options, then the labels of every
// customer, or of the customer window's current one only, in the order
// chosen; "No records" when there are none.
void RunCustomerLabels(TfrmCustomer& window);

}  // namespace belvane

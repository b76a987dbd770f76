// The customer detail report: one customer's card (address, e-mail,
// phones) and the list of the customer's invoices, newest first, with
// their totals.
#pragma once

#include <memory>
#include <string>

#include "app/reportkit/Report.h"
#include "app/reports/ReportSettings.h"

namespace dataset {
class TDataSource;
}

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;

// The work phone as the card prints it: the number and " Ext. " and the
// extension when there is one, else the number after one blank.
QString WorkPhoneLine(const QString& workPhone, const QString& extension);

class TrptCustomerDetail {
 public:
  // The bands fill the page inside Margins.
  explicit TrptCustomerDetail(const TPageMargins& margins = {});
  ~TrptCustomerDetail();
  TrptCustomerDetail(const TrptCustomerDetail&) = delete;
  TrptCustomerDetail& operator=(const TrptCustomerDetail&) = delete;

  // Narrows the customers to CustomerId (none for an empty one) and opens
  // them with their invoices.
  void Open(const std::string& customerId);

  // The customer's page; none when there is no such customer.
  TReportPages Pages();

  // The customer, with city, state and zip; the report's rows.
  std::unique_ptr<tarn::TTarnQuery> qryCustomer;
  std::unique_ptr<dataset::TDataSource> dsCustomer;
  // The customer's invoices (parameter CustomerID from dsCustomer).
  std::unique_ptr<tarn::TTarnQuery> qryInvoice;
  TReport QuickRep1{"Customer Detail Report"};

 private:
  void BuildCustomerBand(TUnit width);
  void BuildInvoiceBands(TUnit width);
  void BuildPageFooter(TUnit width);
};

// The "Customer Detail Report" command: the customer window's current
// customer, after the margins are asked for; an empty preview with an
// empty customer list.
void RunCustomerDetail(TfrmCustomer& window);

}  // namespace belvane

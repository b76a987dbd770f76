// The invoice as printed: the seller's logo and address, the invoice's date
// and number, the customer's address, the items with their Sub Total and
// Tax, the payments with their total, and the balance. The page number is
// left off page 1, the letterhead.
//
// The Tax line prints the invoice's total as shown less its Sub Total as
// shown, so Sub Total + Tax = Total Payments + Balance in the amounts on
// the paper.
//
//   TrptInvoice invoice;
//   invoice.Select(customerId, invoiceId);
//   invoice.Open();
//   invoice.SetMargins(margins);
//   TReportPages pages = invoice.Layout();
#pragma once

#include <memory>
#include <string>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/Report.h"
#include "app/reports/ReportSettings.h"

namespace dataset {
class TDataSource;
}

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TrptInvoice {
 public:
  // The queries on the program's database, closed, and the layout.
  TrptInvoice();
  ~TrptInvoice();
  TrptInvoice(const TrptInvoice&) = delete;
  TrptInvoice& operator=(const TrptInvoice&) = delete;

  // Narrows qryCustomer to the one invoice of the one customer. Ids are the
  // engine's text, quoted here.
  void Select(const std::string& customerId, const std::string& invoiceId);
  // Opens qryCustomer, qryItem, qryPayment and qryUser, in that order.
  void Open();
  // The items at the right edge follow the right margin.
  void SetMargins(const TPageMargins& margins);

  // The invoice laid out into pages, after the margins are set; none when
  // the selection matches no invoice.
  TReportPages Layout();

  // ---- Datasets (database "BelvaneDB") ----
  // One row per customer and invoice, narrowed to the one invoice.
  std::unique_ptr<tarn::TTarnQuery> qryCustomer;
  std::unique_ptr<dataset::TDataSource> dsCustomer;
  // The invoice's items and payments, following qryCustomer.
  std::unique_ptr<tarn::TTarnQuery> qryItem;
  std::unique_ptr<tarn::TTarnQuery> qryPayment;
  // The seller's row with its city, state and zip.
  std::unique_ptr<tarn::TTarnQuery> qryUser;

 private:
  void BuildDatasets();
  void BuildHead();
  void BuildItems();
  void BuildPayments();
  void BuildSummaryAndFooter();

  TReport FReport{"Invoice"};
  // The width of the body the bands were made for; 0 before.
  TUnit FWidth = 0;
};

}  // namespace belvane

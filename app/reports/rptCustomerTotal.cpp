/*
 * Prints one row of summed money per customer, grouped from the customer's invoices. The query
 * does the summing per customer and names the sums ItemTotal, PaymentTotal and InvoiceSum; the
 * sort, the declared fields and the columns all refer to those names. The constructor leaves the
 * query open behind finished bands, so Layout can run straight away. RunCustomerTotal wraps both
 * steps in the callback that RunListReport calls with the chosen options.
 */
#include "app/reports/rptCustomerTotal.h"

#include <QCheckBox>
#include <string>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/ListReportCommands.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reports/frmReportOptions.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// Ties are broken by name, so customers with equal sums keep one order.
std::string OrderBy(const QString& sortBy) {
  // The three sums are sorted by their names in the SELECT list, smallest first, so renaming one
  // there means renaming it here as well.
  if (sortBy == "Item Total") return "ORDER BY ItemTotal, C.LastName, C.FirstName";
  if (sortBy == "Payment Total") return "ORDER BY PaymentTotal, C.LastName, C.FirstName";
  if (sortBy == "Balance") return "ORDER BY InvoiceSum, C.LastName, C.FirstName";
  return "ORDER BY C.LastName, C.FirstName";
}

TListShape Shape() {
  TListShape shape;
  shape.Heading = "Customer Totals";
  using F = TFieldFormat;
  // Name and address take 0.27 + 0.28 = 0.55 of the line; the three money columns of 0.15 each
  // fill the rest, 0.55 + 3 * 0.15 = 1.00. Widening one means narrowing another.
  shape.Columns = {
      {"Name", "LFName", 0.00, 0.27},
      {"Address", "Address", 0.27, 0.28},
      {"Item Totals", "ItemTotal", 0.55, 0.15, TAlign::Right, F::Currency, true},
      {"Total Payments", "PaymentTotal", 0.70, 0.15, TAlign::Right, F::Currency, true},
      {"Total Balance", "InvoiceSum", 0.85, 0.15, TAlign::Right, F::Currency, true},
  };
  shape.CountSuffix = " Total Customers";
  return shape;
}

}  // namespace

// The joins to city, state and zip are outer, so a customer without them still gets a row. INVOICE
// is joined through the WHERE line instead, which drops customers without invoices. ItemTotal sums
// whole invoice totals, not single items.
TrptCustomerTotal::TrptCustomerTotal(const TListPageOptions& page, const QString& sortBy, tarn::TDateTime printTime) {
  // The balance column sums the invoices' balances, so "Total Balance" and
  // the "Balance" sort mean what they say.
  qryCustomer = ProgramQuery({
      "SELECT C.CustomerID,C.FirstName, C.LastName, C.Address, C.LastName + ', ' + C.FirstName AS LFName, CI.City, "
      "Z.Zip, SUM(I.InvoiceTotal) AS ItemTotal, ",
      "SUM(I.InvoicePayments) AS PaymentTotal, SUM(I.InvoiceBalance) AS InvoiceSum",
      "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID),",
      "\"INVOICE\" I",
      "WHERE I.CustomerID = C.CustomerID",
      "GROUP BY C.CustomerID",
      OrderBy(sortBy),
  });
  DeclareFields(*qryCustomer, {
                                  {"CustomerID", ft::String, 8},
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"Address", ft::String, 50},
                                  {"LFName", ft::String, 52},
                                  {"City", ft::String, 30},
                                  {"Zip", ft::String, 10},
                                  {"ItemTotal", ft::Currency},
                                  {"PaymentTotal", ft::Currency},
                                  {"InvoiceSum", ft::Currency},
                              });
  FBands = StartListReport(FReport, *qryCustomer, Shape(), page, printTime);
  qryCustomer->Open();
}

// The unique_ptr members need TTarnQuery complete here, which the header does not give them.
TrptCustomerTotal::~TrptCustomerTotal() = default;

TReportPages TrptCustomerTotal::Layout() { return TReportLayout::Run(FReport); }

void RunCustomerTotal(TfrmCustomer& window) {
  TRecordsContext& context = window.Context();
  // The report is a temporary of the callback: it and its open query are gone once the pages have
  // been returned.
  RunListReport(context, TReportOptionsKind::CustomerTotals, [&](const TfrmReportOptions& options) {
    return TrptCustomerTotal({options.Margins(), options.chkAlternate->isChecked()}, options.SortBy(),
                             context.App.Clock().Now())
        .Layout();
  });
}

}  // namespace belvane

/*
 * Lists invoices from one SQL statement that selects by date and a row filter that selects by
 * customer and status. The constructor prepares the query, its fields and its filter, has the list
 * bands built on it and opens it last; Layout then runs the finished report. The status filter
 * takes its format settings from the report, so a row is classed on its balance as shown. The
 * report command turns the options dialog's choices into such a report and returns its pages.
 */
#include "app/reports/rptInvoiceListSummary.h"

#include <QCheckBox>
#include <cstdint>
#include <string>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/ListReportCommands.h"
#include "app/reportkit/ReportLayout.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/CurrencyText.h"
#include "dataset/Field.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// The engine's canonical date literal, which no user date format changes.
std::string SqlDate(tarn::TDateTime date) {
  // A time of day in the date is dropped, as only year, month and day are written.
  return "'" + tarn::FormatDateTimeText("yyyy-mm-dd", date, tarn::GetFormatSettings()) + "'";
}

QString ShortDate(tarn::TDateTime date, const tarn::TFormatSettings& formats) {
  return ToQString(tarn::FormatDateTimeText("ddddd", date, formats));
}

QString StatusText(TInvoiceStatus status) {
  switch (status) {
    case TInvoiceStatus::Open: return "Open Invoices";
    case TInvoiceStatus::Paid: return "Paid Invoices";
    // Both leaves the switch for the return below, which also serves a value outside the
    // enumeration.
    case TInvoiceStatus::Both: break;
  }
  return "Open & Paid Invoices";
}

// The outer joins keep an invoice whose customer, city or zip has no row; those fields are then
// null. Customer and status are not in the WHERE clause: the constructor filters on them.
std::vector<std::string> Statement(const TInvoiceListChoice& choice) {
  std::vector<std::string> lines = {
      "SELECT I.InvoiceDate, I.InvoiceNo,I.InvoiceBalance,I.InvoiceTotal,I.InvoicePayments,C.CustomerID,"
      "C.FirstName,C.LastName,C.Address, C.LastName + ', ' + C.FirstName AS LFName, CI.City, Z.Zip",
      "FROM \"INVOICE\" I LEFT OUTER JOIN \"CUSTOMER\" C ON (I.CustomerID = C.CustomerID)",
      "LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)",
      "WHERE (I.InvoiceDate >= " + SqlDate(choice.BeginDate) + " AND I.InvoiceDate <= " +
          SqlDate(choice.EndDate) + ")",
  };
  lines.push_back("ORDER BY I.InvoiceDate");
  return lines;
}

// Open and Paid class an invoice on the balance the list prints of it, in
// the units the settings show (CurrencyText.h), not on the stored balance:
// an invoice of 10.825 paid the $10.83 shown stores -0.005 and prints
// $0.00, which is paid and not open; with whole dollars shown, a balance
// of 0.40 prints $0 and is paid too. A balance printed below nothing is
// paid over: open and paid alike. An invoice without a balance is neither.
bool ListedFor(TInvoiceStatus status, const dataset::TField& balance, const tarn::TFormatSettings& formats) {
  // Tested before the null check, so Both also lists an invoice without a balance.
  if (status == TInvoiceStatus::Both) return true;
  if (balance.GetIsNull()) return false;
  const std::int64_t shown = dataset::ShownUnits(balance.GetAsCurrency(), formats);
  // With cents shown, 0.40 is 40 units and passes only Open, 0 passes only Paid, and -0.01 is -1
  // and passes both.
  return status == TInvoiceStatus::Open ? shown != 0 : shown <= 0;
}

TListShape Shape(const TInvoiceListChoice& choice, const tarn::TFormatSettings& formats) {
  TListShape shape;
  shape.Heading = "Invoice List";
  shape.HeadingSizeTenths = 120;
  shape.TitleLines = {
      {"Invoices from " + ShortDate(choice.BeginDate, formats) + " to " + ShortDate(choice.EndDate, formats), 120},
      {StatusText(choice.Status), 120},
  };
  using F = TFieldFormat;
  // The two numbers are a column's start and width as fractions of the line: Balance ends at 0.86
  // + 0.14 = 1.00. Invoice No. ends at 0.25 and Name starts at 0.27, which keeps the right-aligned
  // number off the name.
  shape.Columns = {
      {"Date", "InvoiceDate", 0.00, 0.13},
      {"Invoice No.", "InvoiceNo", 0.13, 0.12, TAlign::Right},
      {"Name", "LFName", 0.27, 0.31},
      {"Total", "InvoiceTotal", 0.58, 0.14, TAlign::Right, F::Currency, true},
      {"Payments", "InvoicePayments", 0.72, 0.14, TAlign::Right, F::Currency, true},
      {"Balance", "InvoiceBalance", 0.86, 0.14, TAlign::Right, F::Currency, true},
  };
  shape.CountSuffix = " Total Invoices";
  return shape;
}

}  // namespace

TrptInvoiceListSummary::TrptInvoiceListSummary(const TListPageOptions& page, const TInvoiceListChoice& choice,
                                               tarn::TDateTime printTime) {
  qryCustomer = ProgramQuery(Statement(choice));
  // LFName is as wide as its longest value: 25 for the last name, 2 for the comma and space, 25
  // for the first name.
  DeclareFields(*qryCustomer, {
                                  {"InvoiceDate", ft::Date},
                                  {"InvoiceNo", ft::Integer},
                                  {"InvoiceBalance", ft::Currency},
                                  {"InvoiceTotal", ft::Currency},
                                  {"InvoicePayments", ft::Currency},
                                  {"CustomerID", ft::String, 8},
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"Address", ft::String, 50},
                                  {"LFName", ft::String, 52},
                                  {"City", ft::String, 30},
                                  {"Zip", ft::String, 10},
                              });
  if (choice.CustomerId) qryCustomer->SetFilterText(SqlEquals("CustomerID", *choice.CustomerId));
  if (choice.Status != TInvoiceStatus::Both) {
    // Status and settings are captured by copy, because the handler stays with the query after the
    // constructor's choice may be gone.
    qryCustomer->SetOnFilterRecord(
        [status = choice.Status, formats = FReport.FormatSettings()](dataset::TDataSet& rows, bool& accept) {
          accept = ListedFor(status, *rows.FieldByName("InvoiceBalance"), formats);
        });
  }
  qryCustomer->SetFiltered(choice.CustomerId || choice.Status != TInvoiceStatus::Both);
  FBands = StartListReport(FReport, *qryCustomer, Shape(choice, FReport.FormatSettings()), page, printTime);
  qryCustomer->Open();
}

TrptInvoiceListSummary::~TrptInvoiceListSummary() = default;

TReportPages TrptInvoiceListSummary::Layout() { return TReportLayout::Run(FReport); }

void RunInvoiceListSummary(TfrmCustomer& window) {
  TRecordsContext& context = window.Context();
  RunListReport(context, TReportOptionsKind::InvoiceList, [&](const TfrmReportOptions& options) {
    TInvoiceListChoice choice{options.BeginDate(), options.EndDate(), options.Status(), std::nullopt};
    // Unless the box is checked the id stays empty, and the list covers all customers.
    if (options.chkCurrentCustomer->isChecked()) choice.CustomerId = window.CurrentCustomerId();
    // The report and its query live only for this expression; the pages are returned by value and
    // outlast them.
    return TrptInvoiceListSummary({options.Margins(), options.chkAlternate->isChecked()}, choice,
                                  context.App.Clock().Now())
        .Layout();
  });
}

}  // namespace belvane

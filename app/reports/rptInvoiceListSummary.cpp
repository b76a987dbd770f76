#include "app/reports/rptInvoiceListSummary.h"

#include <QCheckBox>
#include <string>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/ListReportCommands.h"
#include "app/reportkit/ReportLayout.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/Win1252Text.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

// The engine's canonical date literal, which no user date format changes.
std::string SqlDate(tarn::TDateTime date) {
  return "'" + tarn::FormatDateTimeText("yyyy-mm-dd", date, tarn::GetFormatSettings()) + "'";
}

QString ShortDate(tarn::TDateTime date, const tarn::TFormatSettings& formats) {
  return ToQString(tarn::FormatDateTimeText("ddddd", date, formats));
}

QString StatusText(TInvoiceStatus status) {
  switch (status) {
    case TInvoiceStatus::Open: return "Open Invoices";
    case TInvoiceStatus::Paid: return "Paid Invoices";
    case TInvoiceStatus::Both: break;
  }
  return "Open & Paid Invoices";
}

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
  // The balance is stored to 1/10,000 while the consultant is paid in
  // cents: an invoice is classed by its balance rounded to whole cents,
  // halves away from zero. A balance of 0.0042 or -0.0003 is no money owed
  // (shown as $0.00), so it is paid, and not open.
  if (choice.Status == TInvoiceStatus::Open)
    lines.push_back("AND (I.InvoiceBalance >= 0.005 OR I.InvoiceBalance <= -0.005)");
  if (choice.Status == TInvoiceStatus::Paid) lines.push_back("AND I.InvoiceBalance < 0.005");
  lines.push_back("ORDER BY I.InvoiceDate");
  return lines;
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
  if (choice.CustomerId) {
    qryCustomer->SetFilterText(SqlEquals("CustomerID", *choice.CustomerId));
    qryCustomer->SetFiltered(true);
  }
  FBands = StartListReport(FReport, *qryCustomer, Shape(choice, FReport.FormatSettings()), page, printTime);
  qryCustomer->Open();
}

TrptInvoiceListSummary::~TrptInvoiceListSummary() = default;

TReportPages TrptInvoiceListSummary::Layout() { return TReportLayout::Run(FReport); }

void RunInvoiceListSummary(TfrmCustomer& window) {
  TRecordsContext& context = window.Context();
  RunListReport(context, TReportOptionsKind::InvoiceList, [&](const TfrmReportOptions& options) {
    TInvoiceListChoice choice{options.BeginDate(), options.EndDate(), options.Status(), std::nullopt};
    if (options.chkCurrentCustomer->isChecked()) choice.CustomerId = window.CurrentCustomerId();
    return TrptInvoiceListSummary({options.Margins(), options.chkAlternate->isChecked()}, choice,
                                  context.App.Clock().Now())
        .Layout();
  });
}

}  // namespace belvane

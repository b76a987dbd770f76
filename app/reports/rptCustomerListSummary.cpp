/*
 * Prints the customers, one row each, from a single query that joins in city and zip code. The
 * constructor writes the SQL, declares its fields, ties the bands to the query and opens it, so
 * Layout can follow at once. Shape picks its columns by the query's field names, so the SQL, the
 * declared fields and Shape have to change together. The command gives RunListReport a callback
 * that builds the report from the chosen options and returns only its pages.
 */
#include "app/reports/rptCustomerListSummary.h"

#include <QCheckBox>
#include <string>
#include <vector>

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

// The text is matched exactly, case included; an empty or unknown name falls through to the last
// name.
std::string OrderBy(const QString& sortBy) {
  if (sortBy == "City") return "ORDER BY CI.City";
  if (sortBy == "First Name") return "ORDER BY C.FirstName";
  if (sortBy == "Zip Code") return "ORDER BY Z.Zip";
  return "ORDER BY C.LastName";
}

TListShape Shape() {
  TListShape shape;
  shape.Heading = "Customer List";
  // Left edge and width are fractions of the line, and each column starts where the one before
  // ends: 0.30 + 0.35 = 0.65, 0.65 + 0.22 = 0.87, 0.87 + 0.13 = 1.00.
  shape.Columns = {
      {"Name", "LFName", 0.00, 0.30},
      {"Address", "Address", 0.30, 0.35},
      {"City", "City", 0.65, 0.22},
      {"Zip Code", "Zip", 0.87, 0.13},
  };
  shape.CountSuffix = " Total Customers";
  return shape;
}

}  // namespace

TrptCustomerListSummary::TrptCustomerListSummary(const TListPageOptions& page, const QString& sortBy,
                                                 tarn::TDateTime printTime) {
  qryCustomer = ProgramQuery({
      "SELECT C.FirstName, C.LastName, C.Address, C.LastName + ', ' + C.FirstName AS LFName, CI.City, Z.Zip",
      "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)",
      OrderBy(sortBy),
  });
  // LFName is two names of up to 25 characters joined by a comma and a blank: 25 + 2 + 25 = 52.
  DeclareFields(*qryCustomer, {
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"Address", ft::String, 50},
                                  {"LFName", ft::String, 52},
                                  {"City", ft::String, 30},
                                  {"Zip", ft::String, 10},
                              });
  FBands = StartListReport(FReport, *qryCustomer, Shape(), page, printTime);
  qryCustomer->Open();
}

// Defined here because the header only forward-declares TTarnQuery, and a unique_ptr needs the
// whole type to delete it.
TrptCustomerListSummary::~TrptCustomerListSummary() = default;

TReportPages TrptCustomerListSummary::Layout() { return TReportLayout::Run(FReport); }

void RunCustomerListSummary(TfrmCustomer& window) {
  TRecordsContext& context = window.Context();
  RunListReport(context, TReportOptionsKind::CustomerList, [&](const TfrmReportOptions& options) {
    return TrptCustomerListSummary({options.Margins(), options.chkAlternate->isChecked()}, options.SortBy(),
                                   context.App.Clock().Now())
        .Layout();
  });
}

}  // namespace belvane

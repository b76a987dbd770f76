/*
 * Prints customer addresses as labels in three columns. The constructor sets up the query and a
 * detail band with provisional sizes; SetSortBy and SetCurrentCustomerOnly then shape the query
 * before Open, and SetSheet gives the band and the address box their real sizes before Pages lays
 * them out. RunCustomerLabels follows this order with the values from the options dialog.
 */
#include "app/reports/rptCustomerLabels.h"

#include <QCheckBox>
#include <utility>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/TitleSort.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/TextItems.h"
#include "app/reports/AddressFields.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

const TFontStyle kLabelFont{"Tahoma", 90, false};

}  // namespace

TrptCustomerLabels::TrptCustomerLabels() {
  // The ORDER BY must stay a line of its own and the last one, since SetSortBy replaces the last
  // line of the SQL.
  qryCustomer = ProgramQuery({"SELECT *",
                              "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
                              "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
                              "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)", "ORDER BY C.LastName"});
  QuickRep1.PageSetup().SetColumns(3);
  QuickRep1.SetDataSet(*qryCustomer);

  const TLabelSheetSettings defaults;
  TBand& detailBand = QuickRep1.AddBand(TBandKind::Detail, InchesToUnits(defaults.LabelHeight));
  const tarn::TTarnQuery& customers = *qryCustomer;
  // The box has no width yet; the column width is known only once SetSheet has the margins and the
  // column space. FAddress points to the item inside the band so that SetSheet can resize it.
  FAddress = &detailBand.Add<TMemoItem>(TRectU{0, 0, 0, detailBand.Height()}, [&customers] {
    return AddressLines(CustomerAddress(customers), TCityLineForm::CommaAfterCity).join(u'\n');
  });
  FAddress->SetFont(kLabelFont);
}

TrptCustomerLabels::~TrptCustomerLabels() = default;

// The texts must match the dialog's choices exactly. "City" turns the last line into ORDER BY
// CI.City; an unknown text returns with the SQL as it stands, which is the last names' order
// unless an earlier call changed it.
void TrptCustomerLabels::SetSortBy(const QString& sortBy) {
  std::string order;
  if (sortBy == u"City")
    order = "ORDER BY CI.City";
  else if (sortBy == u"First Name")
    order = "ORDER BY C.FirstName";
  else if (sortBy == u"Zip Code")
    order = "ORDER BY Z.Zip";
  else
    return;
  qryCustomer->SetSQL(ReplaceLastSqlLine(qryCustomer->GetSQL(), order));
}

void TrptCustomerLabels::SetCurrentCustomerOnly(const std::string& customerId) {
  qryCustomer->SetFilterText(SqlEquals("CustomerID", customerId));
  qryCustomer->SetFiltered(true);
}

void TrptCustomerLabels::Open() { qryCustomer->Open(); }

void TrptCustomerLabels::SetSheet(const TPageMargins& margins, const TLabelSheetSettings& sheet) {
  TPageSetup& page = QuickRep1.PageSetup();
  page.SetMargins(InchesToUnits(margins.Top), InchesToUnits(margins.Bottom), InchesToUnits(margins.Left),
                  InchesToUnits(margins.Right));
  page.SetColumnSpace(InchesToUnits(sheet.ColumnSpace));
  // One height goes to the sheet, the band and the address box; they have to agree, or the printed
  // rows would drift from the labels on the paper.
  const TUnit labelHeight = InchesToUnits(sheet.LabelHeight);
  QuickRep1.SetLabelSheet(TLabelSheet(labelHeight, sheet.FirstLabel));
  QuickRep1.Band(TBandKind::Detail)->SetHeight(labelHeight);
  // The address fills its label and is cut off at its edges: a label never
  // grows into the next one.
  FAddress->SetBox({0, 0, page.ColumnWidth(), labelHeight});
}

TReportPages TrptCustomerLabels::Pages() { return TReportLayout::Run(QuickRep1); }

void RunCustomerLabels(TfrmCustomer& window) {
  TAppContext& app = window.Context().App;
  const std::string currentId = window.CurrentCustomerId();
  TReportPages pages;
  {
    // The report and the dialog go before the preview opens: a repair,
    // backup or restore started from the preview must find their tables
    // closed.
    const auto options = AskReportOptions(window.Context(), TReportOptionsKind::CustomerLabels);
    if (!options) return;
    TrptCustomerLabels report;
    report.SetSortBy(options->SortBy());
    if (options->chkCurrentCustomer->isChecked()) report.SetCurrentCustomerOnly(currentId);
    report.Open();
    report.SetSheet(options->Margins(), options->LabelSheet());
    // Can be asked only after Open. Stopping here shows a message in place of a preview without
    // pages.
    if (report.qryCustomer->IsEmpty()) {
      app.Prompts().Box("No records", TBoxIcon::None, TBoxButtons::Ok);
      return;
    }
    pages = report.Pages();
  }
  TAppPreviewHost host(app);
  RunPreview(std::move(pages), host);
}

}  // namespace belvane

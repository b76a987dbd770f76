/*
 * Prints one letter to one customer: a title with the seller's logo and address and the customer's
 * address, the letter's text, a closing with the seller's name, and page numbers. The letter query
 * supplies the report's rows, while the customer and seller queries stand beside it and are read
 * by the items' expressions. Open must open all three before Pages runs the layout.
 * RunCustomerLetter first posts what was changed on the options dialog, then builds the pages and
 * previews them once dialog and report are gone.
 */
#include "app/reports/rptCustomerLetter.h"

#include <utility>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/ImageItem.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/reports/AddressFields.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PageNumberHook.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

// Inches, to the page model's units.
TUnit In(double inches) { return InchesToUnits(inches); }

const TFontStyle kText{"Tahoma", 120, false};
const TFontStyle kBoldText{"Tahoma", 120, true};

// The seller's and the customer's blocks leave out a blank name or address;
// with no row at all (no seller yet) they print nothing.
QString BlockText(const tarn::TTarnQuery& query, TAddress (*read)(const dataset::TDataSet&)) {
  // The emptiness test comes first, so the read function is not called on a query without a
  // current row. The same code serves both blocks, with SellerAddress or CustomerAddress passed
  // in.
  return query.IsEmpty() ? QString() : AddressLines(read(query), TCityLineForm::BlankCommaBlank).join(u'\n');
}

}  // namespace

TrptCustomerLetter::TrptCustomerLetter(const TPageMargins& margins) {
  qryLetter = ProgramQuery({"SELECT *", "FROM \"LETTER\" L"});
  qryCustomer = ProgramQuery({"SELECT *", "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
                              "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
                              "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)"});
  // No filter is set on this query here or in Open: the row it stands on after opening is taken as
  // the seller.
  qryUser = ProgramQuery({"SELECT *", "FROM \"USER\" U LEFT OUTER JOIN \"CITY\" CI ON (U.CityID = CI.CityID)",
                          "LEFT OUTER JOIN \"STATE\" S ON (U.StateID = S.StateID)",
                          "LEFT OUTER JOIN \"ZIP\" Z ON (U.ZipID = Z.ZipID)"});

  TPageSetup& page = QuickRep1.PageSetup();
  page.SetMargins(In(margins.Top), In(margins.Bottom), In(margins.Left), In(margins.Right));
  QuickRep1.SetDataSet(*qryLetter);
  // The width depends on the margins just set, so the bands are built after them.
  const TUnit width = page.Body().Width;
  BuildTitle(width);
  BuildBody(width);
  BuildClosing(width);
  BuildPageFooter(width);
}

TrptCustomerLetter::~TrptCustomerLetter() = default;

void TrptCustomerLetter::BuildTitle(TUnit width) {
  TBand& title = QuickRep1.AddBand(TBandKind::Title, In(2.4));
  title.Add<TImageItem>(TRectU{0, 0, In(1.5), In(1.0)}, *qryUser, "Logo");

  const tarn::TTarnQuery& seller = *qryUser;
  // The box spans the whole body and overlaps the logo's, so the seller's lines are centred on the
  // page and not on the space beside the logo.
  TTextItem& letterhead =
      title.Add<TTextItem>(TRectU{0, 0, width, In(0.7)}, [&seller] { return BlockText(seller, SellerAddress); });
  letterhead.SetFont(kBoldText);
  letterhead.SetAlign(TAlign::Center);

  const tarn::TTarnQuery& customer = *qryCustomer;
  TTextItem& label = title.Add<TTextItem>(TRectU{0, In(1.4), In(1.0), In(0.22)}, "Customer:");
  label.SetFont(kText);
  label.SetAlign(TAlign::Right);
  // Starts 0.1 inch right of the label and ends at 1.4 + 0.7 = 2.1 inches, which leaves 0.3 inch
  // of the title band before the letter's text.
  title.Add<TTextItem>(TRectU{In(1.1), In(1.4), width - In(1.1), In(0.7)}, [&customer] {
         return BlockText(customer, CustomerAddress);
       }).SetFont(kText);
}

void TrptCustomerLetter::BuildBody(TUnit width) {
  TBand& detail = QuickRep1.AddBand(TBandKind::Detail, In(0.22));
  // The band is only one row high; stretching lets it grow with the letter, which can be of any
  // length.
  detail.SetStretch(true);
  detail.Add<TMemoItem>(TRectU{0, 0, width, In(0.22)}, *qryLetter, "LetterMemo").SetFont(kText);
}

void TrptCustomerLetter::BuildClosing(TUnit width) {
  TBand& summary = QuickRep1.AddBand(TBandKind::Summary, In(0.9));
  const tarn::TTarnQuery& seller = *qryUser;
  // The box holds three rows of 0.22 inch: the thanks, the name and an empty line. Without a
  // seller, or with a blank name, the name's line is left out and not printed as a gap.
  summary.Add<TTextItem>(TRectU{0, In(0.2), width, In(0.66)}, [&seller] {
           QStringList lines{"Thank you,"};
           const QString name = seller.IsEmpty() ? QString() : FieldText(seller, "Name");
           if (!name.trimmed().isEmpty()) lines << name;
           lines << QString();
           return lines.join(u'\n');
         }).SetFont(kText);
}

void TrptCustomerLetter::BuildPageFooter(TUnit width) {
  TBand& footer = QuickRep1.AddBand(TBandKind::PageFooter, In(0.35));
  // Keeps the whole footer band off the first page, where the letterhead stands.
  footer.SetPrintOnFirstPage(false);
  TPageNumberItem& number = footer.Add<TPageNumberItem>(TRectU{0, In(0.05), width, In(0.22)}, BlankFirstPageNumber);
  number.SetFont(kText);
  number.SetAlign(TAlign::Center);
}

// Both filters are set before their queries open. A customerId that matches no one only leaves the
// customer's block empty; a letterId that matches nothing leaves the report without rows, which
// RunCustomerLetter checks for.
void TrptCustomerLetter::Open(const std::string& letterId, const std::string& customerId) {
  qryCustomer->SetFilterText(SqlEquals("CustomerID", customerId));
  qryCustomer->SetFiltered(true);
  qryCustomer->Open();
  qryUser->Open();
  qryLetter->SetFilterText(SqlEquals("LetterID", letterId));
  qryLetter->SetFiltered(true);
  qryLetter->Open();
}

TReportPages TrptCustomerLetter::Pages() { return TReportLayout::Run(QuickRep1); }

void RunCustomerLetter(TfrmCustomer& window) {
  TAppContext& app = window.Context().App;
  const std::string customerId = window.CurrentCustomerId();
  TReportPages pages;
  {
    // The report and the dialog go before the preview opens: a repair,
    // backup or restore started from the preview must find their tables
    // closed.
    const auto options = AskReportOptions(window.Context(), TReportOptionsKind::CustomerLetter);
    if (!options) return;
    // A letter body or logo changed on the dialog and not yet posted is
    // what the user expects to see printed.
    options->tblUser->CheckBrowseMode();
    options->tblLetter->CheckBrowseMode();
    // Built and opened only after both posts: the report reads the tables through queries of its
    // own, which would not see an edit still pending in the dialog's tables.
    TrptCustomerLetter report(options->Margins());
    report.Open(options->CurrentLetterId(), customerId);
    // No letter was chosen or none exists, so there is no text to print and the preview is not
    // opened.
    if (report.qryLetter->IsEmpty()) {
      app.Prompts().Box("No records", TBoxIcon::None, TBoxButtons::Ok);
      return;
    }
    pages = report.Pages();
  }
  TAppPreviewHost host(app);
  RunPreview(std::move(pages), host);
}

}  // namespace belvane

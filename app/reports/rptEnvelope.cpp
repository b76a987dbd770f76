/*
 * Prints envelopes from two queries, the customers and the seller, on a page cut to the envelope's
 * size. The constructor sets up the page and six turned text items, three for the recipient and
 * three for the return address, whose closures read the queries only when the layout runs. Sorting
 * and the customer filter act on the closed customer query, so they come before Open, and Pages
 * comes after it. RunEnvelope goes through these steps in that order and lets the report go before
 * it previews the pages.
 */
#include "app/reports/rptEnvelope.h"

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
#include "app/widgets/WaitCursor.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

// Font sizes count tenths of a point: 100 is 10 pt.
const TFontStyle kEnvelopeFont{"Tahoma", 100, true};

// Where the envelope's texts go on its sideways page. Turned to read
// downwards, a text's lines follow each other from right to left, so each
// block is given by its right edge.
struct TEnvelopeShape {
  double Width;
  double Height;
  double RecipientRight;  // the recipient's first line ends here, from the left edge
  double RecipientTop;
};

// Any size other than Personal gets the #10 measures.
TEnvelopeShape ShapeOf(TEnvelopeSize size) {
  return size == TEnvelopeSize::Personal ? TEnvelopeShape{3.62, 6.5, 2.0, 2.5} : TEnvelopeShape{4.13, 9.5, 2.2, 4.3};
}

// A sixth of an inch from one line to the next: a 10 pt line and a little.
constexpr TUnit kLineStep = kUnitsPerInch / 6;
// The margin kept from the page's edges, and also the gap between the end of the return address
// and the start of the recipient.
const TUnit kEdge = InchesToUnits(0.25);

using TLineText = QString (*)(const TAddress& address);

}  // namespace

// The ORDER BY has to stay the last line of the customer query, because SetSortBy swaps out
// whatever line stands last.
TrptEnvelope::TrptEnvelope(TEnvelopeSize size) {
  qry = ProgramQuery({"SELECT *", "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
                      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
                      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)",
                      "ORDER BY C.LastName, C.FirstName ASC NOCASE"});
  qryUser = ProgramQuery({"SELECT *", "FROM \"USER\" U LEFT OUTER JOIN \"CITY\" CI ON (U.CityID = CI.CityID)",
                          "LEFT OUTER JOIN \"STATE\" S ON (U.StateID = S.StateID)",
                          "LEFT OUTER JOIN \"ZIP\" Z ON (U.ZipID = Z.ZipID)"});

  const TEnvelopeShape shape = ShapeOf(size);
  TPageSetup& page = QRPQuickRep1.PageSetup();
  // Comes before the band and the text boxes, which take their measures from the page's width and
  // height.
  page.SetCustomSizeInches(shape.Width, shape.Height);
  QRPQuickRep1.SetDataSet(*qry);
  TBand& detailBand = QRPQuickRep1.AddBand(TBandKind::Detail, page.PageHeight());
  detailBand.SetNewPagePerRow(true);

  const TLineText lines[3] = {[](const TAddress& a) { return a.Name; },
                              [](const TAddress& a) { return a.Address; },
                              [](const TAddress& a) { return CityLine(a, TCityLineForm::CommaAfterCity); }};
  // The closures below hold these query objects by reference. SetSortBy changes the SQL of the
  // same object and never replaces it, so the references stay good as long as the report lives.
  const tarn::TTarnQuery& customer = *qry;
  const tarn::TTarnQuery& seller = *qryUser;
  const TUnit recipientRight = InchesToUnits(shape.RecipientRight);
  const TUnit recipientTop = InchesToUnits(shape.RecipientTop);
  const TUnit returnRight = page.PageWidth() - kEdge;
  for (int i = 0; i < 3; ++i) {
    const TLineText line = lines[i];
    // For the personal size the three lines take 1.83 to 2.00, 1.67 to 1.83 and 1.50 to 1.67
    // inches from the left, stepping leftwards. Each runs 6.5 - 2.5 - 0.25 = 3.75 inches down the
    // page.
    TTextItem& recipient = detailBand.Add<TTextItem>(
        TRectU{recipientRight - (i + 1) * kLineStep, recipientTop, kLineStep, page.PageHeight() - recipientTop - kEdge},
        [&customer, line] { return line(CustomerAddress(customer)); });
    // On the personal size this runs from 0.25 down to 2.25 inches, a quarter inch short of the
    // recipient. Without a seller's row the text is blank.
    TTextItem& from = detailBand.Add<TTextItem>(
        TRectU{returnRight - (i + 1) * kLineStep, kEdge, kLineStep, recipientTop - 2 * kEdge},
        [&seller, line] { return seller.IsEmpty() ? QString() : line(SellerAddress(seller)); });
    for (TTextItem* item : {&recipient, &from}) {
      item->SetFont(kEnvelopeFont);
      item->SetRotation(270);
    }
    // Kept so that SetIncludeReturnAddress can switch the lines; all three are filled here, so it
    // needs no null check.
    FReturnLines[i] = &from;
  }
}

TrptEnvelope::~TrptEnvelope() = default;

void TrptEnvelope::SetSortBy(const QString& sortBy) {
  std::string order;
  if (sortBy == u"City")
    order = "ORDER BY CI.City, C.LastName, C.FirstName ASC NOCASE";
  else if (sortBy == u"First Name")
    order = "ORDER BY C.FirstName, C.LastName ASC NOCASE";
  else if (sortBy == u"Zip Code")
    order = "ORDER BY Z.Zip, C.LastName, C.FirstName ASC NOCASE";
  else
    return;
  qry->SetSQL(ReplaceLastSqlLine(qry->GetSQL(), order));
}

// Works as a filter on the rows and leaves the SQL alone, so the order chosen by SetSortBy is
// kept.
void TrptEnvelope::SetCurrentCustomerOnly(const std::string& customerId) {
  qry->SetFilterText(SqlEquals("CustomerID", customerId));
  qry->SetFiltered(true);
}

void TrptEnvelope::SetIncludeReturnAddress(bool include) {
  for (TTextItem* line : FReturnLines) line->SetEnabled(include);
}

void TrptEnvelope::Open() {
  qry->Open();
  qryUser->Open();
}

TReportPages TrptEnvelope::Pages() { return TReportLayout::Run(QRPQuickRep1); }

void RunEnvelope(TfrmCustomer& window, TEnvelopeSize size) {
  const std::string currentId = window.CurrentCustomerId();
  // Holds even when envelopes for all customers are wanted.
  if (currentId.empty()) return;
  TAppContext& app = window.Context().App;
  TReportPages pages;
  {
    // The report and the dialog go before the preview opens: a repair,
    // backup or restore started from the preview must find their tables
    // closed.
    TWaitCursor wait;
    const auto options = AskReportOptions(window.Context(), TReportOptionsKind::Envelope);
    if (!options) return;
    TrptEnvelope report(size);
    report.SetSortBy(options->SortBy());
    report.SetIncludeReturnAddress(options->chkIncludeReturn->isChecked());
    if (options->chkCurrentCustomer->isChecked()) report.SetCurrentCustomerOnly(currentId);
    report.Open();
    report.QRPQuickRep1.SetTitle("Envelopes");
    pages = report.Pages();
  }
  // Reached only once the options were accepted, so a cancelled dialog leaves the zoom as it was.
  app.SetPreviewZoom("50");
  TAppPreviewHost host(app);
  RunPreview(std::move(pages), host);
}

}  // namespace belvane

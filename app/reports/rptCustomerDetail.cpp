/*
 * Prints one customer's card followed by that customer's invoices with their sums. The constructor
 * lays out the bands while both queries are still closed; the items hold expressions and field
 * names that are read when Pages runs the layout. Open narrows the customers to one row, and the
 * invoice query takes its CustomerID from that row through dsCustomer. Open therefore has to come
 * before Pages. RunCustomerDetail goes through the whole sequence and hands only the finished
 * pages to the preview.
 */
#include "app/reports/rptCustomerDetail.h"

#include <utility>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/reports/AddressFields.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PageNumberHook.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/widgets/WaitCursor.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

// Inches, to the page model's units.
TUnit In(double inches) { return InchesToUnits(inches); }

const TFontStyle kHeading{"Tahoma", 160, true};
const TFontStyle kText{"Tahoma", 120, false};
const TFontStyle kBoldText{"Tahoma", 120, true};
const TFontStyle kSmall{"Tahoma", 80, false};

// The card's rows: a right-aligned label and its value to the right.
constexpr double kLabelRight = 1.4;
// Leaves a gap of 0.1 inch after the labels, which end at 1.4.
constexpr double kValueLeft = 1.5;
// The single-line rows of the card stand 0.25 inch apart, so a height of 0.22 keeps neighbouring
// boxes 0.03 inch clear of each other.
constexpr double kRowHeight = 0.22;

// The invoice list's columns as parts of the body's width, each with its
// alignment; the titles line up with their columns.
struct TInvoiceColumn {
  const char* Title;
  const char* Field;
  double From;
  double To;
  TAlign Align;
  TFieldFormat Format;
  // Whether the list's footer gets a sum under this column.
  bool Summed;
};
constexpr TInvoiceColumn kInvoiceColumns[] = {
    {"Invoice Date", "InvoiceDate", 0.00, 0.20, TAlign::Left, TFieldFormat::Display, false},
    {"Invoice No.", "InvoiceNo", 0.20, 0.36, TAlign::Right, TFieldFormat::Display, false},
    {"Total", "InvoiceTotal", 0.40, 0.58, TAlign::Right, TFieldFormat::Currency, true},
    {"Payment", "InvoicePayments", 0.60, 0.78, TAlign::Right, TFieldFormat::Currency, true},
    {"Balance", "InvoiceBalance", 0.80, 1.00, TAlign::Right, TFieldFormat::Currency, true},
};

// The width is the difference of the two converted edges, not a conversion of its own, so the
// right edge falls where To puts it. With a width of 1000 the Total column starts at 400 and is
// 580 - 400 = 180 wide.
TRectU ColumnBox(const TInvoiceColumn& column, TUnit width, TUnit top, TUnit height) {
  const auto left = static_cast<TUnit>(column.From * width);
  return {left, top, static_cast<TUnit>(column.To * width) - left, height};
}

// Takes the item straight from a band's Add, whatever its class, so that font and alignment are
// set in the same statement.
template <class TItem>
TItem& Styled(TItem& item, const TFontStyle& font, TAlign align = TAlign::Left) {
  item.SetFont(font);
  item.SetAlign(align);
  return item;
}

}  // namespace

// "555 0100" with extension "12" gives "555 0100 Ext. 12"; without an extension it gives " 555
// 0100". When both are empty the result is a single blank.
QString WorkPhoneLine(const QString& workPhone, const QString& extension) {
  return extension.isEmpty() ? u' ' + workPhone : workPhone + " Ext. " + extension;
}

TrptCustomerDetail::TrptCustomerDetail(const TPageMargins& margins) {
  // The outer joins keep a customer whose city, state or zip is not filled in; inner joins would
  // drop the row and leave the report without a page.
  qryCustomer = ProgramQuery({"SELECT *", "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
                              "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
                              "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)"});
  dsCustomer = NewSource(*qryCustomer);
  qryInvoice = ProgramQuery(
      {"SELECT *", "FROM \"INVOICE\" I ", "WHERE I.CustomerID = :CustomerID", "ORDER BY I.InvoiceDate DESC"});
  // Fills :CustomerID from the current row of qryCustomer, which ties the list to the customer on
  // the card.
  qryInvoice->SetDataSource(dsCustomer.get());

  TPageSetup& page = QuickRep1.PageSetup();
  page.SetMargins(In(margins.Top), In(margins.Bottom), In(margins.Left), In(margins.Right));
  QuickRep1.SetDataSet(*qryCustomer);
  // Read after SetMargins, because the body is what the margins leave; every band below is laid
  // out to this width.
  const TUnit width = page.Body().Width;
  BuildCustomerBand(width);
  BuildInvoiceBands(width);
  BuildPageFooter(width);
}

TrptCustomerDetail::~TrptCustomerDetail() = default;

void TrptCustomerDetail::BuildCustomerBand(TUnit width) {
  TBand& band = QuickRep1.AddBand(TBandKind::Detail, In(2.6));
  Styled(band.Add<TTextItem>(TRectU{0, 0, In(4.0), In(0.35)}, "Customer Detail"), kHeading);

  // The expressions below outlive this function and run during the layout. They refer to the query
  // object itself, which qryCustomer owns for as long as the report exists, so qryCustomer must
  // not be replaced after the constructor.
  const tarn::TTarnQuery& customer = *qryCustomer;
  auto field = [&customer](const char* name) { return [&customer, name] { return FieldText(customer, name); }; };
  struct TCardRow {
    const char* Label;
    double Top;
    // Height of the value's box in row heights. The address has 3, so it runs from 0.5 to 0.5 + 3
    // * 0.22 = 1.16 inches and ends above the Email row at 1.25; a fourth line would need the rows
    // below moved down.
    double Lines;
    TTextItem::TExpression Value;
  };
  const TCardRow rows[] = {
      {"Customer:", 0.5, 3,
       [&customer] { return AddressLines(CustomerAddress(customer), TCityLineForm::BlankCommaBlank).join(u'\n'); }},
      {"Email:", 1.25, 1, field("Email")},
      {"Home Phone:", 1.5, 1, field("HomePhone")},
      {"Work Phone:", 1.75, 1,
       [&customer] { return WorkPhoneLine(FieldText(customer, "WorkPhone"), FieldText(customer, "Extension")); }},
      {"Fax Phone:", 2.0, 1, field("FaxPhone")},
      {"Cell:", 2.25, 1, field("CellPhone")},
  };
  for (const TCardRow& row : rows) {
    Styled(band.Add<TTextItem>(TRectU{0, In(row.Top), In(kLabelRight), In(kRowHeight)}, row.Label), kText,
           TAlign::Right);
    Styled(band.Add<TTextItem>(
               TRectU{In(kValueLeft), In(row.Top), width - In(kValueLeft), In(kRowHeight * row.Lines)}, row.Value),
           kText);
  }
  // The last row ends at 2.25 + 0.22 = 2.47 inches, so the rule clears it and still lies inside
  // the band's 2.6.
  band.Add<TRuleItem>(TRectU{0, In(2.55), width, 0});
}

// Titles, values and sums take their boxes from the same table entry, so a column is moved, added
// or removed in kInvoiceColumns alone. In the header the titles end at 0.27 inch, above the rule
// at 0.3; in the footer the rule at 0.03 comes first and the sums start at 0.08.
void TrptCustomerDetail::BuildInvoiceBands(TUnit width) {
  TSubDetail& invoices = QuickRep1.AddSubDetail(*qryInvoice, In(kRowHeight));
  TBand& header = invoices.AddHeader(In(0.35));
  TBand& footer = invoices.AddFooter(In(0.35));
  for (const TInvoiceColumn& column : kInvoiceColumns) {
    Styled(header.Add<TTextItem>(ColumnBox(column, width, In(0.05), In(kRowHeight)), column.Title), kBoldText,
           column.Align);
    Styled(invoices.Detail().Add<TFieldItem>(ColumnBox(column, width, 0, In(kRowHeight)), *qryInvoice, column.Field,
                                             column.Format),
           kText, column.Align);
    if (column.Summed)
      Styled(footer.Add<TSumItem>(ColumnBox(column, width, In(0.08), In(kRowHeight)), *qryInvoice, column.Field),
             kText, column.Align);
  }
  header.Add<TRuleItem>(TRectU{0, In(0.3), width, 0});
  footer.Add<TRuleItem>(TRectU{0, In(0.03), width, 0});
}

void TrptCustomerDetail::BuildPageFooter(TUnit width) {
  TBand& footer = QuickRep1.AddBand(TBandKind::PageFooter, In(0.35));
  Styled(footer.Add<TPageNumberItem>(TRectU{0, In(0.05), width, In(kRowHeight)}, BlankFirstPageNumber), kText,
         TAlign::Center);
  Styled(footer.Add<TTextItem>(TRectU{0, In(0.1), In(1.0), In(0.15)}, "Belvane"), kSmall);
}

// The filter is in place before the customers open, and the customers open before the invoices,
// which need a current customer row for their parameter.
void TrptCustomerDetail::Open(const std::string& customerId) {
  qryCustomer->SetFilterText(SqlEquals("CustomerID", customerId));
  qryCustomer->SetFiltered(true);
  qryCustomer->Open();
  qryInvoice->Open();
}

TReportPages TrptCustomerDetail::Pages() { return TReportLayout::Run(QuickRep1); }

void RunCustomerDetail(TfrmCustomer& window) {
  TAppContext& app = window.Context().App;
  // Taken before the options dialog is shown, so the report is for the customer that was current
  // when the command was given.
  const std::string customerId = window.CurrentCustomerId();
  // Declared outside the block because the pages are the one thing that must survive it; the
  // report and its queries are gone when the preview shows them.
  TReportPages pages;
  {
    // The report and the dialog go before the preview opens: a repair,
    // backup or restore started from the preview must find their tables
    // closed.
    TWaitCursor wait;
    const auto options = AskReportOptions(window.Context(), TReportOptionsKind::CustomerDetail);
    // No options means the dialog was not accepted; nothing is printed or previewed.
    if (!options) return;
    TrptCustomerDetail report(options->Margins());
    report.Open(customerId);
    pages = report.Pages();
  }
  app.SetPreviewZoom("ZoomToFit");
  TAppPreviewHost host(app);
  RunPreview(std::move(pages), host);
}

}  // namespace belvane

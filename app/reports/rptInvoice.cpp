/*
 * Prints one invoice: the head with seller and customer, the items, the payments and the balance.
 * The customer query, joined with the invoices, is the report's main data set; the item and
 * payment queries follow its current row through dsCustomer. Select narrows it to one invoice and
 * Open opens the queries, master first. The bands depend on the body's width, so they are made at
 * the first Layout, and SetMargins has to come before that. Field and address items keep
 * references to the queries and read them while the layout runs.
 */
#include "app/reports/rptInvoice.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/records/InvoiceTotals.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/reportkit/AggregateItems.h"
#include "app/reportkit/ImageItem.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/reports/AddressBlock.h"
#include "app/reports/AddressFields.h"
#include "app/reports/PageNumberHook.h"
#include "app/shell/SqlLiteral.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/CurrencyText.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

TUnit In(double inches) { return InchesToUnits(inches); }

// 0.22 inch is 15.84 pt, room for one line of 12 pt text.
const TUnit kLine12 = In(0.22);
// The product column takes what the body leaves between the product
// number and the amounts, but never less than this.
const TUnit kLeastProductWidth = In(1.0);

// Sizes are in tenths of a point, so 120 is 12 pt.
const TFontStyle kText10{"Tahoma", 100, false};
const TFontStyle kText8{"Tahoma", 80, false};
const TFontStyle kText12{"Tahoma", 120, false};
const TFontStyle kBold12{"Tahoma", 120, true};
const TFontStyle kBold18{"Tahoma", 180, true};

// Hands back the item it was given, so an item can be added and styled in one expression and the
// caller still gets its own type.
template <class TItem>
TItem& Styled(TItem& item, const TFontStyle& font, TAlign align = TAlign::Left) {
  item.SetFont(font);
  item.SetAlign(align);
  return item;
}

// An address block, one line under the other: the name and address lines
// drop out when blank and the lines below move up. A line too long for the
// block's width goes on in the next line and the band grows to it, so no
// text of the head is ever cut.
TMemoItem& AddressBlock(TBand& band, const TRectU& box, std::function<TAddress()> address) {
  return band.Add<TMemoItem>(
      box, [address = std::move(address)] { return AddressLines(address(), TCityLineForm::BlankCommaBlank).join(u'\n'); });
}

// The Tax line: the invoice's stored total as shown less its Sub Total as
// shown, so the paper adds up in the amounts it prints: Sub Total + Tax =
// Total Payments + Balance (the invoice window stores the balance as that
// total less the payments, and takes payments in no more decimals than
// are shown). An invoice at no rate has no tax, whatever its stored total;
// one without a stored total takes the total worked out from its items;
// and a total stored before items were added never makes the tax
// negative.
class TTaxItem : public TTextualItem {
 public:
  // Keeps only a reference: the invoice's data set must outlive the item and stand on the
  // invoice's row when the text is asked for.
  TTaxItem(const TRectU& box, const dataset::TDataSet& invoice) : TTextualItem(box), FInvoice(invoice) {}

  // Works in whole units of the last decimal shown. With two decimals, a stored total of 108.00
  // over items of 100.00 gives 10800 - 10000 = 800 units, a tax of 8.00. If items added later
  // bring the sum to 120.00, the difference is -1200 units and the line shows zero.
  QString Text(const TItemContext& context) const override {
    const tarn::TFormatSettings& settings = context.Formats();
    const TInvoiceTerms terms = InvoiceTermsOf(FInvoice);
    std::int64_t tax = 0;
    // A missing rate counts as zero, and then the items are not read at all.
    if (terms.TaxRate.value_or(0) != 0) {
      TInvoiceLines lines;
      // The items are read anew by the invoice's id instead of from qryItem, whose rows the layout
      // itself walks through.
      ReadItemLines(FInvoice.FieldByName("InvoiceID")->GetAsString(), lines);
      const std::optional<tarn::TCurrency> stored = OptionalMoneyFromField(*FInvoice.FieldByName("InvoiceTotal"));
      // Tests whether a total is stored, not whether it is nonzero: a stored 0.00 is taken as it
      // is and ends as no tax.
      const tarn::TCurrency total = stored ? *stored : InvoiceTotals(lines, terms).Total;
      // The type is spelled out because std::max cannot deduce one from an int 0 and a 64-bit
      // difference.
      tax = std::max<std::int64_t>(
          0, dataset::ShownUnits(total, settings) - dataset::ShownUnits(lines.ItemTotals, settings));
    }
    return ToQString(dataset::FormatShownUnits(tax, settings));
  }

 private:
  const dataset::TDataSet& FInvoice;
};

// A bold title with its amount beside it, both right-aligned, ending at
// the right edge of the body; answers the amount's item.
template <class TAmount, class... TArgs>
TAmount& TotalLine(TBand& band, TUnit bodyWidth, TUnit top, const QString& title, TArgs&&... amount) {
  // On a body 7.5 inches wide the title runs from 4.0 to 6.2 and the amount from 6.3 to 7.5, which
  // leaves a tenth of an inch between them.
  Styled(band.Add<TTextItem>(TRectU{bodyWidth - In(3.5), top, In(2.2), kLine12}, title), kBold12, TAlign::Right);
  return Styled(
      band.Add<TAmount>(TRectU{bodyWidth - In(1.2), top, In(1.2), kLine12}, std::forward<TArgs>(amount)...), kText12,
      TAlign::Right);
}

}  // namespace

// The data sets come first because SetDataSet needs qryCustomer to exist. No band is made here, as
// the margins are not yet known.
TrptInvoice::TrptInvoice() {
  BuildDatasets();
  FReport.SetDataSet(*qryCustomer);
}

// Defined in this file, where TTarnQuery is a complete type and the query pointers can delete it.
TrptInvoice::~TrptInvoice() = default;

void TrptInvoice::BuildDatasets() {
  // The outer join gives one row per invoice, with the customer's fields repeated: a customer with
  // three invoices has three rows, one without any has a single row with empty invoice fields.
  // Select picks the one row to print.
  qryCustomer = ProgramQuery({
      "SELECT *",
      "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID)",
      "LEFT OUTER JOIN \"INVOICE\" I ON (C.CustomerID = I.CustomerID)",
  });
  DeclareFields(*qryCustomer, {
                                  {"CustomerID", ft::String, 8},
                                  {"FirstName", ft::String, 25},
                                  {"LastName", ft::String, 25},
                                  {"Address", ft::String, 50},
                                  {"Email", ft::String, 50},
                                  {"City", ft::String, 30},
                                  {"State", ft::String, 2},
                                  {"Zip", ft::String, 10},
                                  {"InvoiceID", ft::String, 8},
                                  {"InvoiceNo", ft::Integer},
                                  {"InvoiceDate", ft::Date},
                                  {"InvoiceTotal", ft::Currency},
                                  {"InvoiceBalance", ft::Currency},
                                  {"InvoiceTax", ft::Float},
                                  {"TaxIncludesDiscount", ft::Boolean},
                              });
  // The link between master and details: it has to exist before the item and payment queries are
  // given it as their data source.
  dsCustomer = NewSource(*qryCustomer);

  // The parameter :InvoiceID bears the name of a field of qryCustomer, and the data source set
  // below supplies it from there. Renaming either one breaks the link. Product and category are
  // outer joins, so an item whose product is gone still prints.
  qryItem = ProgramQuery({
      "SELECT P.ProductNo, P.Product, I.ItemPrice, I.ItemDiscount, I.ItemQuantity, I.ItemTotal, "
      "RUNSUM(I.ItemTotal) AS ItemTotalSum, C.Category, I.ItemID, C.CategoryID, I.InvoiceID",
      "FROM \"ITEM\" I LEFT OUTER JOIN \"PRODUCT\" P ON (I.ProductID = P.ProductID)",
      "LEFT OUTER JOIN \"CATEGORY\" C ON (C.CategoryID = P.CategoryID)",
      "WHERE I.InvoiceID = :InvoiceID",
      "GROUP BY I.ItemID",
      "ORDER BY P.ProductNo",
  });
  DeclareFields(*qryItem, {
                              {"ProductNo", ft::String, 20},
                              {"Product", ft::String, 200},
                              {"ItemPrice", ft::Currency},
                              {"ItemDiscount", ft::Currency},
                              {"ItemQuantity", ft::Integer},
                              {"ItemTotal", ft::Currency},
                              {"ItemTotalSum", ft::Currency},
                              {"Category", ft::String, 50},
                              {"ItemID", ft::String, 8},
                              {"CategoryID", ft::String, 8},
                              {"InvoiceID", ft::String, 8},
                          });
  qryItem->SetDataSource(dsCustomer.get());

  // Tied to the invoice in the same way as the items, and listed by payment date.
  qryPayment = ProgramQuery({
      "SELECT P.PaymentID, P.PaymentDate, P.Amount, P.CheckNo, RUNSUM(P.Amount) AS PaymentAmountSum, P.InvoiceID",
      "FROM \"PAYMENT\" P",
      "WHERE P.InvoiceID = :InvoiceID",
      "GROUP BY P.PaymentID",
      "ORDER BY P.PaymentDate",
  });
  DeclareFields(*qryPayment, {
                                 {"PaymentID", ft::String, 8},
                                 {"PaymentDate", ft::Date},
                                 {"Amount", ft::Currency},
                                 {"CheckNo", ft::Integer},
                                 {"PaymentAmountSum", ft::Currency},
                                 {"InvoiceID", ft::String, 8},
                             });
  qryPayment->SetDataSource(dsCustomer.get());

  // Has no data source: the seller's row does not depend on which invoice is printed.
  qryUser = ProgramQuery({
      "SELECT *",
      "FROM \"USER\" U LEFT OUTER JOIN \"CITY\" CI ON (U.CityID = CI.CityID)",
      "LEFT OUTER JOIN \"STATE\" S ON (U.StateID = S.StateID)",
      "LEFT OUTER JOIN \"ZIP\" Z ON (U.ZipID = Z.ZipID)",
  });
  DeclareFields(*qryUser, {
                              {"Name", ft::String, 50},
                              {"Address", ft::String, 50},
                              {"City", ft::String, 30},
                              {"State", ft::String, 2},
                              {"Zip", ft::String, 10},
                              {"Logo", ft::Blob},
                          });
}

// The invoice head: logo, seller, invoice date and number, then, in bands
// of their own that follow it however far the seller's block grows, the
// customer and the rule under the blocks.
void TrptInvoice::BuildHead() {
  TBand& head = FReport.AddBand(TBandKind::Detail, In(2.5));
  head.SetColour(qRgb(255, 255, 255));
  // The usual content ends at 1.7 + 3 * 0.22 = 2.36 inches, inside the 2.5 given. Stretching is
  // for a seller's address whose lines wrap.
  head.SetStretch(true);
  head.Add<TImageItem>(TRectU{0, 0, In(4.2), In(1.6)}, *qryUser, "Logo");

  // A reference to the query itself, so the closure below still reads a living object after this
  // method has returned.
  const dataset::TDataSet& user = *qryUser;
  Styled(AddressBlock(head, TRectU{0, In(1.7), FWidth, 3 * kLine12}, [&user] { return SellerAddress(user); }),
         kBold12, TAlign::Center);

  Styled(head.Add<TTextItem>(TRectU{FWidth - In(2.5), 0, In(2.5), In(0.4)}, QString("Invoice")), kBold18, TAlign::Right);
  // The labels start 2.8 inches from the right edge and the logo ends 4.2 from the left, so the
  // two stay apart on a body of at least 7.0 inches. The values take the last 1.4 inches and end
  // at the edge.
  Styled(head.Add<TTextItem>(TRectU{FWidth - In(2.8), In(0.5), In(1.4), kLine12}, QString("Invoice Date:")), kText12);
  Styled(head.Add<TFieldItem>(TRectU{FWidth - In(1.4), In(0.5), In(1.4), kLine12}, *qryCustomer, "InvoiceDate"), kText12,
         TAlign::Right);
  Styled(head.Add<TTextItem>(TRectU{FWidth - In(2.8), In(0.5) + kLine12, In(1.4), kLine12}, QString("Invoice No.:")), kText12);
  Styled(head.Add<TFieldItem>(TRectU{FWidth - In(1.4), In(0.5) + kLine12, In(1.4), kLine12}, *qryCustomer, "InvoiceNo"),
         kText12, TAlign::Right);

  // Nothing stands right of the customer's block: it has the body's width.
  TBand& customerBand = head.AddChild(In(0.8));
  customerBand.SetColour(qRgb(255, 255, 255));
  const dataset::TDataSet& invoice = *qryCustomer;
  Styled(customerBand.Add<TTextItem>(TRectU{0, 0, In(1.0), kLine12}, QString("Customer:")), kText12);
  // Starts an inch in, beside the "Customer:" label; its three lines need 0.66 of the band's 0.8
  // inch.
  Styled(AddressBlock(customerBand, TRectU{In(1.0), 0, FWidth - In(1.0), 3 * kLine12},
                      [&invoice] { return CustomerAddress(invoice); }),
         kBold12);
  TBand& rule = head.AddChild(In(0.1));
  rule.SetColour(qRgb(255, 255, 255));
  rule.Add<TRuleItem>(TRectU{0, 0, FWidth, 0});
}

// The columns are worked out once and used for both the header and the rows, so titles stay over
// their values. The field names must be among those declared for qryItem.
void TrptInvoice::BuildItems() {
  TSubDetail& items = FReport.AddSubDetail(*qryItem, In(0.2));
  // Product No., Product, then the four numbers right-aligned against the
  // body's right edge.
  struct TColumn {
    const char* Title;
    const char* Field;
    TUnit Left;
    TUnit Width;
    TAlign Align;
  };
  // On a 7.5 inch body Product gets 7.5 - 1.2 - 3.7 = 2.6 inches, from 1.2 to 3.8, and Price
  // starts right there. The four number columns fill 0.9 + 0.9 + 0.9 + 1.0 = 3.7 inches. Below a
  // body of 5.9 inches the least width takes over.
  const TColumn columns[] = {
      {"Product No.", "ProductNo", 0, In(1.2), TAlign::Left},
      {"Product", "Product", In(1.2), std::max(FWidth - In(1.2) - In(3.7), kLeastProductWidth), TAlign::Left},
      {"Price", "ItemPrice", FWidth - In(3.7), In(0.9), TAlign::Right},
      {"Quantity", "ItemQuantity", FWidth - In(2.8), In(0.9), TAlign::Right},
      {"Discount", "ItemDiscount", FWidth - In(1.9), In(0.9), TAlign::Right},
      {"Extended", "ItemTotal", FWidth - In(1.0), In(1.0), TAlign::Right},
  };
  TBand& header = items.AddHeader(In(0.35));
  for (const TColumn& column : columns)
    Styled(header.Add<TTextItem>(TRectU{column.Left, In(0.05), column.Width, kLine12}, QString(column.Title)), kBold12,
           column.Align);
  header.Add<TRuleItem>(TRectU{0, In(0.3), FWidth, 0});

  TBand& row = items.Detail();
  // Lets the row grow with a product text that wraps.
  row.SetStretch(true);
  for (const TColumn& column : columns) {
    const TRectU box{column.Left, 0, column.Width, In(0.2)};
    // The product text, declared with up to 200 characters, is the one column that may need
    // several lines, hence a memo. Comparing through string_view compares the characters; two
    // plain char pointers would compare addresses.
    if (std::string_view(column.Field) == "Product")
      Styled(row.Add<TMemoItem>(box, *qryItem, column.Field), kText10, column.Align);
    else
      Styled(row.Add<TFieldItem>(box, *qryItem, column.Field), kText10, column.Align);
  }

  TBand& footer = items.AddFooter(In(0.65));
  footer.Add<TRuleItem>(TRectU{0, In(0.05), FWidth, 0});
  // Adds up the ItemTotal of the item rows. With the Tax line below, the text ends at 0.1 + 2 *
  // 0.22 = 0.54 inch, within the footer's 0.65.
  TotalLine<TSumItem>(footer, FWidth, In(0.1), "Sub Total", *qryItem, std::string("ItemTotal"));
  // Gets qryCustomer, not qryItem, because the tax rate and the stored total are on the invoice's
  // row.
  TotalLine<TTaxItem>(footer, FWidth, In(0.1) + kLine12, "Tax", *qryCustomer);
}

void TrptInvoice::BuildPayments() {
  TSubDetail& payments = FReport.AddSubDetail(*qryPayment, In(0.17));
  struct TColumn {
    const char* Title;
    const char* Field;
    TUnit Left;
    TUnit Width;
    TAlign Align;
  };
  // Unlike the item columns these have fixed places from the left and do not follow the body's
  // width. They end at 1.5 + 1.2 + 1.2 = 3.9 inches, which is also the length of the header's
  // rule, so change both together.
  const TColumn columns[] = {
      {"Payment Date", "PaymentDate", 0, In(1.5), TAlign::Left},
      {"Check No.", "CheckNo", In(1.5), In(1.2), TAlign::Right},
      {"Amount", "Amount", In(2.7), In(1.2), TAlign::Right},
  };
  TBand& header = payments.AddHeader(In(0.35));
  for (const TColumn& column : columns)
    Styled(header.Add<TTextItem>(TRectU{column.Left, In(0.05), column.Width, kLine12}, QString(column.Title)), kBold12,
           column.Align);
  header.Add<TRuleItem>(TRectU{0, In(0.3), In(3.9), 0});

  TBand& row = payments.Detail();
  for (const TColumn& column : columns)
    Styled(row.Add<TFieldItem>(TRectU{column.Left, 0, column.Width, In(0.17)}, *qryPayment, column.Field), kText8,
           column.Align);

  TBand& footer = payments.AddFooter(In(0.4));
  footer.Add<TRuleItem>(TRectU{0, In(0.05), FWidth, 0});
  // Summed from the payment rows themselves, not read from a field of the invoice.
  TotalLine<TSumItem>(footer, FWidth, In(0.1), "Total Payments", *qryPayment, std::string("Amount"));
}

void TrptInvoice::BuildSummaryAndFooter() {
  TBand& summary = FReport.AddBand(TBandKind::Summary, In(0.45));
  summary.Add<TDoubleRuleItem>(TRectU{0, In(0.05), FWidth, In(0.04)});
  // Printed as stored on the invoice, with no arithmetic here; it agrees with the lines above it
  // because the Tax line is derived to make them add up.
  TotalLine<TFieldItem>(summary, FWidth, In(0.15), "Balance", *qryCustomer, std::string("InvoiceBalance"),
                        TFieldFormat::Currency);

  TBand& footer = FReport.AddBand(TBandKind::PageFooter, In(0.3));
  // Centred over the whole body, so the number stays in the middle whatever the margins are; the
  // small text below keeps to the first inch at the left.
  Styled(footer.Add<TPageNumberItem>(TRectU{0, In(0.05), FWidth, kLine12}, BlankFirstPageNumber), kText12,
         TAlign::Center);
  Styled(footer.Add<TTextItem>(TRectU{0, In(0.1), In(1.0), In(0.15)}, QString("Belvane")), kText8);
}

// Both ids have to match, so an invoice that belongs to another customer selects no row. It is a
// filter on the customer query alone; items and payments follow through the data source.
void TrptInvoice::Select(const std::string& customerId, const std::string& invoiceId) {
  qryCustomer->SetFilterText("(CustomerID = " + SqlQuoted(customerId) + ") AND (InvoiceID = " + SqlQuoted(invoiceId) +
                             ")");
  qryCustomer->SetFiltered(true);
}

// The customer query goes first because the next two take their InvoiceID from its current row.
// The seller's query stands apart from them.
void TrptInvoice::Open() {
  qryCustomer->Open();
  qryItem->Open();
  qryPayment->Open();
  qryUser->Open();
}

// Takes inches. It counts only before the first Layout: later the page would get the new margins
// while the bands kept the width they were made for.
void TrptInvoice::SetMargins(const TPageMargins& margins) {
  FReport.PageSetup().SetMargins(InchesToUnits(margins.Top), InchesToUnits(margins.Bottom),
                                 InchesToUnits(margins.Left), InchesToUnits(margins.Right));
}

TReportPages TrptInvoice::Layout() {
  // The bands are made for the body the margins leave, once.
  if (FWidth == 0) {
    // Set before the builders run, since they all place their items by it. Paper 8.5 inches wide
    // with half an inch left and right gives 7.5.
    FWidth = FReport.PageSetup().Body().Width;
    BuildHead();
    BuildItems();
    BuildPayments();
    BuildSummaryAndFooter();
  }
  return TReportLayout::Run(FReport);
}

}  // namespace belvane

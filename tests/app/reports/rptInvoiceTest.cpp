// The invoice as laid out from the fixture database: its blocks, items,
// payments and totals on the page commands and through the PDF, the
// sections an invoice without items or payments leaves out, the page
// numbers of a long invoice, the logo, and every export format read back
// by its own reader.
#include "app/reports/rptInvoice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <functional>
#include <optional>

#include "PageQuery.h"
#include "ReaderTools.h"
#include "app/records/PrivateData.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reports/LogoImage.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/ReportFixture.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using namespace rows;

class InvoiceReportTest : public ReportFixture {
 protected:
  TReportPages Print(const std::string& customerId, const std::string& invoiceId, TPageMargins margins = {}) {
    TrptInvoice invoice;
    invoice.Select(customerId, invoiceId);
    invoice.Open();
    invoice.SetMargins(margins);
    return invoice.Layout();
  }
  TReportPages PrintSeventeen() { return Print(kCustomerSmith, kInvoice17); }

  // Sets fields of the one row of Table whose IdField is Id.
  void Change(const std::string& table, const std::string& idField, const std::string& id,
              const std::function<void(dataset::TDataSet&)>& change) {
    auto row = PrivateTable(table, "", SqlEquals(idField, id));
    ASSERT_FALSE(row->IsEmpty()) << table << " " << id;
    row->Edit();
    change(*row);
    row->Post();
  }

  void ClearSeller() {
    Change("user", "UserID", kSeller, [](dataset::TDataSet& user) {
      for (const char* field : {"Name", "Address", "CityID", "StateID", "ZipID"}) user.FieldByName(field)->Clear();
    });
  }
};

// The amount printed on the same line as Title, right of it.
QString AmountBeside(const TPageQuery& query, const QString& title) {
  const auto found = query.Find(title);
  if (!found) return "<no " + title + ">";
  for (const TTextCommand* text : query.Commands<TTextCommand>(found->Page))
    if (text->Box.Top == found->Box().Top && text->Box.Left > found->Box().Left) return text->Text;
  return "<nothing beside " + title + ">";
}

TEST_F(InvoiceReportTest, InvoiceSeventeenPrintsBothBlocksItsItemPaymentAndTotals) {
  const TReportPages pages = PrintSeventeen();
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_EQ(pages.Title, "Invoice");

  for (const char* text : {"Ann Seller", "1 Main St", "Springfield , IL 62701", "Invoice", "Invoice Date:",
                           "Invoice No.:", "Customer:", "John Smith", "12 Oak St", "Shelbyville , OH 44101",
                           "Product No.", "Product", "Price", "Quantity", "Discount", "Extended", "Payment Date",
                           "Check No.", "Amount", "Belvane"})
    EXPECT_TRUE(query.Find(text)) << text;
  EXPECT_EQ(AmountBeside(query, "Invoice Date:"), "1/31/2024");
  EXPECT_EQ(AmountBeside(query, "Invoice No.:"), "17");
  EXPECT_EQ(AmountBeside(query, "Sub Total"), "$19.00");
  EXPECT_EQ(AmountBeside(query, "Tax"), "$1.90");
  EXPECT_EQ(AmountBeside(query, "Total Payments"), "$5.00");
  EXPECT_EQ(AmountBeside(query, "Balance"), "$15.90");
  for (const char* amount : {"$10.00", "2", "$1.00", "$5.00"}) EXPECT_TRUE(query.Find(amount)) << amount;

  // The seller's block is centred over the body, the customer's beside its
  // title, the titles and totals bold, the item line smaller.
  const TFoundText seller = *query.Find("Ann Seller");
  const TUnit bodyCentre = InchesToUnits(0.5) + InchesToUnits(7.5) / 2;
  EXPECT_NEAR(seller.Box().Left + seller.Box().Width / 2, bodyCentre, 2);
  EXPECT_EQ(seller.Font(), (TFontStyle{"Tahoma", 120, true}));
  EXPECT_EQ(query.Find("Invoice")->Font(), (TFontStyle{"Tahoma", 180, true}));
  EXPECT_EQ(query.Find("Sub Total")->Font(), (TFontStyle{"Tahoma", 120, true}));
  EXPECT_EQ(query.Find("$10.00")->Font(), (TFontStyle{"Tahoma", 100, false}));
  // The invoice's date in the head, the payment's on its line.
  ASSERT_EQ(query.FindAll("1/31/2024").size(), 2u);
  EXPECT_EQ(query.FindAll("1/31/2024")[1].Font(), (TFontStyle{"Tahoma", 80, false}));
  // Page 1 is the letterhead: no number on it.
  QStringList footer;
  for (const TTextCommand* text : query.Commands<TTextCommand>(1))
    if (text->Line.Kind == TBandKind::PageFooter) footer << text->Text;
  EXPECT_EQ(footer, QStringList{"Belvane"});
}

TEST_F(InvoiceReportTest, ThePdfReadsAsTheInvoiceLineByLine) {
  TempDir dir;
  const QString file = QString::fromStdString(dir.File("invoice.pdf"));
  MakeExporter(TExportFormat::Pdf)->Export(PrintSeventeen(), file);
  const QString text = PdfText(file);
  for (const char* line : {R"(Ann Seller)", R"(Shelbyville , OH 44101)", R"(Invoice Date:\s+1/31/2024)",
                           R"(Invoice No.:\s+17)", R"(Customer:\s+John Smith)", R"(Sub Total\s+\$19\.00)",
                           R"(Tax\s+\$1\.90)", R"(Total Payments\s+\$5\.00)", R"(Balance\s+\$15\.90)"})
    EXPECT_TRUE(text.contains(QRegularExpression(line))) << line << "\n" << text.toStdString();
}

// A product name longer than its column wraps inside the column and pushes
// what follows down; the amounts stay on the item's first line.
TEST_F(InvoiceReportTest, ALongProductNameWrapsInItsColumn) {
  Change("product", "ProductID", kProductB2, [](dataset::TDataSet& product) {
    product.FieldByName("Product")->SetAsString(
        "Hydrating rose water toner for dry and sensitive skin, alcohol free, with cucumber and aloe");
  });
  const TReportPages pages = PrintSeventeen();
  const TPageQuery query(pages);
  // The item line's texts in the product column (not its bold title).
  std::vector<TRectU> product;
  for (const TTextCommand* text : query.Commands<TTextCommand>(1))
    if (text->Box.Left == InchesToUnits(0.5 + 1.2) && !text->Font.Bold) product.push_back(text->Box);
  ASSERT_GE(product.size(), 2u);
  for (const TRectU& box : product) EXPECT_LE(box.Right(), InchesToUnits(0.5 + 3.8));
  const TFoundText price = *query.Find("$10.00");
  EXPECT_EQ(price.Box().Top, product.front().Top);
  EXPECT_GT(query.Find("Sub Total")->Box().Top, product.back().Bottom());
  EXPECT_EQ(AmountBeside(query, "Sub Total"), "$19.00");
}

// The Tax line is the stored total as shown less the Sub Total as shown:
// on the discounted amount (19.00 x 10 %) or before the discount (20.00 x
// 10 %), as the invoice window stored the total. Without a stored total
// the tax is the one the items and the invoice's choice give.
TEST_F(InvoiceReportTest, TaxFollowsTheInvoicesChoiceOfTaxingBeforeOrAfterTheDiscount) {
  struct TCase {
    const char* Name;
    bool TaxIncludesDiscount;
    std::optional<double> Total;
    std::optional<double> Balance;
    const char* Tax;
    const char* BalanceText;
  };
  for (const TCase& c : {TCase{"tax on the discounted amount", true, 20.90, 15.90, "$1.90", "$15.90"},
                         TCase{"tax before the discount", false, 21.00, 16.00, "$2.00", "$16.00"},
                         TCase{"a balance stored before the choice changed", false, 21.00, 15.90, "$2.00", "$15.90"},
                         TCase{"no total stored, tax before the discount", false, std::nullopt, 16.00, "$2.00",
                               "$16.00"},
                         TCase{"no total stored, tax on the discounted amount", true, std::nullopt, std::nullopt,
                               "$1.90", ""}}) {
    SCOPED_TRACE(c.Name);
    Change("invoice", "InvoiceID", kInvoice17, [&](dataset::TDataSet& invoice) {
      invoice.FieldByName("TaxIncludesDiscount")->SetAsBoolean(c.TaxIncludesDiscount);
      if (c.Total)
        invoice.FieldByName("InvoiceTotal")->SetAsFloat(*c.Total);
      else
        invoice.FieldByName("InvoiceTotal")->Clear();
      if (c.Balance)
        invoice.FieldByName("InvoiceBalance")->SetAsFloat(*c.Balance);
      else
        invoice.FieldByName("InvoiceBalance")->Clear();
    });
    const TReportPages pages = PrintSeventeen();
    const TPageQuery query(pages);
    EXPECT_EQ(AmountBeside(query, "Sub Total"), "$19.00");
    EXPECT_EQ(AmountBeside(query, "Tax"), c.Tax);
    EXPECT_EQ(AmountBeside(query, "Balance"), c.BalanceText);
  }
}

// Without items there is no item header, line or Sub Total and Tax; without
// payments no payment section; the Balance always prints.
TEST_F(InvoiceReportTest, AnInvoiceLeavesOutTheSectionsItHasNoRowsFor) {
  struct TCase {
    const char* Name;
    const char* Customer;
    const char* Invoice;
    bool Items;
    bool Payments;
    const char* Balance;
  };
  for (const TCase& c : {
           TCase{"items and a payment", kCustomerSmith, kInvoice17, true, true, "$15.90"},
           TCase{"items, no payment", kCustomerSixtyItems, kInvoiceSixtyItems, true, false, "$60.00"},
           TCase{"neither", kCustomerSmythe, kInvoiceBeforeJanuary, false, false, "$5.00"},
       }) {
    SCOPED_TRACE(c.Name);
    const TReportPages pages = Print(c.Customer, c.Invoice);
    const TPageQuery query(pages);
    for (const char* title : {"Product No.", "Extended", "Sub Total", "Tax"})
      EXPECT_EQ(query.Find(title).has_value(), c.Items) << title;
    for (const char* title : {"Payment Date", "Check No.", "Total Payments"})
      EXPECT_EQ(query.Find(title).has_value(), c.Payments) << title;
    EXPECT_EQ(AmountBeside(query, "Balance"), c.Balance);
  }
}

TEST_F(InvoiceReportTest, ALongInvoiceNumbersEveryPageButTheFirst) {
  const TReportPages pages = Print(kCustomerSixtyItems, kInvoiceSixtyItems);
  const TPageQuery query(pages);
  ASSERT_GE(query.PageCount(), 2);
  for (int page = 1; page <= query.PageCount(); ++page) {
    SCOPED_TRACE(page);
    QStringList footer;
    for (const TTextCommand* text : query.Commands<TTextCommand>(page))
      if (text->Line.Kind == TBandKind::PageFooter) footer << text->Text;
    footer.sort();
    EXPECT_EQ(footer.join('|'), page == 1 ? QString("Belvane") : QString::number(page) + "|Belvane");
  }
  // Every item printed once, the Sub Total under the last.
  EXPECT_EQ(query.FindAll("$1.00").size(), 2u * kSixtyItems);
  EXPECT_EQ(AmountBeside(query, "Sub Total"), "$60.00");
  EXPECT_EQ(query.Find("Sub Total")->Page, query.PageCount());
}

// A block without name and address keeps only its city line, moved up to
// where the name would be, and the city line prints even when it is only
// its separator.
TEST_F(InvoiceReportTest, AnEmptySellerAndACustomerWithoutCityPrintTheBareCityLine) {
  ClearSeller();
  const TReportPages pages = Print(kCustomerSmythe, kInvoiceBeforeJanuary);
  const TPageQuery query(pages);
  // The separator; the blank that would stand before the zip prints
  // nothing at the end of the line.
  const std::vector<TFoundText> bare = query.FindAll(" ,");
  ASSERT_EQ(bare.size(), 2u);
  // The seller's (centred, at the block's top) and the customer's, under
  // the name and address.
  const TFoundText seller = bare[0].Box().Left < bare[1].Box().Left ? bare[1] : bare[0];
  const TFoundText customer = bare[0].Box().Left < bare[1].Box().Left ? bare[0] : bare[1];
  EXPECT_EQ(seller.Box().Top - InchesToUnits(0.5), InchesToUnits(1.7));
  // The customer's lines follow each other down the block, evenly.
  const TRectU name = query.Find("Jane Smythe")->Box();
  const TRectU address = query.Find("4 Elm Rd")->Box();
  EXPECT_GE(address.Top, name.Bottom());
  EXPECT_EQ(customer.Box().Top - address.Top, address.Top - name.Top);
  EXPECT_EQ(name.Top, query.Find("Customer:")->Box().Top);
}

// Each field of the head filled to its size with the widest letters: every
// one prints whole in bold 12 pt, a line too long for the body going on in
// the next one, and what lies below moves down rather than being printed
// over. Read back from the PDF, with the breaks the wrapping made taken as
// the blanks they replaced.
TEST_F(InvoiceReportTest, EveryFieldOfTheHeadPrintsWholeAtItsLongest) {
  // Capital Ws with a blank every ten characters, never at either end.
  const auto wide = [](int length) {
    QString text;
    for (int i = 0; i < length; ++i) text += i % 10 == 5 ? u' ' : u'W';
    return text;
  };
  const auto set = [&](const char* table, const char* idField, const char* id,
                       std::vector<std::pair<const char*, QString>> values) {
    Change(table, idField, id, [&](dataset::TDataSet& row) {
      for (const auto& [field, value] : values) row.FieldByName(field)->SetAsString(ToEngineText(value));
    });
  };
  set("user", "UserID", kSeller, {{"Name", wide(50)}, {"Address", wide(50)}});
  set("customer", "CustomerID", kCustomerSmith, {{"FirstName", wide(25)}, {"LastName", wide(25)}, {"Address", wide(50)}});
  for (const char* id : {kCitySeller, kCityCustomer}) set("city", "CityID", id, {{"City", wide(30)}});
  for (const char* id : {kStateSeller, kStateCustomer}) set("state", "StateID", id, {{"State", wide(2)}});
  for (const char* id : {kZipSeller, kZipCustomer}) set("zip", "ZipID", id, {{"Zip", wide(10)}});
  set("invoice", "InvoiceID", kInvoice17, {{"InvoiceNo", "2147483647"}, {"InvoiceDate", "12/28/2024"}});
  const QString cityLine = wide(30) + " , " + wide(2) + " " + wide(10);
  const QStringList fields = {wide(50), wide(25) + " " + wide(25), cityLine, "Invoice No.: 2147483647",
                              "Invoice Date: 12/28/2024"};

  struct TCase {
    const char* Name;
    TPageMargins Margins;
  };
  for (const TCase& c : {TCase{"the usual margins", {}}, TCase{"wider side margins", {0.5, 0.5, 1.0, 1.0}}}) {
    SCOPED_TRACE(c.Name);
    const TReportPages pages = Print(kCustomerSmith, kInvoice17, c.Margins);
    TempDir dir;
    const QString file = QString::fromStdString(dir.File("invoice.pdf"));
    MakeExporter(TExportFormat::Pdf)->Export(pages, file);
    const QString text = PdfText(file).simplified();
    for (const QString& field : fields) EXPECT_TRUE(text.contains(field)) << field.toStdString() << "\n" << text.toStdString();
    // The seller's and the customer's address, each once.
    EXPECT_EQ(text.count(wide(50)), 3) << text.toStdString();

    const TPageQuery query(pages);
    const TUnit left = InchesToUnits(c.Margins.Left);
    const TUnit right = InchesToUnits(8.5 - c.Margins.Right);
    const std::vector<const TTextCommand*> texts = query.Commands<TTextCommand>(1);
    for (const TTextCommand* a : texts) {
      EXPECT_GE(a->Box.Left, left) << a->Text.toStdString();
      EXPECT_LE(a->Box.Right(), right) << a->Text.toStdString();
      if (a->Text.contains(u'W')) {
        EXPECT_EQ(a->Font, (TFontStyle{"Tahoma", 120, true})) << a->Text.toStdString();
      }
      for (const TTextCommand* b : texts) {
        const bool apart = a == b || a->Box.Right() <= b->Box.Left || b->Box.Right() <= a->Box.Left ||
                           a->Box.Bottom() <= b->Box.Top || b->Box.Bottom() <= a->Box.Top;
        EXPECT_TRUE(apart) << a->Text.toStdString() << " over " << b->Text.toStdString();
      }
    }
    // The rule under the blocks lies below the customer's last line, and the
    // items' titles below the rule.
    TUnit blocksEnd = 0;
    for (const TFoundText& found : query.FindContaining("W")) blocksEnd = std::max(blocksEnd, found.Box().Bottom());
    const auto rules = query.Commands<TLineCommand>(1);
    ASSERT_FALSE(rules.empty());
    EXPECT_GE(rules.front()->Y1, blocksEnd);
    EXPECT_GE(query.Find("Product No.")->Box().Top, rules.front()->Y1);
  }
}

// An address of the field's full length fits the line beside "Customer:",
// which reaches the body's right edge: it prints on one line.
TEST_F(InvoiceReportTest, ALongCustomerAddressPrintsWholeOnItsLine) {
  const QString address = "Apartment 4711, Sunnyside Residential Tower, 12345";
  Change("customer", "CustomerID", kCustomerSmith,
         [&](dataset::TDataSet& customer) { customer.FieldByName("Address")->SetAsString(ToEngineText(address)); });
  const TReportPages pages = PrintSeventeen();
  const TPageQuery query(pages);
  // One text, between the name and the city line.
  ASSERT_TRUE(query.Find(address));
  EXPECT_GT(query.Find(address)->Box().Top, query.Find("John Smith")->Box().Top);
  EXPECT_LT(query.Find(address)->Box().Top, query.Find("Shelbyville , OH 44101")->Box().Top);
  TempDir dir;
  const QString file = QString::fromStdString(dir.File("invoice.pdf"));
  MakeExporter(TExportFormat::Pdf)->Export(pages, file);
  EXPECT_TRUE(PdfText(file).contains(address)) << PdfText(file).toStdString();
}

TEST_F(InvoiceReportTest, TheFilterTakesIdentifiersHoldingAQuote) {
  const TReportPages pages = Print(kCustomerOBrien, kInvoiceOBrien2);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_EQ(AmountBeside(query, "Invoice No.:"), "2");
  EXPECT_TRUE(query.Find("Pat O'Brien"));
}

TEST_F(InvoiceReportTest, TheLogoPrintsInProportionAtTheTopLeft) {
  {
    const TReportPages pages = PrintSeventeen();
    EXPECT_TRUE(TPageQuery(pages).Commands<TImageCommand>(1).empty());
  }
  QImage wide(420, 80, QImage::Format_RGB32);
  wide.fill(Qt::red);
  Change("user", "UserID", kSeller,
         [&](dataset::TDataSet& user) { user.FieldByName("Logo")->SetAsString(LogoBitmapBytes(wide)); });
  const TReportPages pages = PrintSeventeen();
  const auto images = TPageQuery(pages).Commands<TImageCommand>(1);
  ASSERT_EQ(images.size(), 1u);
  // 4.2 by 1.6 in: a 420 x 80 picture fills the width, 0.8 in high,
  // centred down the box; the margins are 0.5 in.
  const TRectU& box = images[0]->Box;
  EXPECT_EQ(box.Left, InchesToUnits(0.5));
  EXPECT_EQ(box.Width, InchesToUnits(4.2));
  EXPECT_NEAR(box.Height, InchesToUnits(0.8), 1);
  EXPECT_NEAR(box.Top, InchesToUnits(0.5) + InchesToUnits(0.4), 1);
  EXPECT_EQ(images[0]->Image.pixelColor(10, 10), QColor(Qt::red));
}

// Wider margins move the left edge and pull the right-hand items in with
// the right edge: nothing passes the right margin.
TEST_F(InvoiceReportTest, TheMarginsHoldTheWholeInvoice) {
  const TReportPages pages = Print(kCustomerSmith, kInvoice17, TPageMargins{1.0, 0.5, 1.25, 1.0});
  const TPageQuery query(pages);
  EXPECT_EQ(query.Find("Customer:")->Box().Left, InchesToUnits(1.25));
  EXPECT_EQ(query.Find("Customer:")->Box().Top, InchesToUnits(1.0) + InchesToUnits(2.5));
  const TUnit rightEdge = InchesToUnits(8.5 - 1.0);
  for (const TTextCommand* text : query.Commands<TTextCommand>(1))
    EXPECT_LE(text->Box.Right(), rightEdge) << text->Text.toStdString();
  for (const TLineCommand* line : query.Commands<TLineCommand>(1)) EXPECT_LE(line->X2, rightEdge);
  for (const char* rightAligned : {"Invoice", "17", "Extended", "$15.90"})
    EXPECT_NEAR(query.Find(rightAligned)->Box().Right(), rightEdge, 2) << rightAligned;
  const TUnit bodyCentre = (InchesToUnits(1.25) + rightEdge) / 2;
  const TFoundText seller = *query.Find("Ann Seller");
  EXPECT_NEAR(seller.Box().Left + seller.Box().Width / 2, bodyCentre, 2);
}

// Each format read back by its own reader, with the customer's name made
// of every character one of them must escape.
TEST_F(InvoiceReportTest, EveryExportOfTheInvoiceReadsBackWithTheNameIntact) {
  const QString nasty = QString::fromUtf8("Smith & <Sons>, \"Jr\" {é}");
  Change("customer", "CustomerID", kCustomerSmith, [](dataset::TDataSet& customer) {
    customer.FieldByName("FirstName")->SetAsString(ToEngineText("Smith & <Sons>,"));
    customer.FieldByName("LastName")->SetAsString(ToEngineText(QString::fromUtf8("\"Jr\" {é}")));
  });
  const TReportPages pages = PrintSeventeen();
  ASSERT_TRUE(TPageQuery(pages).Find(nasty));

  TempDir dir;
  const auto joined = [](const QJsonArray& rows) {
    QStringList texts;
    for (const QJsonValue& row : rows)
      for (const QJsonValue& cell : row.toArray()) texts << cell.toString();
    return texts.join('\n');
  };
  struct TCase {
    TExportFormat Format;
    const char* File;
    std::function<QString(const QString&)> Read;
  };
  const TCase cases[] = {
      {TExportFormat::Pdf, "invoice.pdf", [](const QString& f) { return PdfText(f); }},
      {TExportFormat::Xml, "invoice.xml",
       [](const QString& f) {
         CheckXml(f);
         QStringList texts;
         const int count = XmlXPath(f, "count(//text)").toInt();
         for (int i = 1; i <= count; ++i) texts << XmlXPath(f, QString("string((//text)[%1])").arg(i));
         return texts.join('\n');
       }},
      {TExportFormat::Excel, "invoice.xls",
       [](const QString& f) {
         QStringList texts;
         for (const QJsonValue& cell : ExcelCells(f)) texts << cell.toArray().at(3).toString();
         return texts.join('\n');
       }},
      {TExportFormat::Html, "invoice.htm", [](const QString& f) { return HtmlTexts(f).join('\n'); }},
      {TExportFormat::Wmf, "invoice.wmf",
       [](const QString& f) { return QString::fromLatin1(WmfSvgBytes(f)); }},
      {TExportFormat::Csv, "invoice.csv", [&](const QString& f) { return joined(CsvRecords(f)); }},
      {TExportFormat::Text, "invoice.txt",
       [](const QString& f) {
         QFile file(f);
         return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
       }},
      {TExportFormat::Rtf, "invoice.rtf", [](const QString& f) { return RtfText(f); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const QString file = QString::fromStdString(dir.File(c.File));
    MakeExporter(c.Format)->Export(pages, file);
    const QString read = c.Read(file);
    // The metafile holds its texts as Windows-1252 bytes.
    const QString name = c.Format == TExportFormat::Wmf ? QString::fromLatin1(Win1252Bytes(nasty)) : nasty;
    for (const QString& text : {name, QString("Invoice No.:"), QString("Sub Total"), QString("$19.00"),
                                QString("$15.90"), QString("Shelbyville , OH 44101")})
      EXPECT_TRUE(read.contains(text)) << text.toStdString() << " in\n" << read.toStdString();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

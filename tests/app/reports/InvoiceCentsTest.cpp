// Invoices made as the consultant makes them, through the customer window,
// the invoice window, the item and payment dialogs, then printed and
// listed: every amount shows one way in the cents worked out here in
// integers (halves of a cent up), an invoice paid the total it shows
// settles at $0.00 and is paid and not open, a cent over is open and paid,
// and the printed invoice adds up: Sub Total + Tax = Total Payments +
// Balance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CentsOracle.h"
#include "ListReportTesting.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/reports/PrintSelectedInvoice.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "app/widgets/DBCheckBox.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"
#include "app/widgets/LookupListModel.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A line as typed into the item dialog: a discount in dollars, or in
// percent, or none.
struct TCentsLine {
  int Quantity;
  const char* Price;
  const char* DiscountDollars = nullptr;
  const char* DiscountPercent = nullptr;
};

// Paid whatever the invoice shows it still owes.
constexpr std::int64_t kRest = -1;

struct TCentsInvoice {
  const char* Name;
  std::vector<TCentsLine> Lines;
  const char* Rate;
  bool TaxIncludesDiscount;
  std::vector<std::int64_t> PaymentCents;
  // Payments typed as written here, after those above.
  std::vector<const char*> TypedPayments = {};
  // The rate is typed and its box never left: the item button, which takes
  // no focus, is the next thing clicked.
  bool RateStaysInItsBox = false;
};

// "10.825" in 1/10,000 (at most four decimals, as the boxes take them).
std::int64_t UnitsOf(const std::string& text) {
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  fraction.resize(4, '0');
  return std::stoll(text.substr(0, point)) * 10000 + std::stoll(fraction);
}

// The cents the Amount box keeps of Text: it takes no digit past the
// second decimal ("10.815" keeps 10.81).
std::int64_t CentsKept(const std::string& text) {
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1, 2);
  fraction.resize(2, '0');
  return std::stoll(text.substr(0, point)) * 100 + std::stoll(fraction);
}

// One line in 1/10,000 as the item dialog stores it: a percent discount is
// kept unrounded and read back to the unit, halves to even.
struct TLineUnits {
  std::int64_t Price;
  std::int64_t Discount;
  std::int64_t Total;
};

TLineUnits LineUnitsOf(const TCentsLine& line) {
  TLineUnits units{UnitsOf(line.Price), 0, 0};
  if (line.DiscountDollars) units.Discount = UnitsOf(line.DiscountDollars);
  // Percent in 1/10,000 of a percent, so the discount is pp x Q x P / 10^6.
  if (line.DiscountPercent)
    units.Discount = DivideHalfEven(UnitsOf(line.DiscountPercent) * line.Quantity * units.Price, 1000000);
  units.Total = line.Quantity * units.Price - units.Discount;
  return units;
}

// The invoice in 1/10,000 and the cents shown.
struct TCentsExpected {
  std::vector<TLineUnits> Lines;
  std::int64_t SubTotal = 0;
  std::int64_t Total = 0;
  std::vector<std::int64_t> PaymentCents;
  // As typed into the Amount box, one per payment.
  std::vector<QString> PaymentTexts;
  std::int64_t ShownSubTotal = 0;
  std::int64_t ShownTotal = 0;
  std::int64_t ShownPayments = 0;
  // What the consultant sees owed: the total shown less the payments.
  std::int64_t ShownBalance = 0;
};

// Cents as typed into the Amount box: "10.83", or "10" where the box takes
// no decimals (whole dollars only).
QString Typed(std::int64_t cents, int decimals) {
  if (decimals == 0) return QString::number(cents / 100);
  return QString::number(cents / 100) + "." + QString::number(cents % 100).rightJustified(2, '0');
}

// The payments typed with Decimals (2, or 0 for a currency without any).
TCentsExpected ExpectedOf(const TCentsInvoice& c, int decimals) {
  TCentsExpected e;
  std::int64_t discounts = 0;
  for (const TCentsLine& line : c.Lines) {
    e.Lines.push_back(LineUnitsOf(line));
    e.SubTotal += e.Lines.back().Total;
    discounts += e.Lines.back().Discount;
  }
  const std::int64_t taxed = c.TaxIncludesDiscount ? e.SubTotal : e.SubTotal + discounts;
  // The rate in 1/10,000 of a percent: tax = taxed x rate / 10^6.
  e.Total = e.SubTotal + DivideHalfEven(taxed * UnitsOf(c.Rate), 1000000);
  e.ShownSubTotal = CentsUp(e.SubTotal);
  e.ShownTotal = CentsUp(e.Total);
  for (std::int64_t cents : c.PaymentCents) {
    e.PaymentCents.push_back(cents == kRest ? e.ShownTotal - e.ShownPayments : cents);
    e.PaymentTexts.push_back(Typed(e.PaymentCents.back(), decimals));
    e.ShownPayments += e.PaymentCents.back();
  }
  for (const char* typed : c.TypedPayments) {
    e.PaymentCents.push_back(CentsKept(typed));
    e.PaymentTexts.push_back(typed);
    e.ShownPayments += e.PaymentCents.back();
  }
  e.ShownBalance = e.ShownTotal - e.ShownPayments;
  return e;
}

class InvoiceCentsTest : public ListReportTest {
 protected:
  InvoiceCentsTest() {
    InstallPrintSelectedInvoice(Records().Commands);
    auto products = PrivateTable("product");
    EXPECT_TRUE(LocateId(*products, "ProductID", rows::kProductB2));
    products->Edit();
    products->FieldByName("ProductOnHand")->SetAsInteger(100000);
    products->Post();
  }

  static void Activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  static void TypeInto(QLineEdit& edit, const QString& text, QWidget& next) {
    edit.setFocus(Qt::TabFocusReason);
    edit.selectAll();
    QTest::keyClicks(&edit, text);
    next.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }

  void AddLine(TfrmInvoice& invoice, const TCentsLine& line) {
    Prompts.ExpectModal<TfrmItem>([&](TfrmItem& item) {
      Activate(item);
      emit item.cboCategory->activated(item.cboCategory->GetListModel().FindText("Skin", false));
      emit item.cboProduct->activated(item.cboProduct->GetListModel().FindText("B2", false));
      TypeInto(*item.edtPrice, line.Price, *item.edtQuantity);
      item.edtQuantity->setFocus(Qt::TabFocusReason);
      item.edtQuantity->selectAll();
      QTest::keyClicks(item.edtQuantity, QString::number(line.Quantity));
      if (line.DiscountDollars) TypeInto(*item.edtDiscount, line.DiscountDollars, *item.edtPercent);
      if (line.DiscountPercent) TypeInto(*item.edtPercent, line.DiscountPercent, *item.edtDiscount);
      item.btnOK->click();
      return item.result();
    });
    invoice.btnNewItem->click();
  }

  void AddPayment(TfrmInvoice& invoice, const QString& amount) {
    Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& payment) {
      Activate(payment);
      TypeInto(*payment.edtAmount, amount, *payment.edtCheckNo);
      payment.btnOK->click();
      return payment.result();
    });
    invoice.btnAddPayment->click();
  }

  static QString FooterOf(TDBGrid& grid, const std::string& field) {
    return grid.Columns().At(static_cast<std::size_t>(grid.Columns().IndexOf(field))).FooterValue;
  }

  // The texts of Fields in every row the grid shows.
  static std::vector<QStringList> Cells(TDBGrid& grid, const std::vector<std::string>& fields) {
    std::vector<QStringList> rows;
    auto* view = grid.findChild<QTableView*>();
    if (view == nullptr) return rows;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      QStringList cells;
      for (const std::string& field : fields)
        cells << view->model()->data(view->model()->index(row, grid.Columns().IndexOf(field))).toString();
      rows.push_back(cells);
    }
    return rows;
  }

  // The printed amount of the line whose text before it is Title.
  static QString PrintedBeside(const QString& text, const QString& title) {
    const QRegularExpression line("^\\s*" + QRegularExpression::escape(title) + "\\s+(\\S+)\\s*$",
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1) : "<no " + title + ">";
  }

  // The printed lines whose first column is First, in columns.
  static std::vector<QStringList> PrintedRows(const QString& text, const QString& first) {
    std::vector<QStringList> rows;
    for (const QString& line : text.split('\n')) {
      const QStringList columns = line.trimmed().split(QRegularExpression("\\s{2,}"));
      if (columns.front() == first) rows.push_back(columns);
    }
    return rows;
  }

  // The text of the customer window's selected invoice as Print Selected
  // Invoice prints it, read back from its PDF.
  QString PrintedInvoice(TfrmCustomer& customer) {
    ExpectOptions(nullptr);
    const std::optional<TReportPages> pages = ReadPreviewWhile<TReportPages>(
        [&] { customer.btnPrint->click(); }, [](TfrmPreview& preview) { return preview.Pages(); });
    Prompts.VerifyDone();
    EXPECT_TRUE(pages);
    return pages ? PdfOf(*pages) : QString();
  }

  // Shown units (cents, or whole dollars with no decimals) in the test's
  // formats: "$1,234.56", "$1,235".
  static QString MoneyAt(std::int64_t shown, int decimals) {
    if (decimals == 2) return Dollars(shown);
    const QString cents = Dollars(shown * 100);
    return cents.left(cents.size() - 3);
  }

  // Makes each invoice of Cases as the consultant does, for a customer of
  // its own (ids Prefix1000 on), through the customer window, the invoice
  // window and the item and payment dialogs; then checks every amount the
  // windows show, the printed invoice and the Open and Paid lists against
  // the amounts worked out here. The invoice window shows two decimals; the
  // grids and the paper show the currency's Decimals.
  void CheckInvoices(const std::vector<TCentsInvoice>& cases, const std::string& prefix, int decimals) {
    const auto shown = [decimals](std::int64_t units) { return ShownAt(units, decimals); };
    const auto money = [decimals](std::int64_t shownUnits) { return MoneyAt(shownUnits, decimals); };
    for (std::size_t n = 0; n < cases.size(); ++n)
      Data.AddRow("customer", {{"CustomerID", prefix + std::to_string(1000 + n)},
                               {"FirstName", "Cents"},
                               {"LastName", std::to_string(n)}});
    std::unique_ptr<TfrmCustomer> customer = OpenCustomerWindow(prefix + "1000");

    std::vector<QString> open, paid, ours;
    for (std::size_t n = 0; n < cases.size(); ++n) {
      const TCentsInvoice& c = cases[n];
      SCOPED_TRACE(c.Name);
      const TCentsExpected e = ExpectedOf(c, decimals);
      std::int64_t paidUnits = 0;
      for (std::int64_t cents : e.PaymentCents) paidUnits += cents * 100;
      ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", prefix + std::to_string(1000 + n)));

      std::string invoiceId;
      Prompts.ExpectModal<TfrmInvoice>([&](TfrmInvoice& invoice) {
        Activate(invoice);
        invoiceId = invoice.CurrentInvoiceId();
        if (c.RateStaysInItsBox) {
          invoice.edtTaxRate->setFocus(Qt::MouseFocusReason);
          invoice.edtTaxRate->selectAll();
          QTest::keyClicks(invoice.edtTaxRate, c.Rate);
        } else {
          TypeInto(*invoice.edtTaxRate, c.Rate, *invoice.chkTaxIncludesDiscount);
        }
        if (c.TaxIncludesDiscount) invoice.chkTaxIncludesDiscount->click();
        for (const TCentsLine& line : c.Lines) AddLine(invoice, line);
        for (const QString& amount : e.PaymentTexts) AddPayment(invoice, amount);

        EXPECT_EQ(FooterOf(*invoice.gridItem, "ItemTotal"), Dollars(e.ShownTotal));
        EXPECT_EQ(FooterOf(*invoice.gridPayment, "Amount"), Dollars(e.ShownPayments));
        EXPECT_EQ(invoice.lblBalance->text(), Dollars(e.ShownBalance));
        std::vector<QStringList> lines;
        for (const TLineUnits& line : e.Lines)
          lines.push_back({money(shown(line.Price)), money(shown(line.Discount)), money(shown(line.Total))});
        const std::vector<QStringList> itemRows = Cells(*invoice.gridItem, {"ItemPrice", "ItemDiscount", "ItemTotal"});
        EXPECT_FALSE(itemRows.empty());
        for (const QStringList& row : itemRows)
          EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row.join(" ").toStdString();
        std::vector<QString> payments;
        for (std::int64_t cents : e.PaymentCents) payments.push_back(money(shown(cents * 100)));
        const std::vector<QStringList> paymentRows = Cells(*invoice.gridPayment, {"Amount"});
        EXPECT_EQ(paymentRows.size(), payments.size());
        for (const QStringList& row : paymentRows)
          EXPECT_NE(std::find(payments.begin(), payments.end(), row.front()), payments.end())
              << row.front().toStdString();
        invoice.btnClose->click();
        return invoice.result();
      });
      customer->btnNewInvoice->click();
      Prompts.VerifyDone();
      ASSERT_EQ(customer->CurrentInvoiceId(), invoiceId);

      // The customer window: the invoice's row, and the customer's footers
      // in the invoice window's two decimals.
      const std::vector<std::string> fields = {"InvoiceTotal", "InvoicePayments", "InvoiceBalance"};
      const std::int64_t printedBalance = shown(e.Total - paidUnits);
      const QStringList cells = {money(shown(e.Total)), money(shown(paidUnits)), money(printedBalance)};
      const QStringList footers = {Dollars(e.ShownTotal), Dollars(e.ShownPayments), Dollars(e.ShownBalance)};
      const std::vector<QStringList> rows = Cells(*customer->gridInvoice, fields);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows.front(), cells);
      for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(FooterOf(*customer->gridInvoice, fields[i]), footers[static_cast<int>(i)]) << fields[i];

      // The printed invoice: it adds up in the amounts it prints.
      const QString text = PrintedInvoice(*customer);
      const std::int64_t subTotal = shown(e.SubTotal);
      const std::int64_t tax = shown(e.Total) - subTotal;
      EXPECT_EQ(PrintedBeside(text, "Sub Total"), money(subTotal)) << text.toStdString();
      EXPECT_EQ(PrintedBeside(text, "Tax"), money(tax));
      EXPECT_EQ(PrintedBeside(text, "Balance"), money(printedBalance));
      if (!e.PaymentCents.empty()) {
        EXPECT_EQ(PrintedBeside(text, "Total Payments"), money(shown(paidUnits)));
      }
      EXPECT_EQ(subTotal + tax, shown(paidUnits) + printedBalance);
      std::vector<QStringList> printedLines = PrintedRows(text, "B2"), expectedLines;
      for (std::size_t i = 0; i < e.Lines.size(); ++i)
        expectedLines.push_back({"B2", "Toner", money(shown(e.Lines[i].Price)), QString::number(c.Lines[i].Quantity),
                                 money(shown(e.Lines[i].Discount)), money(shown(e.Lines[i].Total))});
      std::sort(printedLines.begin(), printedLines.end());
      std::sort(expectedLines.begin(), expectedLines.end());
      EXPECT_EQ(printedLines, expectedLines);
      std::vector<QString> printedPayments, expectedPayments;
      for (const QStringList& row : PrintedRows(text, "1/15/2024")) printedPayments.push_back(row.back());
      for (std::int64_t cents : e.PaymentCents) expectedPayments.push_back(money(shown(cents * 100)));
      std::sort(printedPayments.begin(), printedPayments.end());
      std::sort(expectedPayments.begin(), expectedPayments.end());
      EXPECT_EQ(printedPayments, expectedPayments);

      const QString number =
          QString::fromStdString(Value("invoice", "InvoiceID", invoiceId, "InvoiceNo").value_or(""));
      ours.push_back(number);
      if (printedBalance != 0) open.push_back(number);
      if (printedBalance <= 0) paid.push_back(number);
    }

    // Open: a balance printed other than nothing; Paid: nothing or less
    // printed.
    customer.reset();
    const auto oursIn = [&](std::vector<QString> listed) {
      listed.erase(std::remove_if(listed.begin(), listed.end(),
                                  [&](const QString& n) { return std::find(ours.begin(), ours.end(), n) == ours.end(); }),
                   listed.end());
      std::sort(listed.begin(), listed.end());
      return listed;
    };
    std::sort(open.begin(), open.end());
    std::sort(paid.begin(), paid.end());
    EXPECT_EQ(oursIn(Listed("Open")), open);
    EXPECT_EQ(oursIn(Listed("Paid")), paid);
  }

  // The invoice numbers the Invoice List Summary lists for 1/15/2024 with
  // Status, run from the customer window as the consultant runs it.
  std::vector<QString> Listed(const QString& status) {
    ExpectOptions([status](TfrmReportOptions& dialog) {
      dialog.SetDates(Day(2024, 1, 15), Day(2024, 1, 15));
      for (QRadioButton* button : dialog.rgStatus->findChildren<QRadioButton*>())
        if (button->text().remove('&') == status) button->setChecked(true);
      dialog.chkCurrentCustomer->setChecked(false);
    });
    const std::optional<TReportPages> pages = RunFromWindow(RunInvoiceListSummary);
    Prompts.VerifyDone();
    return pages ? InvoiceListNumbers(*pages) : std::vector<QString>{};
  }
};

TEST_F(InvoiceCentsTest, EveryAmountShowsItsCentsAndThePrintedInvoiceAddsUp) {
  const std::vector<TCentsInvoice> cases = {
      // $10.00 at 8.25 % is 10.825: shown $10.83 everywhere.
      {"10.00 at 8.25% paid the 10.83 shown", {{1, "10.00"}}, "8.25", false, {1083}},
      {"10.00 at 8.25% paid 10.82", {{1, "10.00"}}, "8.25", false, {1082}},
      {"10.00 at 8.25% paid a cent over", {{1, "10.00"}}, "8.25", false, {1084}},
      {"10.00 at 8.25% paid in parts", {{1, "10.00"}}, "8.25", false, {500, 583}},
      // Stored amounts whose binary form lies under the half.
      {"a price of 10.825", {{1, "10.825"}}, "0", false, {1083}},
      {"prices of 1.005 and 2.675", {{1, "1.005"}, {1, "2.675"}}, "0", false, {368}},
      // At 10 % every amount ending in 5 cents has half a cent of tax.
      {"1.15 at 10%", {{1, "1.15"}}, "10", false, {127}},
      {"0.05 at 10%, nothing paid", {{1, "0.05"}}, "10", false, {}},
      {"3 x 0.15 at 10%", {{3, "0.15"}}, "10", true, {kRest}},
      {"a dollar discount, taxed after it", {{2, "10.00", "1.00"}}, "8.25", true, {kRest}},
      {"a dollar discount, taxed before it", {{2, "10.00", "1.00"}}, "8.25", false, {1000, kRest}},
      {"a percent discount, taxed before it", {{3, "9.99", nullptr, "10"}}, "8.25", false, {kRest}},
      {"a percent discount, taxed after it", {{3, "9.99", nullptr, "12.5"}}, "8.25", true, {1000, 1000, kRest}},
      // Items 104.303, tax 9.26475: Sub Total $104.30, Tax $9.27, total
      // $113.57.
      {"104.303 and tax 9.26475", {{3, "9.99", nullptr, "10"}, {1, "82.33", "5.00"}}, "8.25", false, {11357}},
      {"many items at 8.25%, paid in three parts",
       {{1, "1.99"},
        {2, "2.49"},
        {3, "3.75", "0.50"},
        {1, "4.00", nullptr, "15"},
        {4, "5.55"},
        {1, "6.65", nullptr, "7.5"},
        {2, "7.77"},
        {1, "8.85"},
        {5, "0.99", "0.01"},
        {1, "12.15"},
        {3, "14.45", nullptr, "33.33"},
        {1, "19.95"}},
       "8.25",
       false,
       {2000, 3000, kRest}},
      {"thousands at 10%", {{1, "1234.55"}}, "10", false, {100000, kRest}},
      // The Amount box takes the two decimals shown, so what is paid is
      // what shows: "10.815" pays 10.81 and leaves $0.01 owed.
      {"10.82 paid 10.815 typed", {{1, "10.82"}}, "0", false, {}, {"10.815"}},
      {"10.99 paid 5.495 typed", {{1, "10.99"}}, "0", false, {}, {"5.495"}},
      // A rate typed and never left counts before the item is added, so
      // the total paid is the one with its tax.
      {"4.94% typed and never left, paid the total shown", {{1, "10.00"}}, "4.94", false, {kRest}, {}, true},
  };
  CheckInvoices(cases, "CNTC", 2);
}

// With a currency of no decimals the grids, the paper and the Open and Paid
// lists show whole dollars; the invoice window keeps its two decimals, and
// the Amount box takes none.
TEST_F(InvoiceCentsTest, WithNoCurrencyDecimalsThePaperAddsUpAndTheListsClassByWhatTheyPrint) {
  tarn::GetFormatSettings().CurrencyDecimals = 0;
  const std::vector<TCentsInvoice> cases = {
      {"10.98 paid 5", {{1, "10.98"}}, "0", false, {500}},
      // 0.40 owed prints $0: paid, not open.
      {"10.40 paid 10", {{1, "10.40"}}, "0", false, {1000}},
      {"10.00 at 8.25% paid 10", {{1, "10.00"}}, "8.25", false, {1000}},
      {"10.00 at 8.25% paid 11", {{1, "10.00"}}, "8.25", false, {1100}},
      {"3 x 9.99 less 10% at 8.25%, paid 20 and 9", {{3, "9.99", nullptr, "10"}}, "8.25", true, {2000, 900}},
  };
  CheckInvoices(cases, "CNTD", 0);
}

// Payments stored with more decimals than are shown (typed before the
// Amount box took only the decimals shown) stay as they are and show as
// before; the printed Tax is the stored total as shown less the Sub Total
// as shown: none at no rate, and never below none (a total stored before
// an item was added, as a run killed before the invoice was stored again
// left it, prints no tax rather than a negative one).
TEST_F(InvoiceCentsTest, PaymentsStoredWithMoreDecimalsStayAndThePaperShowsNoTaxAtNoRate) {
  struct TCase {
    const char* Name;
    int Decimals;
    const char* Price;
    const char* Rate;
    const char* Paid;
    // The total stored, when not the one the item and rate add up to.
    const char* StoredTotal;
    // Printed: Sub Total, Tax, Total Payments, Balance.
    const char* Printed[4];
  };
  const TCase cases[] = {
      {"10.82 paid 10.815", 2, "10.82", "0", "10.815", nullptr, {"$10.82", "$0.00", "$10.82", "$0.01"}},
      {"10.99 paid 5.495", 2, "10.99", "0", "5.495", nullptr, {"$10.99", "$0.00", "$5.50", "$5.50"}},
      {"10.98 paid 5.49, whole dollars", 0, "10.98", "0", "5.49", nullptr, {"$11", "$0", "$5", "$5"}},
      {"10.00 at 8.25% paid 5.49, whole dollars", 0, "10.00", "8.25", "5.49", nullptr, {"$10", "$1", "$5", "$5"}},
      {"10.00 at 8.25% stored as 5.00, paid 5.00", 2, "10.00", "8.25", "5.00", "5.00",
       {"$10.00", "$0.00", "$5.00", "$0.00"}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    tarn::GetFormatSettings().CurrencyDecimals = c.Decimals;
    const std::string id = "OLDPAY" + std::to_string(10 + n);
    const std::int64_t items = UnitsOf(c.Price);
    const std::int64_t total = items + DivideHalfEven(items * UnitsOf(c.Rate), 1000000);
    const std::int64_t paid = UnitsOf(c.Paid);
    const std::int64_t stored = c.StoredTotal ? UnitsOf(c.StoredTotal) : total;
    const auto money = [](std::int64_t units) { return QString::number(static_cast<double>(units) / 10000, 'f', 4); };
    Data.AddRow("customer", {{"CustomerID", id}, {"FirstName", "Old"}, {"LastName", "Payer"}});
    Data.AddRow("invoice", {{"InvoiceID", id},
                            {"CustomerID", id},
                            {"InvoiceNo", std::to_string(900 + n)},
                            {"InvoiceDate", "1/15/2024"},
                            {"InvoiceTax", c.Rate},
                            {"InvoiceTotal", money(stored).toStdString()},
                            {"InvoicePayments", money(paid).toStdString()},
                            {"InvoiceBalance", money(stored - paid).toStdString()}});
    AddItemRow(id, id, rows::kProductB2, 1, std::stod(c.Price), 0);
    Data.AddRow("payment", {{"PaymentID", id}, {"InvoiceID", id}, {"PaymentDate", "1/15/2024"}, {"Amount", c.Paid}});
    ++n;

    std::unique_ptr<TfrmCustomer> customer = OpenCustomerWindow(id, id);
    // The invoice window shows the payment as before, in two decimals.
    Prompts.ExpectModal<TfrmInvoice>([&](TfrmInvoice& invoice) {
      Activate(invoice);
      EXPECT_EQ(FooterOf(*invoice.gridPayment, "Amount"), Dollars(CentsUp(paid)));
      EXPECT_EQ(invoice.lblBalance->text(), Dollars(CentsUp(total - paid)));
      invoice.tblInvoice->Cancel();
      return int(QDialog::Rejected);
    });
    customer->btnEditInvoice->click();
    Prompts.VerifyDone();

    const QString text = PrintedInvoice(*customer);
    const QString titles[] = {"Sub Total", "Tax", "Total Payments", "Balance"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PrintedBeside(text, titles[i]), c.Printed[i]) << text.toStdString();
    // The printed amounts worked out here: the stored total and Sub Total
    // as shown, their difference the tax.
    const int d = c.Decimals;
    EXPECT_EQ(c.Printed[0], MoneyAt(ShownAt(items, d), d));
    EXPECT_EQ(c.Printed[1], MoneyAt(std::max<std::int64_t>(0, ShownAt(stored, d) - ShownAt(items, d)), d));
    EXPECT_EQ(c.Printed[2], MoneyAt(ShownAt(paid, d), d));
    EXPECT_EQ(c.Printed[3], MoneyAt(ShownAt(stored - paid, d), d));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

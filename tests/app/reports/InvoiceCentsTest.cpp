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
};

// "10.825" in 1/10,000 (at most four decimals, as the boxes take them).
std::int64_t UnitsOf(const std::string& text) {
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  fraction.resize(4, '0');
  return std::stoll(text.substr(0, point)) * 10000 + std::stoll(fraction);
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
  std::int64_t ShownSubTotal = 0;
  std::int64_t ShownTotal = 0;
  std::int64_t ShownPayments = 0;
  // What the consultant sees owed: the total shown less the payments.
  std::int64_t ShownBalance = 0;
};

TCentsExpected ExpectedOf(const TCentsInvoice& c) {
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
    e.ShownPayments += e.PaymentCents.back();
  }
  e.ShownBalance = e.ShownTotal - e.ShownPayments;
  return e;
}

// Cents as typed into the Amount box: "10.83".
QString Typed(std::int64_t cents) {
  return QString::number(cents / 100) + "." + QString::number(cents % 100).rightJustified(2, '0');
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

  void AddPayment(TfrmInvoice& invoice, std::int64_t cents) {
    Prompts.ExpectModal<TfrmPayment>([&](TfrmPayment& payment) {
      Activate(payment);
      TypeInto(*payment.edtAmount, Typed(cents), *payment.edtCheckNo);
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
  const TCentsInvoice cases[] = {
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
  };
  // A customer of each invoice's own, so its footers are that invoice's.
  for (std::size_t n = 0; n < std::size(cases); ++n)
    Data.AddRow("customer", {{"CustomerID", "CNTC" + std::to_string(1000 + n)},
                             {"FirstName", "Cents"},
                             {"LastName", std::to_string(n)}});
  std::unique_ptr<TfrmCustomer> customer = OpenCustomerWindow("CNTC1000");

  std::vector<QString> open, paid, ours;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const TCentsInvoice& c = cases[n];
    SCOPED_TRACE(c.Name);
    const TCentsExpected e = ExpectedOf(c);
    ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", "CNTC" + std::to_string(1000 + n)));

    std::string invoiceId;
    Prompts.ExpectModal<TfrmInvoice>([&](TfrmInvoice& invoice) {
      Activate(invoice);
      invoiceId = invoice.CurrentInvoiceId();
      TypeInto(*invoice.edtTaxRate, c.Rate, *invoice.chkTaxIncludesDiscount);
      if (c.TaxIncludesDiscount) invoice.chkTaxIncludesDiscount->click();
      for (const TCentsLine& line : c.Lines) AddLine(invoice, line);
      for (std::int64_t cents : e.PaymentCents) AddPayment(invoice, cents);

      EXPECT_EQ(FooterOf(*invoice.gridItem, "ItemTotal"), Dollars(e.ShownTotal));
      EXPECT_EQ(FooterOf(*invoice.gridPayment, "Amount"), Dollars(e.ShownPayments));
      EXPECT_EQ(invoice.lblBalance->text(), Dollars(e.ShownBalance));
      std::vector<QStringList> lines;
      for (const TLineUnits& line : e.Lines)
        lines.push_back({Dollars(CentsUp(line.Price)), Dollars(CentsUp(line.Discount)), Dollars(CentsUp(line.Total))});
      const std::vector<QStringList> itemRows = Cells(*invoice.gridItem, {"ItemPrice", "ItemDiscount", "ItemTotal"});
      EXPECT_FALSE(itemRows.empty());
      for (const QStringList& row : itemRows)
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row.join(" ").toStdString();
      std::vector<QString> payments;
      for (std::int64_t cents : e.PaymentCents) payments.push_back(Dollars(cents));
      const std::vector<QStringList> paymentRows = Cells(*invoice.gridPayment, {"Amount"});
      EXPECT_EQ(paymentRows.empty(), payments.empty());
      for (const QStringList& row : paymentRows)
        EXPECT_NE(std::find(payments.begin(), payments.end(), row.front()), payments.end())
            << row.front().toStdString();
      invoice.btnClose->click();
      return invoice.result();
    });
    customer->btnNewInvoice->click();
    Prompts.VerifyDone();
    ASSERT_EQ(customer->CurrentInvoiceId(), invoiceId);

    // The customer window: the invoice's row and the customer's footers.
    const std::vector<std::string> money = {"InvoiceTotal", "InvoicePayments", "InvoiceBalance"};
    const QStringList shown = {Dollars(e.ShownTotal), Dollars(e.ShownPayments), Dollars(e.ShownBalance)};
    const std::vector<QStringList> rows = Cells(*customer->gridInvoice, money);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front(), shown);
    for (std::size_t i = 0; i < money.size(); ++i)
      EXPECT_EQ(FooterOf(*customer->gridInvoice, money[i]), shown[static_cast<int>(i)]) << money[i];

    // The printed invoice, through Print Selected Invoice.
    ExpectOptions(nullptr);
    const std::optional<TReportPages> pages = ReadPreviewWhile<TReportPages>(
        [&] { customer->btnPrint->click(); }, [](TfrmPreview& preview) { return preview.Pages(); });
    Prompts.VerifyDone();
    ASSERT_TRUE(pages);
    const QString text = PdfOf(*pages);
    const std::int64_t tax = e.ShownTotal - e.ShownSubTotal;
    EXPECT_EQ(PrintedBeside(text, "Sub Total"), Dollars(e.ShownSubTotal)) << text.toStdString();
    EXPECT_EQ(PrintedBeside(text, "Tax"), Dollars(tax));
    EXPECT_EQ(PrintedBeside(text, "Balance"), Dollars(e.ShownBalance));
    if (!e.PaymentCents.empty()) {
      EXPECT_EQ(PrintedBeside(text, "Total Payments"), Dollars(e.ShownPayments));
    }
    EXPECT_EQ(e.ShownSubTotal + tax, e.ShownPayments + e.ShownBalance);
    std::vector<QStringList> printedLines = PrintedRows(text, "B2"), expectedLines;
    for (std::size_t i = 0; i < e.Lines.size(); ++i)
      expectedLines.push_back({"B2", "Toner", Dollars(CentsUp(e.Lines[i].Price)), QString::number(c.Lines[i].Quantity),
                               Dollars(CentsUp(e.Lines[i].Discount)), Dollars(CentsUp(e.Lines[i].Total))});
    std::sort(printedLines.begin(), printedLines.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    EXPECT_EQ(printedLines, expectedLines);
    std::vector<QString> printedPayments, expectedPayments;
    for (const QStringList& row : PrintedRows(text, "1/15/2024")) printedPayments.push_back(row.back());
    for (std::int64_t cents : e.PaymentCents) expectedPayments.push_back(Dollars(cents));
    std::sort(printedPayments.begin(), printedPayments.end());
    std::sort(expectedPayments.begin(), expectedPayments.end());
    EXPECT_EQ(printedPayments, expectedPayments);

    const QString number = QString::fromStdString(Value("invoice", "InvoiceID", invoiceId, "InvoiceNo").value_or(""));
    ours.push_back(number);
    if (e.ShownBalance != 0) open.push_back(number);
    if (e.ShownBalance <= 0) paid.push_back(number);
  }

  // Open: a balance shown other than $0.00; Paid: $0.00 or less shown.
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

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

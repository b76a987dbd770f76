// The invoice list: the date range with both days included, the open, paid
// and both selections (an invoice paid over is open and paid), one
// customer's invoices, the title lines, the sums, and "No records".
#include "app/reports/rptInvoiceListSummary.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "CentsOracle.h"
#include "ListReportTesting.h"
#include "app/records/InvoiceTotals.h"
#include "app/records/Money.h"
#include "engine/components/TarnDatabase.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class InvoiceListTest : public ListReportTest {
 protected:
  TReportPages Layout(const TInvoiceListChoice& choice) {
    TrptInvoiceListSummary report({}, choice, Clock.Now());
    return report.Layout();
  }

  static std::vector<QString> Numbers(const TReportPages& pages) { return InvoiceListNumbers(pages); }

  // Plays the user in the options dialog: the date range, the status and
  // Current Customer Only.
  void ExpectChoice(tarn::TDateTime begin, tarn::TDateTime end, const QString& status, bool currentCustomer) {
    ExpectOptions([=](TfrmReportOptions& dialog) {
      dialog.SetDates(begin, end);
      for (QRadioButton* button : dialog.rgStatus->findChildren<QRadioButton*>())
        if (button->text().remove('&') == status) button->setChecked(true);
      dialog.chkCurrentCustomer->setChecked(currentCustomer);
    });
  }
};

TEST_F(InvoiceListTest, TheInvoicesOfTheRangeAndStatusInDateOrder) {
  using S = TInvoiceStatus;
  const tarn::TDateTime first = Day(2024, 1, 1), last = Day(2024, 1, 31);
  struct TCase {
    const char* Name;
    tarn::TDateTime Begin;
    tarn::TDateTime End;
    TInvoiceStatus Status;
    const char* Customer;  // null: every customer
    std::vector<QString> Numbers;
    QString StatusLine;
  };
  for (const TCase& c : {
           // The first and the last day of the range are in it; 12/31 and
           // 2/1 are not.
           TCase{"both", first, last, S::Both, nullptr, {"8", "1", "3", "5", "2", "7", "18", "17"},
                 "Open & Paid Invoices"},
           // Invoice 8 is paid over (balance -2.00): open and paid alike.
           TCase{"open", first, last, S::Open, nullptr, {"8", "1", "3", "5", "7", "18", "17"}, "Open Invoices"},
           TCase{"paid", first, last, S::Paid, nullptr, {"8", "2"}, "Paid Invoices"},
           TCase{"one day", Day(2024, 1, 10), Day(2024, 1, 10), S::Both, nullptr, {"7"}, "Open & Paid Invoices"},
           TCase{"a customer with a quote in its id", first, last, S::Both, rows::kCustomerOBrien, {"1", "2", "7"},
                 "Open & Paid Invoices"},
       }) {
    SCOPED_TRACE(c.Name);
    TInvoiceListChoice choice{c.Begin, c.End, c.Status, std::nullopt};
    if (c.Customer != nullptr) choice.CustomerId = c.Customer;
    const TReportPages pages = Layout(choice);
    EXPECT_EQ(Numbers(pages), c.Numbers);
    const TPageQuery query(pages);
    for (const QString status : {"Open Invoices", "Paid Invoices", "Open & Paid Invoices"})
      EXPECT_EQ(query.Find(status).has_value(), status == c.StatusLine) << status.toStdString();
  }
}

TEST_F(InvoiceListTest, TitleLinesColumnsAndSumsAsPrinted) {
  const TReportPages pages = Layout({Day(2024, 1, 1), Day(2024, 1, 31), TInvoiceStatus::Both, std::nullopt});
  const QString text = PdfOf(pages);
  for (const char* expected :
       {"Invoice List", "Print Date/Time 1/15/2024 10:00:00 AM", "Invoices from 1/1/2024 to 1/31/2024",
        "Open & Paid Invoices", "Date", "Invoice No.", "Name", "Total", "Payments", "Balance", "1/31/2024",
        "Smith, John", "$20.90", "-$2.00", "8 Total Invoices", "$152.89", "$46.00", "$106.89"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

  const TPageQuery query(pages);
  ASSERT_TRUE(query.Find("Invoice List"));
  EXPECT_EQ(query.Find("Invoice List")->Font().SizeTenths, 120);
  EXPECT_TRUE(query.Find("Invoice List")->Font().Bold);
  ASSERT_TRUE(query.Find("Invoices from 1/1/2024 to 1/31/2024"));
  EXPECT_EQ(query.Find("Invoices from 1/1/2024 to 1/31/2024")->Font().SizeTenths, 120);
  // The amounts and their titles end at the right edge of their columns.
  ASSERT_TRUE(query.Find("Balance") && query.Find("$106.89"));
  EXPECT_EQ(query.Find("Balance")->Command->Align, TAlign::Right);
  EXPECT_NEAR(query.Find("Balance")->Box().Right(), query.Find("$106.89")->Box().Right(), 1);
}

// ---- Classed at whole cents ----

// An invoice worked out in integers apart from the program's money code:
// items and payment in cents, the discount and the tax in 1/10,000.
struct TCentsCase {
  const char* Name;
  std::int64_t ItemsCents;     // quantity x price
  std::int64_t DiscountUnits;  // in 1/10,000
  std::int64_t RateBasisPoints;
  bool TaxIncludesDiscount;
  std::int64_t PaidCents;
};

// The stored total and balance, in 1/10,000.
std::pair<std::int64_t, std::int64_t> ReferenceTotalAndBalance(const TCentsCase& c) {
  const std::int64_t items = c.ItemsCents * 100 - c.DiscountUnits;
  const std::int64_t taxed = c.TaxIncludesDiscount ? items : items + c.DiscountUnits;
  const std::int64_t total = items + DivideHalfEven(taxed * c.RateBasisPoints, 10000);
  return {total, total - c.PaidCents * 100};
}

TEST_F(InvoiceListTest, OpenAndPaidAreDecidedByTheBalanceInWholeCents) {
  const TCentsCase cases[] = {
      {"9.99 at 8.25% paid 10.81 leaves 0.0042", 999, 0, 825, true, 1081},
      {"33.33 at 8.25% paid 36.08 leaves -0.0003", 3333, 0, 825, true, 3608},
      {"9.99 at 8.25% paid 10.80 leaves a cent", 999, 0, 825, true, 1080},
      {"half a cent owed shows a cent", 10, 0, 500, true, 10},
      // 0.105 shows $0.11: paying that settles it, -0.005 shows $0.00.
      {"half a cent over shows no money", 10, 0, 500, true, 11},
      {"a cent and a half over shows a cent over", 10, 0, 500, true, 12},
      {"10.825 paid the 10.83 shown", 1000, 0, 825, true, 1083},
      {"10.825 paid 10.82", 1000, 0, 825, true, 1082},
      {"10.825 paid a cent over", 1000, 0, 825, true, 1084},
      {"3 x 9.99 less 10% taxed after it, paid 29.20", 2997, 2997, 825, true, 2920},
      {"3 x 9.99 less 10% taxed before it, paid 29.45", 2997, 2997, 825, false, 2945},
      {"paid exactly", 2000, 0, 1000, true, 2200},
      {"nothing paid", 2000, 0, 1000, true, 0},
      {"paid two dollars over", 2000, 0, 1000, true, 2400},
  };
  DB().Execute("DELETE FROM INVOICE");
  std::vector<QString> open, paid;
  int number = 100;
  for (const TCentsCase& c : cases) {
    ++number;
    // The program's own sums, stored as the invoice window stores them.
    const TInvoiceLines lines{1, c.ItemsCents * 100 - c.DiscountUnits, c.DiscountUnits, 1, c.PaidCents * 100};
    const tarn::TCurrency total =
        InvoiceTotals(lines, {c.RateBasisPoints / 100.0, c.TaxIncludesDiscount}).Total;
    const auto [referenceTotal, referenceBalance] = ReferenceTotalAndBalance(c);
    EXPECT_EQ(total, referenceTotal) << c.Name;
    auto invoice = PrivateTable("invoice");
    invoice->Append();
    invoice->FieldByName("InvoiceID")->SetAsString("CNT" + std::to_string(number));
    invoice->FieldByName("CustomerID")->SetAsString(rows::kCustomerSmith);
    invoice->FieldByName("InvoiceNo")->SetAsInteger(number);
    invoice->FieldByName("InvoiceDate")->SetAsDateTime(Day(2024, 1, 15));
    MoneyToField(*invoice->FieldByName("InvoiceTotal"), total);
    MoneyToField(*invoice->FieldByName("InvoicePayments"), c.PaidCents * 100);
    MoneyToField(*invoice->FieldByName("InvoiceBalance"), total - c.PaidCents * 100);
    invoice->Post();
    // The balance shown: the total shown less the payment.
    const std::int64_t owedCents = CentsUp(referenceTotal) - c.PaidCents;
    EXPECT_EQ(owedCents, CentsUp(referenceBalance)) << c.Name;
    if (owedCents != 0) open.push_back(QString::number(number));
    if (owedCents <= 0) paid.push_back(QString::number(number));
  }
  const auto listed = [&](TInvoiceStatus status) {
    std::vector<QString> numbers = Numbers(Layout({Day(2024, 1, 1), Day(2024, 1, 31), status, std::nullopt}));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  std::sort(open.begin(), open.end());
  std::sort(paid.begin(), paid.end());
  EXPECT_EQ(listed(TInvoiceStatus::Open), open);
  EXPECT_EQ(listed(TInvoiceStatus::Paid), paid);
  // The first two by name: paid, and never open.
  EXPECT_EQ(std::count(paid.begin(), paid.end(), "101") + std::count(paid.begin(), paid.end(), "102"), 2);
  EXPECT_EQ(std::count(open.begin(), open.end(), "101") + std::count(open.begin(), open.end(), "102"), 0);
  // Half a cent over (105, 107) is settled: paid only. A cent over (106,
  // 109) is paid over: in both lists.
  const auto in = [](const std::vector<QString>& list, const char* number) {
    return std::count(list.begin(), list.end(), number) == 1;
  };
  for (const char* settled : {"105", "107"}) EXPECT_TRUE(in(paid, settled) && !in(open, settled)) << settled;
  for (const char* over : {"106", "109"}) EXPECT_TRUE(in(paid, over) && in(open, over)) << over;
  // A balance under half a cent either way prints as no money, unsigned.
  const QString text = PdfOf(Layout({Day(2024, 1, 1), Day(2024, 1, 31), TInvoiceStatus::Both, std::nullopt}));
  EXPECT_TRUE(text.contains("$0.00")) << text.toStdString();
  EXPECT_FALSE(text.contains("-$0.00")) << text.toStdString();
}

TEST_F(InvoiceListTest, CurrentCustomerOnlyListsTheWindowsCustomer) {
  ExpectChoice(Day(2024, 1, 1), Day(2024, 1, 31), "Both", true);
  const std::optional<TReportPages> pages = RunFromWindow(RunInvoiceListSummary, rows::kCustomerOBrien);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Invoice List Summary");
  EXPECT_EQ(Numbers(*pages), (std::vector<QString>{"1", "2", "7"}));
  EXPECT_TRUE(TPageQuery(*pages).Find("3 Total Invoices"));
}

TEST_F(InvoiceListTest, NothingToListShowsNoRecords) {
  struct TCase {
    const char* Name;
    tarn::TDateTime Begin;
    tarn::TDateTime End;
    bool CurrentCustomer;
  };
  for (const TCase& c : {
           TCase{"begin after end", Day(2024, 1, 31), Day(2024, 1, 1), false},
           TCase{"a customer without invoices", Day(2024, 1, 1), Day(2024, 1, 31), true},
       }) {
    SCOPED_TRACE(c.Name);
    ExpectChoice(c.Begin, c.End, "Both", c.CurrentCustomer);
    Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
    EXPECT_FALSE(RunFromWindow(RunInvoiceListSummary, rows::kCustomerNoInvoices));
    Prompts.VerifyDone();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

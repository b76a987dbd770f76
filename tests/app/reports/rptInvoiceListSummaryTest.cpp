// The invoice list: the date range with both days included, the open, paid
// and both selections (an invoice paid over is open and paid), one
// customer's invoices, the title lines, the sums, and "No records".
#include "app/reports/rptInvoiceListSummary.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include "ListReportTesting.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Where the invoice number column lies on a Letter page with half-inch
// margins.
constexpr TUnit kNumberLeft = 10620;
constexpr TUnit kNumberRight = 18180;

class InvoiceListTest : public ListReportTest {
 protected:
  TReportPages Layout(const TInvoiceListChoice& choice) {
    TrptInvoiceListSummary report({}, choice, Clock.Now());
    return report.Layout();
  }

  static std::vector<QString> Numbers(const TReportPages& pages) { return Column(pages, kNumberLeft, kNumberRight); }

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

// Customer totals: only customers with invoices, each with the sums of its
// invoices' totals, payments and balances, the sorts, and the sums of all.
#include "app/reports/rptCustomerTotal.h"

#include <QComboBox>
#include <algorithm>
#include <iterator>

#include "ListReportTesting.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Where the columns lie on a Letter page with half-inch margins.
constexpr TUnit kNameLeft = 3600;
// The body between the margins is 54000 units wide. The name takes 0.27 of it (3600 + 14580 =
// 18180), the address 0.28 (18180 + 15120 = 33300), and each of the three amounts 0.15, or 8100.
constexpr TUnit kAddressLeft = 18180;
constexpr TUnit kItemLeft = 33300;
constexpr TUnit kPaymentLeft = 41400;
constexpr TUnit kBalanceLeft = 49500;
// The right margin's edge, 8.5 x 7200 - 3600 units, which closes the balance column.
constexpr TUnit kBodyRight = 57600;

class CustomerTotalsTest : public ListReportTest {
 protected:
  // The print time comes from the fixture's manual clock, which is why the test can expect an
  // exact date and time in the title.
  TReportPages Layout(const QString& sortBy = "Last Name") {
    TrptCustomerTotal report({}, sortBy, Clock.Now());
    return report.Layout();
  }
};

TEST_F(CustomerTotalsTest, EachCustomerWithInvoicesAndItsSums) {
  const TReportPages pages = Layout();
  // Idle and the customers without invoices are left out.
  EXPECT_EQ(Column(pages, kNameLeft, kAddressLeft),
            (std::vector<QString>{"Adams, Al", "O'Brien, Pat", "Smith, John", "Smythe, Jane", "Totals, Terry"}));
  // The amounts stand in the order of the names above, so the third entry of each column belongs
  // to Smith: $20.90 less $5.00 paid leaves $15.90.
  EXPECT_EQ(Column(pages, kItemLeft, kPaymentLeft),
            (std::vector<QString>{"$60.00", "$31.99", "$20.90", "$22.00", "$30.00"}));
  EXPECT_EQ(Column(pages, kPaymentLeft, kBalanceLeft),
            (std::vector<QString>{"$0.00", "$19.00", "$5.00", "$12.00", "$10.00"}));
  // The balance column holds the balances (Smythe's -2.00, 5.00 and 7.00),
  // not the totals again.
  EXPECT_EQ(Column(pages, kBalanceLeft, kBodyRight),
            (std::vector<QString>{"$60.00", "$12.99", "$15.90", "$10.00", "$20.00"}));

  const QString text = PdfOf(pages);
  // The last three are the sums over all rows: 60.00 + 31.99 + 20.90 + 22.00 + 30.00 = 164.89, the
  // payments add up to 46.00, and 164.89 - 46.00 = 118.89.
  for (const char* expected :
       {"Customer Totals", "Print Date/Time 1/15/2024 10:00:00 AM", "Name", "Address", "Item Totals",
        "Total Payments", "Total Balance", "5 Total Customers", "$164.89", "$46.00", "$118.89"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
  const TPageQuery query(pages);
  ASSERT_TRUE(query.Find("$118.89"));
  // Finding the sum is not enough; it has to stand in the balance column and not under another
  // title.
  EXPECT_GE(query.Find("$118.89")->Box().Left, kBalanceLeft);
}

TEST_F(CustomerTotalsTest, ALongNameAndAddressAreCutAtTheirColumnsAndEveryAmountReadsWhole) {
  {
    // The inner block lets go of the table, with its change posted, before the report is laid out.
    auto customer = PrivateTable("customer");
    // The row must be found before it is edited, or the long texts would go to another customer.
    ASSERT_TRUE(LocateId(*customer, "CustomerID", rows::kCustomerSmith));
    customer->Edit();
    customer->FieldByName("FirstName")->SetAsString("Dagny-Margareta");
    customer->FieldByName("LastName")->SetAsString("Holmqvist-Fredriksson");
    customer->FieldByName("Address")->SetAsString("Apartment 4711, Sunnyside Residential Tower, 12345");
    customer->Post();
  }
  const TReportPages pages = Layout();
  // Every detail text ends before the next column begins.
  const TUnit columns[] = {kNameLeft, kAddressLeft, kItemLeft, kPaymentLeft, kBalanceLeft, kBodyRight};
  int detailTexts = 0;
  for (const TPage& page : pages.Pages)
    for (const TPageCommand& command : page.Commands) {
      const auto* text = std::get_if<TTextCommand>(&command);
      // Titles and sums may span columns, so the detail texts alone are held to the column edges.
      if (text == nullptr || text->Line.Kind != TBandKind::Detail) continue;
      ++detailTexts;
      // upper_bound gives the first edge strictly to the right of the text's start: a text that
      // starts at 18180 is held to 33300, not to its own edge. A start at or past 57600 finds no
      // edge and fails the next check.
      const TUnit* right = std::upper_bound(std::begin(columns), std::end(columns), text->Box.Left);
      ASSERT_NE(right, std::end(columns)) << text->Text.toStdString();
      EXPECT_LE(text->Box.Left + text->Box.Width, *right) << text->Text.toStdString();
    }
  // Five customers with five columns each. The count keeps the loop from passing on a page that
  // lost some of its texts.
  EXPECT_EQ(detailTexts, 5 * 5);
  // Her name and address are cut, each keeping its beginning.
  const std::vector<QString> names = Column(pages, kNameLeft, kAddressLeft);
  const std::vector<QString> addresses = Column(pages, kAddressLeft, kItemLeft);
  // The row is looked up by the beginning of the name, since the end may be cut off. Its index
  // then picks the address, as both columns have one entry a row.
  const auto at = std::find_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith("Holmqvist"); });
  ASSERT_NE(at, names.end());
  const QString address = addresses[static_cast<std::size_t>(at - names.begin())];
  EXPECT_TRUE(QString("Holmqvist-Fredriksson, Dagny-Margareta").startsWith(*at)) << at->toStdString();
  // The full name has 38 characters and the full address 50, so a shorter text that still matches
  // the beginning has been cut.
  EXPECT_LT(at->size(), 38);
  EXPECT_TRUE(QString("Apartment 4711, Sunnyside Residential Tower, 12345").startsWith(address))
      << address.toStdString();
  EXPECT_LT(address.size(), 50);
  // The address must keep a useful part and not be cut to next to nothing.
  EXPECT_GT(address.size(), 10);

  // Read back from the PDF, her line holds her three amounts whole, apart
  // from the cut address.
  const QStringList lines = PdfOf(pages).split('\n');
  const auto line = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("Holmqvist"); });
  ASSERT_NE(line, lines.end());
  // Comparing whole words means that an amount that lost a digit or ran into the address does not
  // count as found.
  const QStringList words = line->split(' ', Qt::SkipEmptyParts);
  for (const char* amount : {"$20.90", "$5.00", "$15.90"})
    EXPECT_TRUE(words.contains(amount)) << amount << " in\n" << line->toStdString();
  // The cut can fall right after a blank, so the address is trimmed before it is looked for in the
  // line.
  EXPECT_TRUE(line->contains(address.trimmed())) << line->toStdString();
}

TEST_F(CustomerTotalsTest, RowsComeInTheOrderChosen) {
  struct TCase {
    QString SortBy;
    std::vector<QString> Names;
  };
  for (const TCase& c : {
           // The amounts run from smallest to largest and by value, not as text: with "Payment
           // Total" the order is 0.00, 5.00, 10.00, 12.00, 19.00, where a text sort would put
           // 10.00 before 5.00. Each of the four sorts gives a different order, so a wrong key is
           // noticed.
           TCase{"Item Total", {"Smith, John", "Smythe, Jane", "Totals, Terry", "O'Brien, Pat", "Adams, Al"}},
           TCase{"Payment Total", {"Adams, Al", "Smith, John", "Totals, Terry", "Smythe, Jane", "O'Brien, Pat"}},
           TCase{"Balance", {"Smythe, Jane", "O'Brien, Pat", "Smith, John", "Totals, Terry", "Adams, Al"}},
           TCase{"Last Name", {"Adams, Al", "O'Brien, Pat", "Smith, John", "Smythe, Jane", "Totals, Terry"}},
       }) {
    SCOPED_TRACE(c.SortBy.toStdString());
    EXPECT_EQ(Column(Layout(c.SortBy), kNameLeft, kAddressLeft), c.Names);
  }
}

TEST_F(CustomerTotalsTest, TheCommandSortsAsChosenAndNoInvoicesShowNoRecords) {
  ExpectOptions([](TfrmReportOptions& dialog) { dialog.cboSortBy->setCurrentText("Balance"); });
  const std::optional<TReportPages> pages = RunFromWindow(RunCustomerTotal);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Customer Totals");
  // Smythe has the smallest balance, $10.00, but comes fourth by last name, so her place at the
  // top shows that the dialog's choice reached the report.
  EXPECT_EQ(Column(*pages, kNameLeft, kAddressLeft).front(), "Smythe, Jane");

  // The customers stay in their table; with every invoice gone none of them has a row to print,
  // and the command shows the box instead of a preview.
  auto invoices = PrivateTable("invoice");
  while (!invoices->IsEmpty()) invoices->Delete();
  ExpectOptions({});
  Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_FALSE(RunFromWindow(RunCustomerTotal));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The customer list: every customer (those without city or zip included),
// the titles on page 1 and the column titles again on later pages, the
// count, the sort orders, the row shading, and the command from the
// customer window.
#include "app/reports/rptCustomerListSummary.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>

#include "ListReportTesting.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Where the columns lie on a Letter page with half-inch margins.
constexpr TUnit kNameLeft = 3600;
constexpr TUnit kAddressLeft = 19800;
constexpr TUnit kCityLeft = 38700;
constexpr TUnit kZipLeft = 50580;

class CustomerListTest : public ListReportTest {
 protected:
  TReportPages Layout(const QString& sortBy = "Last Name", bool alternate = true) {
    TrptCustomerListSummary report({TPageMargins{}, alternate}, sortBy, Clock.Now());
    return report.Layout();
  }

  static std::vector<QString> Names(const TReportPages& pages) { return Column(pages, kNameLeft, kAddressLeft); }

  // Moves Customer to City and Zip (identifiers of the fixture's rows).
  void Move(const std::string& customer, const std::string& city, const std::string& zip) {
    auto table = PrivateTable("customer", "", SqlEquals("CustomerID", customer));
    table->Edit();
    table->FieldByName("CityID")->SetAsString(city);
    table->FieldByName("ZipID")->SetAsString(zip);
    table->Post();
  }
};

TEST_F(CustomerListTest, PageOneCarriesTheTitlesThePrintTimeAndTheCount) {
  const TReportPages pages = Layout();
  const QString file = PdfFile(pages);
  EXPECT_EQ(PdfPageCount(file), 1);
  const QString text = PdfText(file);
  for (const char* expected : {"Customer List", "Print Date/Time 1/15/2024 10:00:00 AM", "Name", "Address", "City",
                               "Zip Code", "Smythe, Jane", "4 Elm Rd", "Shelbyville", "44101", "12 Total Customers"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

  // Customers without a city or zip, or with a city that is gone, are
  // listed all the same, their city and zip left empty.
  const std::vector<QString> names = Names(pages);
  ASSERT_EQ(names.size(), 12u);
  const auto smythe = std::find(names.begin(), names.end(), "Smythe, Jane");
  ASSERT_NE(smythe, names.end());
  EXPECT_EQ(Column(pages, kCityLeft, kZipLeft)[smythe - names.begin()], "");
  EXPECT_NE(std::find(names.begin(), names.end(), "Ghost, Gus"), names.end());

  const TPageQuery query(pages);
  ASSERT_TRUE(query.Find("Customer List"));
  EXPECT_TRUE(query.Find("Customer List")->Font().Bold);
  EXPECT_EQ(query.PagesOf("1"), std::vector<int>{1});
}

TEST_F(CustomerListTest, LaterPagesRepeatTheColumnTitlesUnderNoTitle) {
  AddCustomersUpTo(70);
  const TReportPages pages = Layout();
  const TPageQuery query(pages);
  ASSERT_GE(query.PageCount(), 2);
  std::vector<int> every(query.PageCount());
  for (int page = 1; page <= query.PageCount(); ++page) every[page - 1] = page;
  // Once a page: page 1 has them in its title band alone.
  for (const char* title : {"Name", "Address", "City", "Zip Code"}) {
    EXPECT_EQ(query.PagesOf(title), every) << title;
    EXPECT_EQ(query.FindAll(title).size(), every.size()) << title;
  }
  EXPECT_EQ(query.PagesOf("Customer List"), std::vector<int>{1});
  EXPECT_EQ(query.FindContaining("Print Date/Time ").size(), 1u);
  EXPECT_EQ(query.PagesOf("2"), std::vector<int>{2});
  EXPECT_EQ(query.PagesOf("70 Total Customers"), std::vector<int>{query.PageCount()});
  EXPECT_EQ(Names(pages).size(), 70u);

  // Page 2 as printed: the column titles at its head, then rows.
  const QStringList printed = PdfOf(pages).split('\f');
  ASSERT_GE(printed.size(), 2);
  EXPECT_FALSE(printed[1].contains("Customer List"));
  const QString firstLine = printed[1].trimmed().section('\n', 0, 0);
  for (const char* title : {"Name", "Address", "City", "Zip Code"}) EXPECT_TRUE(firstLine.contains(title)) << firstLine.toStdString();
}

TEST_F(CustomerListTest, RowsComeInTheOrderChosen) {
  // Three customers with a city and zip each, in a different order by
  // city, by zip and by name.
  Move(rows::kCustomerOBrien, rows::kCitySeller, rows::kZipSeller);      // Springfield 62701
  Move("CUS00011", rows::kCityUnused, rows::kZipUnused);                 // Baker: Ogdenville 73301
  struct TCase {
    QString SortBy;
    std::vector<QString> Order;  // how these of the rows follow each other
  };
  for (const TCase& c : {
           TCase{"City", {"Baker, Bea", "Smith, John", "O'Brien, Pat"}},
           TCase{"Zip Code", {"Smith, John", "O'Brien, Pat", "Baker, Bea"}},
           TCase{"First Name", {"Adams, Al", "Baker, Bea", "Smythe, Jane", "Smith, John", "O'Brien, Pat", "Worker, Walt"}},
           TCase{"Last Name", {"Adams, Al", "Baker, Bea", "O'Brien, Pat", "Smith, John", "Smythe, Jane", "Worker, Walt"}},
       }) {
    SCOPED_TRACE(c.SortBy.toStdString());
    std::vector<QString> order;
    for (const QString& name : Names(Layout(c.SortBy)))
      if (std::find(c.Order.begin(), c.Order.end(), name) != c.Order.end()) order.push_back(name);
    EXPECT_EQ(order, c.Order);
  }
}

TEST_F(CustomerListTest, ShadingAlternatesSilverAndWhiteFromTheFirstRowAcrossPages) {
  AddCustomersUpTo(60);
  for (bool alternate : {true, false}) {
    SCOPED_TRACE(alternate ? "shaded" : "plain");
    const TReportPages pages = Layout("Last Name", alternate);
    const TPageQuery query(pages);
    ASSERT_GE(query.PageCount(), 2);
    // Only the rows are filled.
    std::vector<QRgb> colours;
    for (int page = 1; page <= query.PageCount(); ++page)
      for (const TFillCommand* fill : query.Commands<TFillCommand>(page)) colours.push_back(fill->Colour);
    ASSERT_EQ(colours.size(), 60u);
    for (std::size_t row = 0; row < colours.size(); ++row)
      EXPECT_EQ(colours[row], alternate && row % 2 == 0 ? kRowSilver : kRowWhite) << row;
  }
}

TEST_F(CustomerListTest, TheCommandPrintsWhatTheOptionsDialogSays) {
  Move("CUS00011", rows::kCityUnused, rows::kZipUnused);
  ExpectOptions([](TfrmReportOptions& dialog) {
    dialog.cboSortBy->setCurrentText("City");
    dialog.chkAlternate->setChecked(false);
    dialog.SetMargins({1.0, 0.5, 1.0, 1.0});
  });
  const std::optional<TReportPages> pages = RunFromWindow(RunCustomerListSummary);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Customer List Summary");
  const TPageQuery query(*pages);
  ASSERT_TRUE(query.Find("Name"));
  EXPECT_EQ(query.Find("Name")->Box().Left, 7200);  // the one-inch left margin
  // By city: Ogdenville before Shelbyville.
  std::vector<QString> order;
  // The name column is 0.3 of the 6.5 inches between the margins.
  for (const QString& name : Column(*pages, 0, 7200 + 14040))
    if (name == "Baker, Bea" || name == "Smith, John") order.push_back(name);
  EXPECT_EQ(order, (std::vector<QString>{"Baker, Bea", "Smith, John"}));
  for (const TFillCommand* fill : query.Commands<TFillCommand>(1)) EXPECT_EQ(fill->Colour, kRowWhite);
}

TEST_F(CustomerListTest, NoCustomersShowsNoRecordsInsteadOfAPreview) {
  auto customers = PrivateTable("customer");
  while (!customers->IsEmpty()) customers->Delete();
  ExpectOptions({});
  Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_FALSE(RunFromWindow(RunCustomerListSummary, ""));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

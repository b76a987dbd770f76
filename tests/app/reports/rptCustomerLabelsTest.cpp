// Mailing labels on Letter sheets, three across: a sheet holds thirty
// labels of an inch with half-inch margins, printing starts at the first
// free position, a customer without a name starts with the address, and the
// labels come in the order chosen.
#include "app/reports/rptCustomerLabels.h"

#include <QCheckBox>
#include <QComboBox>

#include "AddressReportsFixture.h"
#include "app/reportkit/ReportError.h"
#include "app/widgets/DBSpinEdit.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class CustomerLabelsTest : public AddressReportsFixture {
 protected:
  static TReportPages Labels(const QString& sortBy = "Last Name", const TLabelSheetSettings& sheet = {},
                             const std::string& onlyCustomer = {}) {
    TrptCustomerLabels report;
    report.SetSortBy(sortBy);
    if (!onlyCustomer.empty()) report.SetCurrentCustomerOnly(onlyCustomer);
    report.Open();
    report.SetSheet({}, sheet);
    return report.Pages();
  }

  // A label's width with half-inch margins and 0.4 inches between labels.
  static TUnit LabelWidth() { return (InchesToUnits(8.5) - InchesToUnits(1.0) - 2 * InchesToUnits(0.4)) / 3; }

  // Labels on Page: each prints its city line, which holds the only comma.
  static int LabelsOn(const TPageQuery& query, int page) {
    int labels = 0;
    for (const QString& text : query.Texts(page)) labels += text.contains(u',') ? 1 : 0;
    return labels;
  }
};

TEST_F(CustomerLabelsTest, ThirtyOneCustomersFillASheetAndStartASecond) {
  AddCustomersUpTo(31);
  const TReportPages pages = Labels();
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 2);
  EXPECT_EQ(LabelsOn(query, 1), 30);
  EXPECT_EQ(LabelsOn(query, 2), 1);
  // The last in last-name order, alone at the top left of the second sheet.
  EXPECT_EQ(query.Texts(2).front(), "Walt Worker");
  EXPECT_EQ(query.Find("Walt Worker")->Box().Left, InchesToUnits(0.5));
  EXPECT_EQ(query.Find("Walt Worker")->Box().Top, InchesToUnits(0.5));
  for (const TFoundText& found : query.FindContaining(","))
    EXPECT_EQ(found.Font(), (TFontStyle{"Tahoma", 90, false})) << found.Command->Text.toStdString();

  const QString pdf = ExportPdf(pages);
  ASSERT_EQ(PdfPageCount(pdf), 2);
  EXPECT_EQ(PdfPageSize(pdf, 1), QSizeF(612, 792));
  const QStringList sheets = PdfText(pdf).split(u'\f');
  EXPECT_TRUE(sheets[0].contains("Al Adams"));
  EXPECT_TRUE(sheets[1].contains("Walt Worker"));
  EXPECT_FALSE(sheets[0].contains("Walt Worker"));
}

TEST_F(CustomerLabelsTest, ACustomerWithoutANameStartsWithTheAddress) {
  const TReportPages pages = Labels("Last Name", {}, rows::kCustomerNoName);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  // The city line prints even with no city, state or zip.
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{"77 Cart Rd", ","}));
  EXPECT_EQ(query.Find("77 Cart Rd")->Box().Top, InchesToUnits(0.5));
}

TEST_F(CustomerLabelsTest, TheFirstLabelPositionSkipsSlotsOnTheFirstSheetOnly) {
  AddCustomersUpTo(31);
  const TReportPages pages = Labels("Last Name", {0.4, 1.0, 5});
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 2);
  EXPECT_EQ(LabelsOn(query, 1), 26);
  EXPECT_EQ(LabelsOn(query, 2), 5);
  // Position 5 is the middle of the second row: (8.5 - 1 - 2 x 0.4) / 3
  // inches a label, 0.4 between them.
  const TTextCommand& first = *query.Commands<TTextCommand>(1).front();
  EXPECT_EQ(first.Box.Left, InchesToUnits(0.5) + LabelWidth() + InchesToUnits(0.4));
  EXPECT_EQ(first.Box.Top, InchesToUnits(1.5));
  const TTextCommand& second = *query.Commands<TTextCommand>(2).front();
  EXPECT_EQ(second.Box.Left, InchesToUnits(0.5));
  EXPECT_EQ(second.Box.Top, InchesToUnits(0.5));
}

TEST_F(CustomerLabelsTest, AFirstLabelPastTheSheetStartsAtItsLastPosition) {
  // Two-inch labels: five rows of three. Position 30 is past the sheet;
  // printing starts at its last label instead of after an empty sheet.
  const TReportPages pages = Labels("Last Name", {0.4, 2.0, 30});
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 2);
  EXPECT_EQ(LabelsOn(query, 1), 1);
  EXPECT_EQ(LabelsOn(query, 2), rows::kCustomerCount - 1);
  const TTextCommand& first = *query.Commands<TTextCommand>(1).front();
  EXPECT_EQ(first.Box.Top, InchesToUnits(0.5 + 4 * 2.0));
  EXPECT_EQ(first.Box.Left, InchesToUnits(0.5) + 2 * (LabelWidth() + InchesToUnits(0.4)));
}

TEST_F(CustomerLabelsTest, ALongAddressIsCutToItsLabel) {
  QString longAddress;
  for (int word = 1; word <= 40; ++word) longAddress += QString("Building%1 ").arg(word);
  Data.AddRow("customer", {{"CustomerID", "CUS00000"}, {"FirstName", "Ann"}, {"LastName", "Aaron"},
                           {"Address", longAddress.trimmed().toStdString()}});
  const TReportPages pages = Labels();
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  // Aaron's label holds what fits; the labels after it keep their places.
  const TRectU aaron = query.Find("Ann Aaron")->Box();
  const TRectU adams = query.Find("Al Adams")->Box();
  const TUnit step = LabelWidth() + InchesToUnits(0.4);
  if (aaron.Left + step < InchesToUnits(8.0)) {
    EXPECT_EQ(adams.Left, aaron.Left + step);
    EXPECT_EQ(adams.Top, aaron.Top);
  } else {
    EXPECT_EQ(adams.Left, InchesToUnits(0.5));
    EXPECT_EQ(adams.Top, aaron.Top + InchesToUnits(1.0));
  }
  const TUnit aaronTop = aaron.Top;
  for (const TFoundText& line : query.FindContaining("Building"))
    EXPECT_LE(line.Box().Bottom(), aaronTop + InchesToUnits(1.0)) << line.Command->Text.toStdString();
}

TEST_F(CustomerLabelsTest, TheLabelsComeInTheOrderChosen) {
  // Ogden lives in Springfield (62701), Spring in Ogdenville (73301), Smith
  // in Shelbyville (44101): each order puts the three differently.
  Data.AddRow("customer", {{"CustomerID", "CUS00020"}, {"FirstName", "Olga"}, {"LastName", "Ogden"},
                           {"CityID", rows::kCitySeller}, {"StateID", rows::kStateSeller},
                           {"ZipID", rows::kZipSeller}});
  Data.AddRow("customer", {{"CustomerID", "CUS00021"}, {"FirstName", "Sam"}, {"LastName", "Spring"},
                           {"CityID", rows::kCityUnused}, {"StateID", rows::kStateUnused},
                           {"ZipID", rows::kZipUnused}});
  struct TCase {
    QString SortBy;
    std::vector<QString> Order;
  };
  for (const TCase& c : {
           TCase{"Last Name", {"Olga Ogden", "John Smith", "Jane Smythe", "Sam Spring"}},
           TCase{"First Name", {"Jane Smythe", "John Smith", "Olga Ogden", "Sam Spring"}},
           TCase{"City", {"Sam Spring", "John Smith", "Olga Ogden"}},
           TCase{"Zip Code", {"John Smith", "Olga Ogden", "Sam Spring"}},
       }) {
    const TReportPages pages = Labels(c.SortBy);
    const TPageQuery query(pages);
    std::vector<QString> printed;
    for (const QString& text : query.Texts(1))
      if (std::find(c.Order.begin(), c.Order.end(), text) != c.Order.end()) printed.push_back(text);
    EXPECT_EQ(printed, c.Order) << c.SortBy.toStdString();
  }
}

TEST_F(CustomerLabelsTest, ColumnsWithoutRoomAreRefused) {
  TrptCustomerLabels report;
  report.Open();
  try {
    report.SetSheet({}, {3.8, 1.0, 1});
    FAIL() << "no error";
  } catch (const EReportError& e) {
    EXPECT_STREQ(e.what(), "The page has no room for its columns.");
  }
}

TEST_F(CustomerLabelsTest, CurrentCustomerOnlyPrintsTheWindowsCustomer) {
  SelectCustomer(rows::kCustomerOBrien);
  ExpectOptions([](TfrmReportOptions& d) {
    EXPECT_FALSE(d.chkCurrentCustomer->isChecked());
    d.chkCurrentCustomer->setChecked(true);
    d.edtFirstLabel->setValue(2);
  });
  const auto pages = Previewed([&] { RunCustomerLabels(*Window); });
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Mailing Labels");
  const TPageQuery query(*pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{"Pat O'Brien", "7 Shamrock Rd", "Shelbyville, OH 44101"}));
  EXPECT_GT(query.Find("Pat O'Brien")->Box().Left, InchesToUnits(0.5));
}

TEST_F(CustomerLabelsTest, NoCustomersShowNoRecordsInsteadOfAPreview) {
  DeleteAllCustomers();
  ExpectOptions();
  Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_FALSE(Previewed([&] { RunCustomerLabels(*Window); }));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

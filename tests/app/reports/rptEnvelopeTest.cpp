// Envelopes: a page of the envelope's own size per customer, the texts
// turned to read downwards, the return address only when asked for, and by
// default only the customer window's current customer.
#include "app/reports/rptEnvelope.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

#include "AddressReportsFixture.h"
#include "app/shell/SqlLiteral.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class EnvelopeTest : public AddressReportsFixture {
 protected:
  // The envelopes of Size the command previews, the options dialog changed
  // by Prepare; nothing when no preview opened.
  std::optional<TReportPages> Run(TEnvelopeSize size, std::function<void(TfrmReportOptions&)> prepare = {}) {
    ExpectOptions(std::move(prepare));
    return Previewed([&] { RunEnvelope(*Window, size); });
  }
};

TEST_F(EnvelopeTest, EachEnvelopeIsAPageOfItsOwnSizeWithTheRecipientTurned) {
  struct TCase {
    TEnvelopeSize Size;
    QSizeF Points;
    double RecipientLeft;  // inches from the left edge
    double RecipientTop;
  };
  for (const TCase& c : {TCase{TEnvelopeSize::Personal, {260.64, 468}, 1.5, 2.5},
                         TCase{TEnvelopeSize::Number10, {297.36, 684}, 1.7, 4.3}}) {
    SCOPED_TRACE(c.Points.height());
    SelectCustomer(rows::kCustomerSmith);
    const auto pages = Run(c.Size);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->Title, "Envelopes");
    EXPECT_EQ(Records().App.PreviewZoom(), "50");
    const TPageQuery query(*pages);
    ASSERT_EQ(query.PageCount(), 1);
    const std::vector<QString> recipient = {"John Smith", "12 Oak St", "Shelbyville, OH 44101"};
    EXPECT_EQ(query.Texts(1), recipient);
    for (int line = 0; line < 3; ++line) {
      const TFoundText found = *query.Find(recipient[line]);
      EXPECT_EQ(found.Command->Rotation, 270);
      EXPECT_EQ(found.Font(), (TFontStyle{"Tahoma", 100, true}));
      // Turned, the lines follow each other leftwards, the block within
      // half an inch right of RecipientLeft.
      EXPECT_GE(found.Box().Left, InchesToUnits(c.RecipientLeft)) << line;
      EXPECT_LE(found.Box().Right(), InchesToUnits(c.RecipientLeft + 0.5)) << line;
      EXPECT_EQ(found.Box().Top, InchesToUnits(c.RecipientTop)) << line;
      if (line > 0) {
        EXPECT_LT(found.Box().Left, query.Find(recipient[line - 1])->Box().Left);
      }
    }

    const QString pdf = ExportPdf(*pages);
    ASSERT_EQ(PdfPageCount(pdf), 1);
    const QSizeF size = PdfPageSize(pdf, 1);
    EXPECT_NEAR(size.width(), c.Points.width(), 1.0);
    EXPECT_NEAR(size.height(), c.Points.height(), 1.0);
    const QString text = PdfText(pdf);
    for (const QString& line : recipient) {
      EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in\n" << text.toStdString();
    }
  }
}

TEST_F(EnvelopeTest, TheReturnAddressPrintsOnlyWhenTicked) {
  SelectCustomer(rows::kCustomerSmith);
  const auto without = Run(TEnvelopeSize::Personal);
  ASSERT_TRUE(without);
  EXPECT_FALSE(TPageQuery(*without).Find("Ann Seller"));

  const auto with = Run(TEnvelopeSize::Personal, [](TfrmReportOptions& d) { d.chkIncludeReturn->setChecked(true); });
  ASSERT_TRUE(with);
  const TPageQuery query(*with);
  const std::vector<QString> from = {"Ann Seller", "1 Main St", "Springfield, IL 62701"};
  for (int line = 0; line < 3; ++line) {
    const auto found = query.Find(from[line]);
    ASSERT_TRUE(found) << from[line].toStdString();
    EXPECT_EQ(found->Command->Rotation, 270);
    // In the corner by the page's right edge, from its top.
    EXPECT_GT(found->Box().Left, InchesToUnits(3.62 - 1.0));
    EXPECT_LT(found->Box().Top, InchesToUnits(0.5));
  }
  EXPECT_GT(query.Find("Ann Seller")->Box().Left, query.Find("1 Main St")->Box().Left);
}

TEST_F(EnvelopeTest, UntickedCurrentCustomerOnlyPrintsEveryCustomerInTheOrderChosen) {
  // Ogden lives in Springfield (62701), Spring in Ogdenville (73301), Smith
  // in Shelbyville (44101): each order puts them differently.
  Data.AddRow("customer", {{"CustomerID", "CUS00020"}, {"FirstName", "Olga"}, {"LastName", "Ogden"},
                           {"CityID", rows::kCitySeller}, {"StateID", rows::kStateSeller},
                           {"ZipID", rows::kZipSeller}});
  Data.AddRow("customer", {{"CustomerID", "CUS00021"}, {"FirstName", "Sam"}, {"LastName", "Spring"},
                           {"CityID", rows::kCityUnused}, {"StateID", rows::kStateUnused},
                           {"ZipID", rows::kZipUnused}});
  SelectCustomer(rows::kCustomerSmith);
  struct TCase {
    QString SortBy;
    std::vector<QString> Order;  // the names that print in this order
  };
  for (const TCase& c : {
           TCase{"Last Name", {"Olga Ogden", "Wanda Phone", "John Smith", "Jane Smythe", "Sam Spring"}},
           TCase{"First Name", {"Jane Smythe", "John Smith", "Olga Ogden", "Sam Spring", "Wanda Phone"}},
           TCase{"City", {"Sam Spring", "John Smith", "Olga Ogden"}},
           TCase{"Zip Code", {"John Smith", "Olga Ogden", "Sam Spring"}},
       }) {
    const auto pages = Run(TEnvelopeSize::Number10, [&](TfrmReportOptions& d) {
      EXPECT_TRUE(d.chkCurrentCustomer->isChecked());
      d.chkCurrentCustomer->setChecked(false);
      d.cboSortBy->setCurrentText(c.SortBy);
    });
    ASSERT_TRUE(pages);
    const TPageQuery query(*pages);
    EXPECT_EQ(query.PageCount(), rows::kCustomerCount + 2);
    std::vector<int> pagesOf;
    for (const QString& name : c.Order) pagesOf.push_back(query.PagesOf(name).at(0));
    EXPECT_TRUE(std::is_sorted(pagesOf.begin(), pagesOf.end())) << c.SortBy.toStdString();
    EXPECT_EQ(query.Texts(1).size(), 3u);
  }
}

TEST_F(EnvelopeTest, ACustomerGoneMeanwhileGivesAnEmptyPreview) {
  SelectCustomer(rows::kCustomerNoInvoices);
  auto gone = PrivateTable("customer", "", SqlEquals("CustomerID", rows::kCustomerNoInvoices));
  gone->Delete();
  const auto pages = Run(TEnvelopeSize::Personal);
  ASSERT_TRUE(pages);
  EXPECT_TRUE(pages->Pages.empty());
}

TEST_F(EnvelopeTest, WithoutACurrentCustomerNothingRuns) {
  DeleteAllCustomers();
  // No options dialog is expected: the scripted prompts fail on one.
  EXPECT_FALSE(Previewed([&] { RunEnvelope(*Window, TEnvelopeSize::Personal); }));
  EXPECT_TRUE(Prompts.Seen().empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

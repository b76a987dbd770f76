// The customer detail report: the current customer's card with the work
// phone as the card prints it, and the invoices newest first with their
// sums; no invoice section for a customer without invoices, and no page
// with an empty customer list.
#include "app/reports/rptCustomerDetail.h"

#include <algorithm>

#include "AddressReportsFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class CustomerDetailTest : public AddressReportsFixture {
 protected:
  // Lays the report out straight from a customer identifier, with no window, options dialog or
  // preview, so the content tests need no scripted prompts.
  static TReportPages Detail(const std::string& customerId) {
    TrptCustomerDetail report;
    report.Open(customerId);
    return report.Pages();
  }
};

TEST_F(CustomerDetailTest, TheWorkPhoneHasItsExtensionOrALeadingBlank) {
  struct TCase {
    const char* Customer;
    QString WorkPhone;
  };
  // The three forms of the work phone: a number alone prints with one blank before it, a number
  // with an extension prints without that blank, and a customer with no phone still prints a text
  // of a single blank.
  for (const TCase& c : {TCase{rows::kCustomerWorkOnly, " 555-1234"},
                         TCase{rows::kCustomerWorkExtension, "555-1234 Ext. 12"}, TCase{rows::kCustomerNoPhone, " "}}) {
    const TReportPages pages = Detail(c.Customer);
    const TPageQuery query(pages);
    ASSERT_EQ(query.PageCount(), 1) << c.Customer;
    const auto label = query.Find("Work Phone:");
    const auto phone = query.Find(c.WorkPhone);
    // Both results are dereferenced below, so a missing text has to end the test here.
    ASSERT_TRUE(label && phone) << c.Customer;
    // The number stands on the label's line and begins after the label ends.
    EXPECT_EQ(phone->Box().Top, label->Box().Top) << c.Customer;
    EXPECT_GT(phone->Box().Left, label->Box().Right()) << c.Customer;
  }
  const QString pdf = PdfText(ExportPdf(Detail(rows::kCustomerWorkExtension)));
  EXPECT_TRUE(pdf.contains("555-1234 Ext. 12")) << pdf.toStdString();
}

TEST_F(CustomerDetailTest, TheInvoicesComeNewestFirstWithTheirSums) {
  const TReportPages pages = Detail(rows::kCustomerOBrien);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  const std::vector<QString> texts = query.Texts(1);
  // Gives the place of the first text equal to the one asked for. A text that is not printed gets
  // texts.size(), which is below no index, so a missing text on the left of EXPECT_LT fails the
  // check.
  const auto at = [&](const QString& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  EXPECT_EQ(at("Customer Detail"), 0);
  for (const char* line : {"Pat O'Brien", "7 Shamrock Rd", "Shelbyville , OH 44101", "pat@example.com"})
    EXPECT_LT(at(line), at("Invoice Date")) << line;
  // The texts are compared whole, so "7" is the number of the newest invoice and not the start of
  // "7 Shamrock Rd".
  for (const char* title : {"Invoice No.", "Total", "Payment", "Balance"}) EXPECT_LT(at(title), at("7")) << title;
  // Invoices 7 (1/10), 2 (1/5) and 1 (1/2), then the sums.
  EXPECT_LT(at("1/10/2024"), at("1/5/2024"));
  EXPECT_LT(at("1/5/2024"), at("1/2/2024"));
  EXPECT_LT(at("7"), at("2"));
  // The newest invoice's $4.99 comes before the sums, which follow in column order: total $31.99,
  // payment $19.00, and balance 31.99 - 19.00 = $12.99.
  EXPECT_LT(at("$4.99"), at("$31.99"));
  EXPECT_LT(at("$31.99"), at("$19.00"));
  EXPECT_LT(at("$19.00"), at("$12.99"));
  // Amounts and numbers are aligned to the right edge of their column titles, so the right edges
  // are compared and not the left ones.
  EXPECT_EQ(query.Find("$12.99")->Box().Right(), query.Find("Balance")->Box().Right());
  EXPECT_EQ(query.Find("7")->Box().Right(), query.Find("Invoice No.")->Box().Right());
  // Page 1 is not numbered: its footer holds the program's name alone.
  std::vector<QString> footer;
  for (const TTextCommand* text : query.Commands<TTextCommand>(1))
    if (text->Line.Kind == TBandKind::PageFooter) footer.push_back(text->Text);
  // The whole footer is compared, so a page number would show up as a second entry and fail.
  EXPECT_EQ(footer, std::vector<QString>{"Belvane"});
  EXPECT_EQ(query.Find("Belvane")->Font(), (TFontStyle{"Tahoma", 80, false}));
}

TEST_F(CustomerDetailTest, ACustomerWithoutInvoicesHasNoInvoiceSection) {
  const TReportPages pages = Detail(rows::kCustomerNoInvoices);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_TRUE(query.Find("Ivy Idle"));
  // "$0.00" is on the list because a customer without invoices must not get a line of zero sums
  // either.
  for (const char* text : {"Invoice Date", "Invoice No.", "Total", "Balance", "$0.00"})
    EXPECT_FALSE(query.Find(text)) << text;
  // The rule under the card, and none of a header or footer.
  EXPECT_EQ(query.Commands<TLineCommand>(1).size(), 1u);
}

TEST_F(CustomerDetailTest, TheCommandPrintsTheWindowsCustomerWithTheMarginsChosen) {
  SelectCustomer(rows::kCustomerWorkExtension);
  // A zoom other than the expected one is stored first, so that "ZoomToFit" below can come from
  // nothing but the run of the command.
  Records().App.SetPreviewZoom("50");
  ExpectOptions([](TfrmReportOptions& d) {
    // The first value is the top margin and the third the left one, as the title's position shows
    // below: 1.0 inch from the top and 1.25 from the left. The two differ, so a swap would be
    // noticed.
    d.SetMargins({1.0, 0.5, 1.25, 0.5});
  });
  const auto pages = Previewed([&] { RunCustomerDetail(*Window); });
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Customer Detail Report");
  EXPECT_EQ(Records().App.PreviewZoom(), "ZoomToFit");
  const TPageQuery query(*pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_TRUE(query.Find("555-1234 Ext. 12"));
  EXPECT_EQ(query.Find("Customer Detail")->Box().Left, InchesToUnits(1.25));
  EXPECT_EQ(query.Find("Customer Detail")->Box().Top, InchesToUnits(1.0));
}

TEST_F(CustomerDetailTest, AnEmptyCustomerListPreviewsNoPage) {
  DeleteAllCustomers();
  ExpectOptions();
  const auto pages = Previewed([&] { RunCustomerDetail(*Window); });
  // The preview does open here, holding zero pages; the letter and label commands answer an empty
  // list with a "No records" box instead.
  ASSERT_TRUE(pages);
  EXPECT_TRUE(pages->Pages.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The customer letter: the letterhead and the customer's address on page
// 1, a body that runs over pages numbered from 2, the closing with the
// seller's name after it; the letter chosen on the options dialog with
// its unposted edits, addressed to the customer window's customer.
#include "app/reports/rptCustomerLetter.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QRegularExpression>
#include <QtTest/QTest>

#include "AddressReportsFixture.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "dataset/Field.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class CustomerLetterTest : public AddressReportsFixture {
 protected:
  // Lays out one stored letter for one customer without the options dialog; the tests of the
  // command itself go through Previewed.
  static TReportPages Letter(const std::string& letterId, const std::string& customerId) {
    TrptCustomerLetter report;
    report.Open(letterId, customerId);
    return report.Pages();
  }

  // The texts of Page's footer.
  static std::vector<QString> FooterTexts(const TPageQuery& query, int page) {
    std::vector<QString> texts;
    for (const TTextCommand* text : query.Commands<TTextCommand>(page))
      if (text->Line.Kind == TBandKind::PageFooter) texts.push_back(text->Text);
    return texts;
  }

  // The options dialog chooses the letter Description.
  void ExpectLetterChosen(const QString& description, std::function<void(TfrmReportOptions&)> more = {}) {
    // The lambda runs later, when the dialog opens, and so holds copies of description and more;
    // references to the parameters would be dangling by then.
    ExpectOptions([description, more](TfrmReportOptions& d) {
      // Emits activated, as a user's pick does; in Qt, setting the current index from code does
      // not send that signal. The letter is chosen before more runs, so edits made there go to
      // this letter's body.
      d.cboLetter->activated(d.cboLetter->findText(description));
      if (more) more(d);
    });
  }
};

TEST_F(CustomerLetterTest, ALongBodyRunsOnToNumberedPagesThenCloses) {
  const TReportPages pages = Letter(rows::kLetterLong, rows::kCustomerSmith);
  const TPageQuery query(pages);
  const int last = query.PageCount();
  // The body has to overflow for the test to mean anything, and the page 2 lookups below rely on
  // there being a second page.
  ASSERT_GE(last, 2);
  EXPECT_TRUE(FooterTexts(query, 1).empty());
  for (int page = 2; page <= last; ++page) {
    const std::vector<QString> footer = FooterTexts(query, page);
    ASSERT_EQ(footer.size(), 1u) << page;
    EXPECT_EQ(footer[0], QString::number(page));
  }
  // The loop has shown that page 2 has the footer "2", so the result can be dereferenced.
  const TFoundText number = *query.Find("2");
  EXPECT_EQ(number.Command->Align, TAlign::Center);
  EXPECT_EQ(number.Font(), (TFontStyle{"Tahoma", 120, false}));

  // PagesOf is compared with a list of one page, so a body line repeated on another page would
  // fail as well as a lost one.
  EXPECT_EQ(query.PagesOf("Line 1 of the news."), std::vector<int>{1});
  EXPECT_EQ(query.PagesOf("Line 150 of the news."), std::vector<int>{last});
  for (const char* closing : {"Thank you,", "Ann Seller"}) {
    const auto found = query.FindAll(closing);
    ASSERT_FALSE(found.empty()) << closing;
    // The seller's name is also in the letterhead on page 1, so the last occurrence is the one
    // that belongs to the closing. It must be on the last page and lower than the last body line.
    EXPECT_EQ(found.back().Page, last) << closing;
    EXPECT_GT(found.back().Box().Top, query.Find("Line 150 of the news.")->Box().Top) << closing;
  }
  EXPECT_GT(query.FindAll("Ann Seller").back().Box().Top, query.Find("Thank you,")->Box().Top);

  const QString pdf = ExportPdf(pages);
  ASSERT_EQ(PdfPageCount(pdf), last);
  // The PDF text has a form feed between pages, so entry 0 is page 1 and entry last - 1 is the
  // last page.
  const QStringList texts = PdfText(pdf).split(u'\f');
  EXPECT_TRUE(texts[last - 1].contains("Thank you,"));
  // Page 2 must end with a line that holds nothing but its number, indented by at least one blank
  // because the number is centred.
  EXPECT_TRUE(texts[1].contains(QRegularExpression("\\n\\s+2\\s*$")));
}

TEST_F(CustomerLetterTest, TheFirstPageCarriesTheLetterheadAndTheCustomer) {
  const TReportPages pages = Letter(rows::kLetterThankYou, rows::kCustomerOBrien);
  const TPageQuery query(pages);
  ASSERT_EQ(query.PageCount(), 1);
  // The full list fixes the order: letterhead, customer, the three lines of the body, closing. It
  // also shows that a letter of one page prints no footer.
  EXPECT_EQ(query.Texts(1), (std::vector<QString>{"Ann Seller", "1 Main St", "Springfield , IL 62701", "Customer:",
                                                  "Pat O'Brien", "7 Shamrock Rd", "Shelbyville , OH 44101",
                                                  "Dear customer,", "Thank you for your order.", "It ships this week.",
                                                  "Thank you,", "Ann Seller"}));
  // The name prints twice on this page; the bold, centred one in the letterhead is checked here.
  const TFoundText seller = *query.Find("Ann Seller");
  EXPECT_EQ(seller.Font(), (TFontStyle{"Tahoma", 120, true}));
  EXPECT_EQ(seller.Command->Align, TAlign::Center);
  // Centred between the half-inch margins.
  EXPECT_NEAR(seller.Box().Left + seller.Box().Width / 2, InchesToUnits(8.5) / 2, 1);
}

TEST_F(CustomerLetterTest, TheSellersLogoPrintsAtTheTopLeftInProportion) {
  // The logo is 40 by 20 pixels, twice as wide as high, so that the fitting has a proportion to
  // keep.
  QImage logo(40, 20, QImage::Format_RGB888);
  logo.fill(Qt::red);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(logo.save(&buffer, "BMP"));
  auto seller = PrivateTable("user");
  seller->Edit();
  // The image goes into the field as raw BMP bytes; toStdString keeps the length, so zero bytes
  // inside the image do not cut it short. The row is posted before the letter is laid out.
  seller->FieldByName("Logo")->SetAsString(bmp.toStdString());
  seller->Post();

  const TReportPages pages = Letter(rows::kLetterThankYou, rows::kCustomerSmith);
  const TPageQuery query(pages);
  const auto images = query.Commands<TImageCommand>(1);
  ASSERT_EQ(images.size(), 1u);
  // Twice as wide as high, fitted into 1.5 by 1 inch at the top left.
  EXPECT_EQ(images[0]->Box.Left, InchesToUnits(0.5));
  // The width is the tighter limit: 1.5 inches wide gives 1.5 / 2 = 0.75 high, while the full inch
  // of height would need 2 inches of width.
  EXPECT_EQ(images[0]->Box.Width, InchesToUnits(1.5));
  EXPECT_EQ(images[0]->Box.Height, InchesToUnits(0.75));
  EXPECT_EQ(images[0]->Image.pixelColor(20, 10), QColor(Qt::red));
}

TEST_F(CustomerLetterTest, TheCommandPrintsTheEditedBodyToTheWindowsCustomer) {
  SelectCustomer(rows::kCustomerOBrien);
  ExpectLetterChosen("Thank You", [](TfrmReportOptions& d) {
    // Selecting everything first makes the typed text replace the stored body instead of adding to
    // it. The edit is left unposted, so the command has to take it over from the dialog.
    d.DBMemo1->setFocus();
    d.DBMemo1->selectAll();
    QTest::keyClicks(d.DBMemo1, "See you at the spring show.");
  });
  const auto pages = Previewed([&] { RunCustomerLetter(*Window); });
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Customer Letter");
  const TPageQuery query(*pages);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_TRUE(query.Find("See you at the spring show."));
  // The old greeting must be gone, which shows that the body was replaced and not extended.
  EXPECT_FALSE(query.Find("Dear customer,"));
  // O'Brien has three invoices; the letter names the customer once.
  EXPECT_EQ(query.FindAll("Pat O'Brien").size(), 1u);
  EXPECT_FALSE(query.Find("John Smith"));
  // Running the command also stores the edit: the letter's row now holds the typed text.
  EXPECT_EQ(Value("letter", "LetterID", rows::kLetterThankYou, "LetterMemo"), "See you at the spring show.");
}

TEST_F(CustomerLetterTest, NoLettersShowNoRecords) {
  DeleteAllLetters();
  // The options dialog still opens with no letter to choose, and the message takes the place of
  // the preview, so both answers are scripted before the command runs.
  ExpectOptions();
  Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_FALSE(Previewed([&] { RunCustomerLetter(*Window); }));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

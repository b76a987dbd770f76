// The e-mail window's Print button: the message as typed, in a modal
// preview of the printout "Email Form", read back from a PDF of the
// preview's pages by pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "ReaderTools.h"
#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/frmEmail.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/PdfExporter.h"
#include "app/reportkit/frmPreview.h"
#include "app/support/PreviewWatch.h"
#include "app/support/RecordsFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The customer whose identifier is O'Brien's in lower case.
constexpr char kLowerOBrien[] = "o'brien1";

// Prints from a TfrmEmail over the records fixture. A second customer, whose identifier differs
// from O'Brien's in case alone, is there from the start, so a lookup that ignores case would find
// two records where one is meant.
class EmailPrintTest : public RecordsFixture {
 protected:
  EmailPrintTest() {
    auto customers = PrivateTable("customer");
    customers->Append();
    customers->FieldByName("CustomerID")->SetAsString(kLowerOBrien);
    customers->FieldByName("FirstName")->SetAsString("Lower");
    customers->FieldByName("LastName")->SetAsString("Case");
    customers->Post();
  }

  // What is kept of a preview after it has closed: its pages and whether it blocked the whole
  // application.
  struct TShown {
    TReportPages Pages;
    bool Modal = false;
  };

  // Clicks Print in Window; the preview it opens is read and closed. Nothing
  // when no preview opened.
  static std::optional<TShown> Print(TfrmEmail& window) {
    // The click opens the modal preview, so the second function has to read it while the first is
    // still running. It copies the pages out because the preview is gone afterwards.
    return ReadPreviewWhile<TShown>([&] { window.btnPrint->click(); }, [](TfrmPreview& preview) {
      return TShown{preview.Pages(), preview.windowModality() == Qt::ApplicationModal};
    });
  }

  // The file name is the same for each call, so the text must be taken before the next export.
  QString PdfOf(const TReportPages& pages) {
    const QString file = QString::fromStdString((Env.Home() / "email.pdf").string());
    TPdfExporter().Export(pages, file);
    return PdfText(file);
  }

  static void Fill(TfrmEmail& window, const QString& text) {
    window.edtTo->SetText("pat@example.com");
    window.edtCC->SetText("cc@x.test");
    // BCC is cleared on purpose: the printout must still show its label, as the expected line
    // "BCC:" checks.
    window.edtBCC->SetText("");
    window.edtSubject->setText("Your order");
    window.Memo1->setPlainText(text);
  }
};

TEST_F(EmailPrintTest, TheMessagePrintsOnceForTheCustomerWhoseIdentifierMatchesWithCase) {
  // Starts from another zoom, so that "ZoomToFit" after the first print can only come from
  // printing.
  App().SetPreviewZoom("50");
  auto customer = std::make_unique<TfrmCustomer>(Records());
  // Both spellings are tried in turn. If either matched both customers, the detail band would
  // print twice and the counts of "Subject:" and "Print Date:" below would be 2.
  for (const char* id : {rows::kCustomerOBrien, kLowerOBrien}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", id));
    // Made after the customer window has moved to the customer, because the printout depends on
    // the current one.
    TfrmEmail window(Records());
    Fill(window, "Dear Pat,\nyour order has shipped.");
    const auto shown = Print(window);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->Modal);
    EXPECT_EQ(App().PreviewZoom(), "ZoomToFit");
    EXPECT_EQ(shown->Pages.Title, "Email Form");
    ASSERT_EQ(shown->Pages.Pages.size(), 1u);
    const QString text = PdfOf(shown->Pages);
    // One detail band: the heading and every line once, in order.
    const QStringList expected = {"Email",     "Print Date: 1/15/2024 10:00:00 AM", "To: pat@example.com",
                                  "CC: cc@x.test", "BCC:",                          "Subject: Your order",
                                  "Dear Pat,", "your order has shipped.",           "Page: 1"};
    // Each search begins behind the previous hit, so a line that is present but out of order is
    // not found and fails the test.
    qsizetype from = 0;
    for (const QString& line : expected) {
      const qsizetype at = text.indexOf(line, from);
      ASSERT_GE(at, 0) << line.toStdString() << " in\n" << text.toStdString();
      from = at + line.size();
    }
    EXPECT_EQ(text.count("Subject:"), 1) << text.toStdString();
    EXPECT_EQ(text.count("Print Date:"), 1) << text.toStdString();
  }
}

TEST_F(EmailPrintTest, ALongMessageRunsOverNumberedPages) {
  auto customer = std::make_unique<TfrmCustomer>(Records());
  ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", rows::kCustomerOBrien));
  TfrmEmail window(Records());
  QStringList lines;
  // 120 lines are more than one page holds, which forces the message to run over.
  for (int line = 1; line <= 120; ++line) lines << QString("Line %1 of the message.").arg(line);
  Fill(window, lines.join('\n'));
  const auto shown = Print(window);
  ASSERT_TRUE(shown.has_value());
  ASSERT_GE(shown->Pages.Pages.size(), 2u);
  // pdftotext closes each page with a form feed. The empty piece after the last one is skipped, so
  // the pieces can be compared with the page count.
  const QStringList pages = PdfOf(shown->Pages).split('\f', Qt::SkipEmptyParts);
  ASSERT_EQ(static_cast<std::size_t>(pages.size()), shown->Pages.Pages.size());
  // The head once, on page 1; every line once; each page numbered.
  EXPECT_TRUE(pages[0].contains("Subject: Your order"));
  EXPECT_FALSE(pages[1].contains("Subject:"));
  const QString all = pages.join('\f');
  for (int line : {1, 60, 120}) EXPECT_EQ(all.count(QString("Line %1 of").arg(line)), 1) << line;
  for (int page = 0; page < pages.size(); ++page)
    EXPECT_TRUE(pages[page].contains(QString("Page: %1").arg(page + 1))) << page;
}

TEST_F(EmailPrintTest, WithoutACurrentCustomerThereAreNoRecords) {
  // No customer window at all, then one over an empty customer list.
  {
    TfrmEmail window(Records());
    Fill(window, "text");
    // The box is queued before the click, as it opens and must be answered while btnPrint is being
    // handled.
    Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
    EXPECT_FALSE(Print(window).has_value());
    Prompts.VerifyDone();
  }
  {
    // The customers are deleted before the customer window opens, so its query finds an empty list
    // and has no current record to print for.
    auto customers = PrivateTable("customer");
    while (!customers->IsEmpty()) customers->Delete();
  }
  auto customer = std::make_unique<TfrmCustomer>(Records());
  TfrmEmail window(Records());
  Prompts.ExpectBox("No records", TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_FALSE(Print(window).has_value());
  Prompts.VerifyDone();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

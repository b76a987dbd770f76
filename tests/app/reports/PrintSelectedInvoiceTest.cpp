// The customer window's Print Selected Invoice button: nothing without a
// customer or an invoice, the options dialog's margins kept in section
// Invoice and used, the preview of the selected invoice, and a window
// closed while the preview is open.
#include "app/reports/PrintSelectedInvoice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "PageQuery.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/PageView.h"
#include "app/reportkit/frmPreview.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/LogoImage.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/rptInvoice.h"
#include "app/support/PreviewWatch.h"
#include "app/support/ReportFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/IniFile.h"
#include "engine/components/TarnQuery.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using namespace rows;

class PrintSelectedInvoiceTest : public ReportFixture {
 protected:
  PrintSelectedInvoiceTest() {
    InstallPrintSelectedInvoice(Records().Commands);
    // Should a preview never end, this ends it, so the test fails instead
    // of waiting for ever.
    QObject::connect(&FWatchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "The preview was still open";
      for (TfrmPreview* preview : OpenPreviews()) preview->close();
    });
    FWatchdog.start(20000);
  }

  // The options dialog answers OK with Margins, after checking it is the
  // invoice's: no Report tab.
  void ExpectOptionsOk(const TPageMargins& margins) {
    Prompts.ExpectModal<TfrmReportOptions>([margins](TfrmReportOptions& dialog) {
      EXPECT_FALSE(dialog.PageControl1->isTabVisible(dialog.PageControl1->indexOf(dialog.TabSheet1)));
      dialog.SetMargins(margins);
      dialog.XiButton1->click();
      return dialog.result();
    });
  }

 private:
  QTimer FWatchdog;
};

TEST_F(PrintSelectedInvoiceTest, WithoutACustomerOrAnInvoiceNothingIsShown) {
  for (const TNoInvoiceCase& c : NoInvoiceCases()) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    auto window = OpenCustomerWindow(c.Customer, "");
    ASSERT_TRUE(window->btnPrint->isEnabled());
    window->btnPrint->click();
    // No options dialog (the prompts would fail an unexpected one), no
    // preview, nothing written.
    EXPECT_TRUE(Prompts.Seen().empty());
    EXPECT_TRUE(OpenPreviews().empty());
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Invoice", "Top", "none"), "none");
  }
}

TEST_F(PrintSelectedInvoiceTest, CancelInTheOptionsShowsNoPreviewAndWritesNothing) {
  auto window = OpenCustomerWindow(kCustomerSmith, kInvoice17);
  Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& dialog) {
    dialog.XiButton2->click();
    return dialog.result();
  });
  window->btnPrint->click();
  Prompts.VerifyDone();
  EXPECT_TRUE(OpenPreviews().empty());
  EXPECT_EQ(TIniFile(IniFileName()).ReadString("Invoice", "Top", "none"), "none");
}

TEST_F(PrintSelectedInvoiceTest, TheSelectedInvoicePreviewsWithTheMarginsTypedAndKeepsThem) {
  App().SetPreviewZoom("50");
  auto window = OpenCustomerWindow(kCustomerOBrien, kInvoiceOBrien2);
  ExpectOptionsOk(TPageMargins{1.0, 0.75, 1.25, 0.5});
  QString caption;
  std::optional<TReportPages> shown;
  int zoom = 0;
  WhenWaiting([&] {
    ASSERT_EQ(OpenPreviews().size(), 1u);
    TfrmPreview& preview = *OpenPreviews()[0];
    caption = preview.windowTitle();
    shown = preview.Pages();
    zoom = preview.QRPreview->Zoom();
    preview.close();
  });
  window->btnPrint->click();
  Prompts.VerifyDone();

  EXPECT_EQ(caption, "Print Preview - Invoice");
  EXPECT_EQ(App().PreviewZoom(), "ZoomToFit");
  EXPECT_NE(zoom, 50);
  ASSERT_TRUE(shown);
  const TPageQuery query(*shown);
  ASSERT_EQ(query.PageCount(), 1);
  EXPECT_TRUE(query.Find("Pat O'Brien"));
  const auto number = query.Find("Invoice No.:");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->Box().Top, InchesToUnits(1.0) + InchesToUnits(0.72));
  EXPECT_EQ(query.Find("Customer:")->Box().Left, InchesToUnits(1.25));

  const TIniFile settings(IniFileName());
  EXPECT_EQ(settings.ReadFloat("Invoice", "Top", 0), 1.0);
  EXPECT_EQ(settings.ReadFloat("Invoice", "Bottom", 0), 0.75);
  EXPECT_EQ(settings.ReadFloat("Invoice", "Left", 0), 1.25);
  EXPECT_EQ(settings.ReadFloat("Invoice", "Right", 0), 0.5);
}

// The exit or a maintenance command closes every preview and then frees
// the customer window: the command returns without touching it.
TEST_F(PrintSelectedInvoiceTest, TheWindowFreedWhileThePreviewIsOpenIsNotTouchedAgain) {
  auto owned = OpenCustomerWindow(kCustomerSmith, kInvoice17);
  TfrmCustomer& window = *owned;
  ExpectOptionsOk(TPageMargins{});
  WhenWaiting([&] {
    ASSERT_EQ(OpenPreviews().size(), 1u);
    App().Previews().CloseAll();
    owned.reset();
  });
  PrintSelectedInvoice(window);
  EXPECT_FALSE(owned);
  EXPECT_TRUE(OpenPreviews().empty());
}

TEST_F(PrintSelectedInvoiceTest, InvoicePreviewScreenshot) {
  // A logo, to show where it sits beside the blocks.
  QImage logo(420, 120, QImage::Format_RGB32);
  logo.fill(QColor(250, 228, 236));
  {
    QPainter painter(&logo);
    painter.setPen(QColor(160, 40, 90));
    painter.setFont(QFont("Liberation Sans", 40, QFont::Bold));
    painter.drawText(logo.rect(), Qt::AlignCenter, "Ann's Beauty");
  }
  {
    auto user = PrivateTable("user");
    user->Edit();
    user->FieldByName("Logo")->SetAsString(LogoBitmapBytes(logo));
    user->Post();
  }
  TReportPages pages;
  {
    TrptInvoice invoice;
    invoice.Select(kCustomerSmith, kInvoice17);
    invoice.Open();
    invoice.SetMargins(TPageMargins{});
    pages = invoice.Layout();
  }
  TAppPreviewHost host(App());
  TfrmPreview preview(std::move(pages), host);
  preview.resize(900, 1000);
  const std::filesystem::path file = SaveScreenshot(preview, "invoice-preview", Env.Home());
  ASSERT_FALSE(file.empty());
  const QImage shot(QString::fromStdString(file.string()));
  EXPECT_EQ(shot.size(), preview.size());
  preview.close();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// What the tests of the address reports (labels, envelopes, customer
// detail, letter) share: the report fixture's database, a customer window
// to run the commands from, the options dialog answered by a script, the
// pages of the preview a command opens, and the PDF export of pages read
// back by poppler.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>

#include "PageQuery.h"
#include "ReaderTools.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/PdfExporter.h"
#include "app/reportkit/frmPreview.h"
#include "app/reports/frmReportOptions.h"
#include "app/support/ReportFixture.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

class AddressReportsFixture : public ReportFixture {
 protected:
  // The options dialog's answer: Prepare changes what it likes, then OK.
  void ExpectOptions(std::function<void(TfrmReportOptions&)> prepare = {}) {
    Prompts.ExpectModal<TfrmReportOptions>([prepare](TfrmReportOptions& dialog) {
      if (prepare) prepare(dialog);
      dialog.XiButton1->click();
      return dialog.result();
    });
  }

  // Runs Command; when it opens a preview, takes the preview's pages and
  // closes it. Nothing when no preview opened.
  std::optional<TReportPages> Previewed(const std::function<void()>& command) {
    std::optional<TReportPages> pages;
    QObject scope;  // a preview that never opens leaves no timer behind
    QTimer::singleShot(0, &scope, [&] { pages = ClosePreviews(); });
    // Should the preview outlast the first close, the test fails instead of
    // waiting for ever.
    QTimer::singleShot(20000, &scope, [] {
      ADD_FAILURE() << "The preview was still open";
      ClosePreviews();
    });
    command();
    return pages;
  }

  // Closes the open previews; the pages of the last one.
  static std::optional<TReportPages> ClosePreviews() {
    std::optional<TReportPages> pages;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* preview = qobject_cast<TfrmPreview*>(widget); preview && preview->isVisible()) {
        pages = preview->Pages();
        preview->close();
      }
    return pages;
  }

  // Makes the customer CustomerId the customer window's current one.
  void SelectCustomer(const std::string& customerId) {
    ASSERT_TRUE(LocateId(*Window->qryCustomer, "CustomerID", customerId)) << customerId;
  }

  // Empties the customer list, and the window with it.
  void DeleteAllCustomers() {
    auto customers = PrivateTable("customer");
    while (!customers->IsEmpty()) customers->Delete();
    // One customer window at a time: the old one goes first.
    Window.reset();
    Window = std::make_unique<TfrmCustomer>(Records());
  }

  // The pages as a PDF file in the test's home folder.
  QString ExportPdf(const TReportPages& pages, const char* name = "report.pdf") const {
    const QString file = QString::fromStdString((Env.Home() / name).string());
    TPdfExporter().Export(pages, file);
    return file;
  }

  std::unique_ptr<TfrmCustomer> Window = std::make_unique<TfrmCustomer>(Records());
};

}  // namespace belvane::testing

// What the list reports' tests share: the report fixture's database, the
// printed rows of laid-out pages read back by band line, the PDF of pages
// read back by pdftotext, and a report command run from the customer
// window with the options dialog answered and the preview's pages kept.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PageQuery.h"
#include "ReaderTools.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/PdfExporter.h"
#include "app/reportkit/frmPreview.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/PreviewWatch.h"
#include "app/support/ReportFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

class ListReportTest : public ReportFixture {
 protected:
  // The text each printed detail band has between Left and Right on the
  // page, in print order over all pages ("" where a row has none there:
  // columns are told apart by position, since an empty field may print
  // nothing).
  static std::vector<QString> Column(const TReportPages& pages, TUnit left, TUnit right) {
    std::vector<QString> column;
    std::map<int, std::size_t> rowOfInstance;
    for (const TPage& page : pages.Pages)
      for (const TPageCommand& command : page.Commands) {
        const auto* text = std::get_if<TTextCommand>(&command);
        if (text == nullptr || text->Line.Kind != TBandKind::Detail) continue;
        auto [found, added] = rowOfInstance.try_emplace(text->Line.BandInstance, column.size());
        if (added) column.emplace_back();
        if (text->Box.Left >= left && text->Box.Left < right) column[found->second] = text->Text;
      }
    return column;
  }

  // The invoice numbers the Invoice List Summary prints, in print order
  // (where the number column lies on a Letter page with half-inch
  // margins).
  static std::vector<QString> InvoiceListNumbers(const TReportPages& pages) {
    constexpr TUnit kNumberLeft = 10620;
    constexpr TUnit kNumberRight = 18180;
    return Column(pages, kNumberLeft, kNumberRight);
  }

  // Pages written as a PDF file of the test's own; its name.
  QString PdfFile(const TReportPages& pages) {
    const QString file =
        QString::fromStdString((Env.Home() / ("report" + std::to_string(++FPdfCount) + ".pdf")).string());
    TPdfExporter().Export(pages, file);
    return file;
  }
  // Pages written as PDF and read back by pdftotext (pages split by form
  // feeds).
  QString PdfOf(const TReportPages& pages) { return PdfText(PdfFile(pages)); }

  // Plays the user in the options dialog: Choose sets the controls, then OK.
  void ExpectOptions(std::function<void(TfrmReportOptions&)> choose) {
    Prompts.ExpectModal<TfrmReportOptions>([choose](TfrmReportOptions& dialog) {
      if (choose) choose(dialog);
      dialog.XiButton1->click();
      return dialog.result();
    });
  }

  // Runs Command from a customer window on the customer CustomerId (none:
  // the window's first); the pages of the preview it opens are returned
  // once the preview is closed, nothing when no preview opened.
  std::optional<TReportPages> RunFromWindow(const std::function<void(TfrmCustomer&)>& command,
                                            const std::string& customerId = rows::kCustomerSmith) {
    const std::unique_ptr<TfrmCustomer> window = OpenCustomerWindow(customerId);
    return ReadPreviewWhile<TReportPages>([&] { command(*window); },
                                          [](TfrmPreview& preview) { return preview.Pages(); });
  }

 private:
  int FPdfCount = 0;
};

}  // namespace belvane::testing

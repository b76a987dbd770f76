// The program's reports: each of the eight names in the picker reaches its
// own report, and the Print Selected Invoice button the invoice; while any
// of their previews is open, the report holds no table open.
#include "app/reports/ProgramReports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "AddressReportsFixture.h"
#include "app/reports/frmReports.h"
#include "app/shell/TableMaintenance.h"
#include "engine/components/TarnDatabase.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class ProgramReportsTest : public AddressReportsFixture {
 protected:
  ProgramReportsTest() {
    // The window's buttons take their commands when it is made.
    Window.reset();
    Reports.Install(Records().Commands);
    Window = std::make_unique<TfrmCustomer>(Records());
    SelectCustomer(rows::kCustomerOBrien);
  }

  void ExpectPicked(const std::string& name) {
    Prompts.ExpectModal<TfrmReports>([name](TfrmReports& picker) {
      EXPECT_TRUE(LocateId(*picker.tblReport, "ReportName", name)) << name;
      picker.btnOk->click();
      return picker.result();
    });
  }

  TProgramReports Reports;
};

TEST_F(ProgramReportsTest, EveryNameInThePickerReachesItsReport) {
  struct TCase {
    std::string Name;
    QString Title;
    double HeightPoints;  // the page's height
  };
  for (const TCase& c : {
           TCase{"Customer List Summary", "Customer List Summary", 792},
           TCase{"Invoice List Summary", "Invoice List Summary", 792},
           TCase{"Customer Labels", "Mailing Labels", 792},
           TCase{"Personal Envelope", "Envelopes", 468},
           TCase{"#10 Envelope", "Envelopes", 684},
           TCase{"Customer Detail Report", "Customer Detail Report", 792},
           TCase{"Customer Totals", "Customer Totals", 792},
           TCase{"Customer Letter", "Customer Letter", 792},
       }) {
    SCOPED_TRACE(c.Name);
    ExpectPicked(c.Name);
    ExpectOptions([](TfrmReportOptions& dialog) {
      // The fixture's invoices are of January 2024.
      dialog.SetDates(Day(2024, 1, 1), Day(2024, 1, 31));
    });
    const auto pages = Previewed([&] { Window->btnReports->click(); });
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->Title, c.Title);
    EXPECT_NEAR(pages->PageSize.size(QPageSize::Point).height(), c.HeightPoints, 1.0);
    Prompts.VerifyDone();
  }
}

TEST_F(ProgramReportsTest, AnOpenPreviewLeavesEveryTableFreeForARepair) {
  Window.reset();
  struct TCase {
    std::string Name;  // in the picker; empty for Print Selected Invoice
  };
  for (const TCase& c : {TCase{"Customer List Summary"}, TCase{"Invoice List Summary"}, TCase{"Customer Labels"},
                         TCase{"Personal Envelope"}, TCase{"#10 Envelope"}, TCase{"Customer Detail Report"},
                         TCase{"Customer Totals"}, TCase{"Customer Letter"}, TCase{""}}) {
    SCOPED_TRACE(c.Name.empty() ? "Print Selected Invoice" : c.Name);
    QPointer<TfrmCustomer> window = new TfrmCustomer(Records());
    ASSERT_TRUE(LocateId(*window->qryCustomer, "CustomerID", rows::kCustomerOBrien));
    if (!c.Name.empty()) ExpectPicked(c.Name);
    ExpectOptions([](TfrmReportOptions& dialog) { dialog.SetDates(Day(2024, 1, 1), Day(2024, 1, 31)); });
    // While the preview is open a repair starts: it closes the previews
    // and frees the customer window, then opens every table for itself
    // alone.
    std::vector<std::string> held;
    bool repaired = false;
    QTimer repair;
    repair.setInterval(0);
    QObject::connect(&repair, &QTimer::timeout, [&] {
      const QWidgetList windows = QApplication::topLevelWidgets();
      if (std::none_of(windows.begin(), windows.end(), [](QWidget* widget) {
            return qobject_cast<TfrmPreview*>(widget) != nullptr && widget->isVisible();
          }))
        return;
      repair.stop();
      App().Previews().CloseAll();
      delete window.data();
      for (const std::string& name : TTarnTableMaintenance(DB()).TableNames()) {
        tarn::TTarnTable table;
        table.SetDatabaseName(DB().GetDatabaseName());
        table.SetTableName(name);
        table.SetExclusive(true);
        try {
          table.Open();
        } catch (const std::exception&) {
          held.push_back(name);
        }
      }
      repaired = true;
    });
    repair.start();
    (c.Name.empty() ? window->btnPrint : window->btnReports)->click();
    repair.stop();
    EXPECT_TRUE(repaired);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(held, std::vector<std::string>{});
    Prompts.VerifyDone();
  }
}

TEST_F(ProgramReportsTest, PrintSelectedInvoiceShowsTheInvoice) {
  ASSERT_TRUE(Window->btnPrint->isEnabled());
  ExpectOptions();
  const auto pages = Previewed([&] { Window->btnPrint->click(); });
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->Title, "Invoice");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

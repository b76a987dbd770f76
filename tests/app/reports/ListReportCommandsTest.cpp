// The picker's three list report names each run their own report, and
// while a list report's preview is open the report holds no table open.
#include "app/reports/ListReportCommands.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>

#include "ListReportTesting.h"
#include "app/reports/ReportDispatcher.h"
#include "app/reports/frmReports.h"
#include "app/reports/rptCustomerListSummary.h"
#include "app/reports/rptCustomerTotal.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "app/shell/TableMaintenance.h"
#include "engine/components/TarnDatabase.h"

namespace belvane::testing {
namespace {

class ListReportCommandsTest : public ListReportTest {};

TEST_F(ListReportCommandsTest, EachNameRunsItsReport) {
  TReportDispatcher dispatcher;
  RegisterListReports(dispatcher);
  struct TCase {
    std::string Name;
    QString Title;          // of the report previewed
    QString FirstSort;      // the options dialog's first sort choice; "" when hidden
    bool Status;            // whether the dialog offers open, paid or both
  };
  for (const TCase& c : {
           TCase{"Customer List Summary", "Customer List Summary", "City", false},
           TCase{"Invoice List Summary", "Invoice List Summary", "", true},
           TCase{"Customer Totals", "Customer Totals", "Item Total", false},
       }) {
    SCOPED_TRACE(c.Name);
    Prompts.ExpectModal<TfrmReports>([&](TfrmReports& picker) {
      EXPECT_TRUE(LocateId(*picker.tblReport, "ReportName", c.Name));
      picker.btnOk->click();
      return picker.result();
    });
    ExpectOptions([&](TfrmReportOptions& dialog) {
      EXPECT_EQ(dialog.cboSortBy->isHidden(), c.FirstSort.isEmpty());
      if (!c.FirstSort.isEmpty()) {
        EXPECT_EQ(dialog.cboSortBy->itemText(0), c.FirstSort);
      }
      EXPECT_EQ(!dialog.rgStatus->isHidden(), c.Status);
      // January holds invoices for the invoice list.
      tarn::TDateTime begin = 0, end = 0;
      ASSERT_TRUE(tarn::TryEncodeDate(2024, 1, 1, begin) && tarn::TryEncodeDate(2024, 1, 31, end));
      dialog.SetDates(begin, end);
    });
    const std::optional<TReportPages> pages = RunFromWindow([&](TfrmCustomer& window) {
      dispatcher.btnReportsClick(window);
    });
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->Title, c.Title);
    Prompts.VerifyDone();
  }
}

TEST_F(ListReportCommandsTest, AnOpenPreviewLeavesEveryTableFreeForARepair) {
  struct TCase {
    const char* Name;
    void (*Command)(TfrmCustomer&);
  };
  for (const TCase& c : {
           TCase{"customer list", RunCustomerListSummary},
           TCase{"invoice list", RunInvoiceListSummary},
           TCase{"customer totals", RunCustomerTotal},
       }) {
    SCOPED_TRACE(c.Name);
    ExpectOptions([](TfrmReportOptions& dialog) {
      tarn::TDateTime begin = 0, end = 0;
      ASSERT_TRUE(tarn::TryEncodeDate(2024, 1, 1, begin) && tarn::TryEncodeDate(2024, 1, 31, end));
      dialog.SetDates(begin, end);
    });
    // While the preview is open a repair starts: it closes the previews
    // and frees the customer window, then opens every table for itself
    // alone.
    QPointer<TfrmCustomer> window = new TfrmCustomer(Records());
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
    c.Command(*window);
    repair.stop();
    EXPECT_TRUE(repaired);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(held, std::vector<std::string>{});
    Prompts.VerifyDone();
  }
}

}  // namespace
}  // namespace belvane::testing

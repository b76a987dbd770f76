// The picker's three list report names each run their own report.
#include "app/reports/ListReportCommands.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "ListReportTesting.h"
#include "app/reports/ReportDispatcher.h"
#include "app/reports/frmReports.h"
#include "app/reports/rptCustomerListSummary.h"
#include "app/reports/rptCustomerTotal.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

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
      dialog.SetDates(Day(2024, 1, 1), Day(2024, 1, 31));
    });
    const std::optional<TReportPages> pages = RunFromWindow([&](TfrmCustomer& window) {
      dispatcher.btnReportsClick(window);
    });
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->Title, c.Title);
    Prompts.VerifyDone();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The customer window's Reports button: the picker lists the report names,
// and the report chosen runs by its exact name; Cancel, or a name no report
// answers to, runs nothing.
#include "app/reports/ReportDispatcher.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reports/frmReports.h"
#include "app/support/ReportFixture.h"
#include "app/widgets/DBGrid.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Drives the customer window's Reports button with a dispatcher whose registered reports only note
// their name in Ran, so a test can tell which one was chosen without laying out any pages. The
// list below serves twice: the fixture registers each name, and the picker must list the same
// names in the same order. The picker is modal, so its answer is queued with ExpectPicker before
// the dispatcher is started.
const std::vector<std::string> kReportNames = {
    "Customer List Summary",  "Invoice List Summary", "Customer Labels", "Personal Envelope",
    "#10 Envelope",           "Customer Detail Report", "Customer Totals", "Customer Letter"};

class ReportDispatcherTest : public ReportFixture {
 protected:
  ReportDispatcherTest() {
    // The name is captured by value because the handler runs long after the loop variable is gone.
    for (const std::string& name : kReportNames)
      Dispatcher.Register(name, [this, name](TfrmCustomer& window) {
        Ran.push_back(name);
        // The report must get the very window the button belongs to, as it may depend on the
        // customer selected there.
        EXPECT_EQ(&window, Window.get());
      });
  }

  // The picker answers by choosing Name (OK) or, for nothing, Cancel.
  void ExpectPicker(const std::optional<std::string>& name) {
    Prompts.ExpectModal<TfrmReports>([name](TfrmReports& picker) {
      if (!name) {
        picker.btnCancel->click();
        return picker.result();
      }
      EXPECT_TRUE(LocateId(*picker.tblReport, "ReportName", *name)) << *name;
      picker.btnOk->click();
      return picker.result();
    });
  }

  TReportDispatcher Dispatcher;
  std::vector<std::string> Ran;
  std::unique_ptr<TfrmCustomer> Window = std::make_unique<TfrmCustomer>(Records());
};

TEST_F(ReportDispatcherTest, ThePickerListsTheReportNames) {
  TfrmReports picker;
  EXPECT_EQ(picker.windowTitle(), "Reports");
  ASSERT_EQ(picker.wwDBGrid1->Columns().Count(), 1u);
  EXPECT_EQ(picker.wwDBGrid1->Columns().At(0).Title, "Report Name");
  std::vector<std::string> listed;
  // ReportName reads the table's current row, so moving the table is enough to collect every name.
  for (picker.tblReport->First(); !picker.tblReport->GetEof(); picker.tblReport->Next())
    listed.push_back(picker.ReportName());
  EXPECT_EQ(listed, kReportNames);
}

TEST_F(ReportDispatcherTest, TheReportChosenRunsByItsExactName) {
  // Two names that can be picked but that no report answers to. The second differs from a
  // registered name only in case, so it shows that "customer totals" does not run "Customer
  // Totals".
  Data.AddRow("report", {{"ReportName", "Sales Forecast"}});
  Data.AddRow("report", {{"ReportName", "customer totals"}});
  struct TCase {
    std::optional<std::string> Chosen;
    std::vector<std::string> Ran;
  };
  for (const TCase& c : {
           TCase{"Customer Totals", {"Customer Totals"}},
           TCase{"#10 Envelope", {"#10 Envelope"}},
           TCase{std::nullopt, {}},
           TCase{"Sales Forecast", {}},
           TCase{"customer totals", {}},
       }) {
    SCOPED_TRACE(c.Chosen.value_or("Cancel"));
    // Ran grows with each run, so it is emptied to hold this case's report alone.
    Ran.clear();
    ExpectPicker(c.Chosen);
    Dispatcher.btnReportsClick(*Window);
    EXPECT_EQ(Ran, c.Ran);
    Prompts.VerifyDone();
  }
}

TEST_F(ReportDispatcherTest, EveryRunStartsWithThePreviewFittedToTheWindow) {
  App().SetPreviewZoom("50");
  // The picker is cancelled on purpose: the zoom of 50 must be replaced even when no report
  // follows.
  ExpectPicker(std::nullopt);
  Dispatcher.btnReportsClick(*Window);
  EXPECT_EQ(App().PreviewZoom(), "ZoomToFit");
}

TEST_F(ReportDispatcherTest, TheCustomerWindowsReportsButtonRunsTheDispatcher) {
  // The window takes its commands when it is made, so the old one goes first, the dispatcher is
  // installed, and only then is a new window built.
  Window.reset();
  Dispatcher.Install(Records().Commands);
  Window = std::make_unique<TfrmCustomer>(Records());
  ASSERT_TRUE(Window->btnReports->isEnabled());
  ExpectPicker("Customer Letter");
  Window->btnReports->click();
  EXPECT_EQ(Ran, std::vector<std::string>{"Customer Letter"});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

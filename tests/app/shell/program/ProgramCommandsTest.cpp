// The program's customer window: every command button it has above the
// record windows reaches its own command, each stopped at its first
// question.
#include "app/shell/program/ProgramCommands.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mail/windows/frmEmail.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/frmReports.h"
#include "app/support/RecordsFixture.h"
#include "app/widgets/DBGrid.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class ProgramCommandsTest : public RecordsFixture {
 protected:
  ProgramCommandsTest() {
    // Set before the window is made from Records(), so that the window has the commands from its
    // construction on.
    Records().Commands = Commands.Commands();
    Window = std::make_unique<TfrmCustomer>(Records());
    // O'Brien has invoices and logged messages.
    EXPECT_TRUE(LocateId(*Window->qryCustomer, "CustomerID", rows::kCustomerOBrien));
  }

  template <typename TDialog>
  void ExpectRejected() {
    // Queues the answer for the next modal window, which must be a TDialog. Rejecting it stops the
    // command there, so this has to run before the click.
    Prompts.ExpectModal<TDialog>([](TDialog&) { return int(QDialog::Rejected); });
  }

  TProgramCommands Commands;
  // Declared after Commands, so the window is destroyed while the commands it was given still
  // exist.
  std::unique_ptr<TfrmCustomer> Window;
};

TEST_F(ProgramCommandsTest, EveryCommandButtonReachesItsCommand) {
  struct TCase {
    const char* Name;
    QAbstractButton* Button;  // nil: a double-click on the e-mail log
    std::function<void()> Expect;
  };
  for (const TCase& c : {
           TCase{"Reports", Window->btnReports, [&] { ExpectRejected<TfrmReports>(); }},
           TCase{"Print Selected Invoice", Window->btnPrint, [&] { ExpectRejected<TfrmReportOptions>(); }},
           TCase{"Email Selected Invoice", Window->btnEmail, [&] { ExpectRejected<TfrmEmail>(); }},
           TCase{"New Email", Window->btnNewEmail, [&] { ExpectRejected<TfrmEmail>(); }},
           TCase{"Delete Email", Window->btnDelEmail,
                 [&] {
                   // Answered with No, so the logged message is still there for the save and open
                   // cases that follow.
                   Prompts.ExpectBox("Delete Selected Sent Email?", TBoxIcon::Question, TBoxButtons::YesNo,
                                     TBoxAnswer::No);
                 }},
           TCase{"Save Email", Window->btnSaveEmail, [&] { Prompts.ExpectSaveFile(std::nullopt); }},
           TCase{"Open Email", nullptr, [&] { ExpectRejected<TfrmEmail>(); }},
       }) {
    SCOPED_TRACE(c.Name);
    c.Expect();
    if (c.Button) {
      // click() does nothing on a disabled button; stopping here names the cause instead of
      // leaving an unanswered expectation.
      ASSERT_TRUE(c.Button->isEnabled());
      c.Button->click();
    } else {
      // Emits the grid's signal directly, so this tests its connection to the command and not the
      // handling of the mouse.
      emit Window->gridEmailLog->doubleClicked();
    }
    // Verified for each case, so an expectation left over fails under its own name. Otherwise the
    // next case could use it up, as several expect the same TfrmEmail.
    Prompts.VerifyDone();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

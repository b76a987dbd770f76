// The record windows inside the real main window: the customer window as
// its child with the record position in its status bar, and the two menu
// commands that come from the record windows.
#include "app/records/RecordsProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/MainStatusBar.h"
#include "app/shell/MainWindowFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Adds a look-up of menu actions by object name to the main window fixture, since the tests reach
// the commands only through the menu.
class RecordsProgramTest : public MainWindowFixture {
 protected:
  static QAction& Action(TfrmMain& window, const char* name) {
    QAction* action = window.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
};

TEST_F(RecordsProgramTest, TheMenuCommandsWorkExactlyWhenGiven) {
  {
    // The fixture's plain parts give neither command, and a menu item without a command behind it
    // must be disabled rather than do nothing when chosen.
    TfrmMain window(Context(), Parts(), {});
    EXPECT_FALSE(Action(window, "DeleteCustomer1").isEnabled());
    EXPECT_FALSE(Action(window, "UserInformation1").isEnabled());
  }
  std::vector<std::string> called;
  TfrmMain::TParts parts = Parts();
  // Each handler notes its own word and the name of the window it is given, so the final
  // comparison checks which command ran, in which order, and that both received the main window.
  parts.DeleteCustomer = [&](TfrmMain& main) { called.push_back("delete " + main.objectName().toStdString()); };
  parts.UserInformation = [&](TfrmMain& main) { called.push_back("user " + main.objectName().toStdString()); };
  TfrmMain window(Context(), std::move(parts), {});
  QAction& deleteCustomer = Action(window, "DeleteCustomer1");
  QAction& userInformation = Action(window, "UserInformation1");
  EXPECT_TRUE(deleteCustomer.isEnabled());
  EXPECT_TRUE(userInformation.isEnabled());
  deleteCustomer.trigger();
  userInformation.trigger();
  EXPECT_EQ(called, (std::vector<std::string>{"delete frmMain", "user frmMain"}));

  // Deleting a customer waits for a running maintenance command.
  {
    // Stands for a maintenance command in progress. The run ends with this scope, and the item
    // must then be enabled again without further help.
    TCommandRun run(window.Commands());
    ASSERT_TRUE(run.Started());
    EXPECT_FALSE(deleteCustomer.isEnabled());
  }
  EXPECT_TRUE(deleteCustomer.isEnabled());
}

TEST_F(RecordsProgramTest, AFailingCommandIsShownNotRaised) {
  TfrmMain::TParts parts = Parts();
  parts.UserInformation = [](TfrmMain&) { throw std::runtime_error("Table user is busy."); };
  TfrmMain window(Context(), std::move(parts), {});
  // The guard has to be alive during the trigger. It turns the exception into a message box, so
  // nothing escapes through Qt's signal dispatch, which does not support exceptions passing
  // through it.
  TExceptionGuard guard(Prompts);
  Prompts.ExpectBox("Table user is busy.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  Action(window, "UserInformation1").trigger();
  Prompts.VerifyDone();
}

TEST_F(RecordsProgramTest, TheChildIsTheCustomerWindowOnTheMainWindowsDatabase) {
  int created = 0;
  // The hook counts the customer windows made, which tells a new window from a reused one even if
  // both had the same address.
  TRecordsProgram records({}, {[&](TfrmCustomer&) { ++created; }});
  // The context needs the main window's database, so there is none until a main window has been
  // built from the parts.
  EXPECT_EQ(records.Context(), nullptr);
  TfrmMain window(Context(), records.MainWindowParts(), {});
  window.CreateChild();
  ASSERT_NE(records.Context(), nullptr);
  // Addresses are compared because the record windows must share the main window's database
  // object, not open a second one of the same name.
  EXPECT_EQ(&records.Context()->DB, &window.DB());
  auto* customer = qobject_cast<TfrmCustomer*>(window.Child());
  ASSERT_NE(customer, nullptr);
  EXPECT_EQ(records.Context()->Windows.Customer(), customer);
  EXPECT_EQ(created, 1);
  // Sent through the context and read from the status bar, this shows that the two are connected.
  records.Context()->ShowRecordPosition(" Record: 0 of 0 ");
  EXPECT_EQ(window.Status().Panel(1).text(), " Record: 0 of 0 ");

  // Made again after a maintenance command: the same context, a new window.
  window.CreateChild();
  EXPECT_EQ(created, 2);
  EXPECT_EQ(records.Context()->Windows.Customer(), qobject_cast<TfrmCustomer*>(window.Child()));
  window.CloseChild();
  // Closing the child must clear the pointer, or later commands would reach a destroyed window.
  EXPECT_EQ(records.Context()->Windows.Customer(), nullptr);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The record commands of the main window's menu, through the program's own
// composition: Delete Customer (disabled under a repair, where the command
// reached anyway does nothing) and User Information (its tax rate taken at
// once).
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmUser.h"
#include "app/shell/SqlLiteral.h"
#include "app/shell/frmMain.h"
#include "app/support/RecordsFixture.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The scripted prompts see the text exactly as the program passes it, so the "\r\n" and the space
// at the end are part of the expected question.
const QString kQuestion =
    "Are you sure you want to permanently delete this Customer?\r\n"
    "This will delete all Invoices, Email Log records, and Notes for the Customer. ";

// The program's own main window with the record windows in it.
class RecordsMenuTest : public ::testing::Test {
 protected:
  RecordsMenuTest() {
    // The rows go into the data folder before the context is created on it.
    AddRecordsRows(Data);
    const std::string home = Env.Home().string() + "/";
    Context = std::make_unique<TAppContext>(TProgramFolders{home, home + "belvane.ini", Data.Directory()}, Prompts,
                                            Clock);
  }

  QAction& Action(TfrmMain& main, const char* name) {
    QAction* action = main.findChild<QAction*>(name);
    // The function returns a reference and so cannot answer "not found". Throwing ends the test
    // with the missing action's name instead of using a null pointer.
    if (action == nullptr) throw std::runtime_error(std::string("no action ") + name);
    return *action;
  }

  TAppEnvironment Env;
  TFormatsOfCLocale Formats;
  TAppDataFolder Data;
  TManualClock Clock;
  TScriptedPrompts Prompts;
  // Declared last, so it is destroyed first, while the prompts and the clock it was built with
  // still exist.
  std::unique_ptr<TAppContext> Context;
};

TEST_F(RecordsMenuTest, TheMenuItemDeletesAndIsDisabledWhileARepairRuns) {
  TRecordsProgram records;
  TfrmMain::TParts parts = records.MainWindowParts();
  // Copied before the parts are moved into the window, so that the test can later call the command
  // directly, past the disabled menu item.
  const auto deleteCustomer = parts.DeleteCustomer;
  TfrmMain main(*Context, std::move(parts), {});
  main.show();
  ASSERT_NE(records.Context(), nullptr);
  TfrmCustomer* window = records.Context()->Windows.Customer();
  ASSERT_NE(window, nullptr);
  // Puts the window on a known customer. If the command did run during the repair, this is the row
  // that would be gone afterwards.
  ASSERT_TRUE(LocateId(*window->qryCustomer, "CustomerID", rows::kCustomerOBrien));

  QAction& menuItem = Action(main, "DeleteCustomer1");
  EXPECT_TRUE(menuItem.isEnabled());
  int rounds = 0;
  Prompts.OnProcessEvents([&] {
    // The repair may process events many times, and one look is enough. The check on rounds after
    // the trigger proves that the look took place.
    if (++rounds > 1) return;
    EXPECT_FALSE(menuItem.isEnabled());
    deleteCustomer(main);
  });
  Action(main, "RepairDatabase1").trigger();
  EXPECT_GT(rounds, 0);
  // The command called during the repair must not even have asked its question, and the customer
  // must still be in the table.
  EXPECT_TRUE(Prompts.Seen().empty());
  EXPECT_TRUE(menuItem.isEnabled());
  EXPECT_EQ(PrivateTable("customer", "", SqlEquals("CustomerID", rows::kCustomerOBrien))->IsEmpty(), false);

  // After the repair the window is a new one, on its first customer.
  window = records.Context()->Windows.Customer();
  // The pointer is fetched again because the one taken before the repair refers to a window that
  // has been replaced.
  ASSERT_NE(window, nullptr);
  // The identifier is noted before the deletion, since afterwards the window can no longer name
  // the customer that went.
  const std::string first = window->CurrentCustomerId();
  ASSERT_FALSE(first.empty());
  // The answer is scripted before the trigger, because the question is asked and answered while
  // trigger is still running.
  Prompts.ExpectBox(kQuestion, TBoxIcon::Warning, TBoxButtons::YesNo, TBoxAnswer::Yes);
  menuItem.trigger();
  Prompts.VerifyDone();
  EXPECT_TRUE(PrivateTable("customer", "", SqlEquals("CustomerID", first))->IsEmpty());
  // One less than the shared rows hold: the chosen customer went and no other.
  EXPECT_EQ(PrivateTable("customer")->GetRecordCount(), rows::kCustomerCount - 1);
}


TEST_F(RecordsMenuTest, UserInformationTakesTheNewTaxRateForTheNextInvoiceAtOnce) {
  TRecordsProgram records;
  TfrmMain main(*Context, records.MainWindowParts(), {});
  main.show();
  ASSERT_EQ(Context->UserTaxRate(), rows::kSellerTaxRate);
  QAction& menuItem = Action(main, "UserInformation1");
  ASSERT_TRUE(menuItem.isEnabled());
  // This handler plays the user while the menu command waits for the dialog, so it must be
  // registered before the trigger.
  Prompts.ExpectModal<TfrmUser>([](TfrmUser& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "User Information");
    dialog.show();
    // Selecting the old text makes the typed rate replace it instead of being added to it.
    dialog.edtTaxRate->selectAll();
    QTest::keyClicks(dialog.edtTaxRate, "8.25");
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    return dialog.result();
  });
  menuItem.trigger();
  Prompts.VerifyDone();
  // The running context has the new rate without being created again.
  EXPECT_EQ(Context->UserTaxRate(), 8.25);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

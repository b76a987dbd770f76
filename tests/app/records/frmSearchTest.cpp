// The search dialog over the shared rows: typing finds, the titles sort and
// switch what typing searches, the arrow keys move the list from the search
// box, and the timer keeps pulling the focus back to the box.
#include "app/records/frmSearch.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "app/records/PrivateData.h"
#include "app/records/TitleSort.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/GridHeader.h"
#include "app/widgets/IncrementalSearch.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Each test starts with a freshly opened dialog and works on its controls directly. The dialog is
// shown but not run as a modal one, so a test can send keys and read its result in turn.
class SearchTest : public RecordsFixture {
 protected:
  void SetUp() override {
    Dialog = std::make_unique<TfrmSearch>(Records());
    Dialog->show();
    // The search box and the grid take turns with the focus in these tests, which is why the
    // window is made active after it is shown.
    Dialog->activateWindow();
  }
  // Destroys the dialog while the fixture whose records it reads is still there.
  void TearDown() override { Dialog.reset(); }

  // The box is cleared first, so the search starts from the text alone and not from what an
  // earlier call left in it.
  void Type(const QString& text) {
    Dialog->edtSearch->setFocus();
    Dialog->edtSearch->clear();
    QTest::keyClicks(Dialog->edtSearch, text);
  }
  // The order stands on the query's last line, so this is enough to tell the sort without
  // repeating the whole statement.
  std::string LastSqlLineNow() const { return LastSqlLine(Dialog->qrySearch->GetSQL()); }
  // Gives the number of a title's sort image: 0 descending, 1 ascending, 2 a column that can sort
  // but is not sorted now, and -1 a column that does not sort.
  int TitleImageOf(const std::string& field) const {
    auto& header = static_cast<TGridHeader&>(Dialog->gridSearch->Header());
    return header.TitleImageOf(Dialog->gridSearch->Columns().IndexOf(field));
  }

  std::unique_ptr<TfrmSearch> Dialog;
};

TEST_F(SearchTest, OpensSortedByLastNameOnTheFirstAndSearchesLastNames) {
  EXPECT_EQ(Dialog->windowTitle(), "Search");
  EXPECT_FALSE(Dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(Dialog->btnOK->isDefault());
  // The full text is compared once, here. The tests of sorting look at the last line.
  EXPECT_EQ(Dialog->qrySearch->GetSQL(),
            "SELECT C.CustomerID, C.FirstName, C.LastName, C.Address \nFROM CUSTOMER C\nORDER BY C.LastName ASC");
  EXPECT_EQ(Dialog->CurrentCustomerId(), "CUS00010");  // Adams

  struct TCase {
    const char* Typed;
    const char* Customer;
  };
  // A text no last name starts with leaves the list where it was; an
  // address is not searched while the list is sorted by name.
  const TCase cases[] = {
      {"Sm", rows::kCustomerSmith},  {"smy", rows::kCustomerSmythe}, {"O'", rows::kCustomerOBrien},
      {"Zz", rows::kCustomerOBrien}, {"12 O", rows::kCustomerOBrien},
  };
  for (const TCase& c : cases) {
    Type(c.Typed);
    EXPECT_EQ(Dialog->CurrentCustomerId(), c.Customer) << c.Typed;
  }
}

TEST_F(SearchTest, AfterTheAddressTitleTypingSearchesAddressesAndTheSelectionStays) {
  Type("Sm");
  ASSERT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmith);
  EXPECT_EQ(TitleImageOf("LastName"), 1);
  EXPECT_EQ(TitleImageOf("Address"), 2);

  // A click on a title that was not the sorted one starts descending. It also gives the search box
  // a new field to search, while the row found by name stays selected.
  emit Dialog->gridSearch->titleButtonClick("Address");
  EXPECT_EQ(LastSqlLineNow(), "ORDER BY C.Address DESC");
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmith);
  EXPECT_EQ(Dialog->edtSearch->GetSearchField(), "Address");
  EXPECT_EQ(TitleImageOf("Address"), 0);
  EXPECT_EQ(TitleImageOf("LastName"), 2);
  EXPECT_EQ(TitleImageOf("FirstName"), 2);
  EXPECT_EQ(TitleImageOf("CustomerID"), -1);

  // Descending, "77 Cart Rd" comes before "7 Shamrock Rd".
  Type("7");
  // The shorter text fits both addresses, and the search takes the first in the order of the list.
  // The longer one below fits just one of them.
  EXPECT_EQ(Dialog->CurrentCustomerId(), "CUS00012");
  Type("7 S");
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerOBrien);
  // This found Smith while last names were searched. No address begins with it, so the list now
  // stays on O'Brien.
  Type("Sm");
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerOBrien);

  // The second click on the same title turns the order round and keeps the row.
  emit Dialog->gridSearch->titleButtonClick("Address");
  EXPECT_EQ(LastSqlLineNow(), "ORDER BY C.Address ASC");
  EXPECT_EQ(TitleImageOf("Address"), 1);
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerOBrien);

  // The identifier column does not sort and leaves the search field alone.
  emit Dialog->gridSearch->titleButtonClick("CustomerID");
  EXPECT_EQ(LastSqlLineNow(), "ORDER BY C.Address ASC");
  EXPECT_EQ(Dialog->edtSearch->GetSearchField(), "Address");
}

TEST_F(SearchTest, TheFirstClickOnLastNameSortsDescendingAsTheListStartsAscending) {
  emit Dialog->gridSearch->titleButtonClick("LastName");
  EXPECT_EQ(LastSqlLineNow(), "ORDER BY C.LastName DESC");
  EXPECT_EQ(TitleImageOf("LastName"), 0);
  // The selection (Adams) stayed although it is now last.
  EXPECT_EQ(Dialog->CurrentCustomerId(), "CUS00010");
  // So far the selection hid the change of order. Going to the first row shows the name that is
  // last in the alphabet.
  Dialog->qrySearch->First();
  EXPECT_EQ(Dialog->CurrentCustomerId(), "CUS00003");  // Worker
}

TEST_F(SearchTest, TheArrowKeysMoveTheListOneRowFromTheSearchBoxWithTheTimerHeldMeanwhile) {
  Type("Sm");
  const QString typed = Dialog->edtSearch->text();
  // By last name the rows run Smith, Smythe, Totals. Two steps down and one up from Smith must
  // therefore end on Smythe, and a key that moved two rows would be noticed at once.
  QTest::keyClick(Dialog->edtSearch, Qt::Key_Down);
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmythe);
  QTest::keyClick(Dialog->edtSearch, Qt::Key_Down);
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerTotals);
  QTest::keyClick(Dialog->edtSearch, Qt::Key_Up);
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmythe);
  // The keys moved the list, not the text cursor, and the timer runs again.
  EXPECT_EQ(Dialog->edtSearch->text(), typed);
  EXPECT_TRUE(Dialog->TmrSearch->isActive());

  // From the grid the same.
  QWidget* cells = Dialog->gridSearch->focusProxy();
  ASSERT_NE(cells, nullptr);
  QTest::keyClick(cells, Qt::Key_Up);
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmith);
}

TEST_F(SearchTest, EachTickPutsTheFocusBackIntoTheSearchBox) {
  EXPECT_EQ(Dialog->TmrSearch->interval(), 1000);
  EXPECT_TRUE(Dialog->TmrSearch->isActive());
  QWidget* cells = Dialog->gridSearch->focusProxy();
  cells->setFocus();
  // Without this check the last one could pass simply because the focus had not left the search
  // box.
  ASSERT_EQ(Dialog->focusWidget(), cells);
  // The timer's signal is called by name, which gives a tick at once and spares the test the wait
  // of a second.
  ASSERT_TRUE(QMetaObject::invokeMethod(Dialog->TmrSearch, "timeout"));
  EXPECT_EQ(Dialog->focusWidget(), Dialog->edtSearch);
}

TEST_F(SearchTest, OKDoubleClickAndCancelEndTheDialog) {
  Type("Sm");
  QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
  EXPECT_EQ(Dialog->result(), QDialog::Accepted);
  // The customer chosen can still be read after the dialog has closed, which is how a caller
  // learns the choice.
  EXPECT_EQ(Dialog->CurrentCustomerId(), rows::kCustomerSmith);

  Dialog->show();
  emit Dialog->gridSearch->doubleClicked();
  EXPECT_EQ(Dialog->result(), QDialog::Accepted);

  // Cancel comes last, when the result is still Accepted from before, so the button has to change
  // it.
  Dialog->show();
  QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
  EXPECT_EQ(Dialog->result(), QDialog::Rejected);
}

TEST_F(SearchTest, OnAnEmptyListSortingAndTypingDoNothing) {
  // The dialog from the set-up has read the rows already. It is closed before they are deleted,
  // and a new one opens on the empty table.
  Dialog.reset();
  DB().Execute("DELETE FROM CUSTOMER");
  Dialog = std::make_unique<TfrmSearch>(Records());
  Dialog->show();
  const std::string sql = Dialog->qrySearch->GetSQL();
  emit Dialog->gridSearch->titleButtonClick("Address");
  EXPECT_EQ(Dialog->qrySearch->GetSQL(), sql);
  // The click that did not sort must not change the searched field either, or the typing and the
  // order would no longer belong together.
  EXPECT_EQ(Dialog->edtSearch->GetSearchField(), "LastName");
  Type("Sm");
  EXPECT_EQ(Dialog->CurrentCustomerId(), "");
}

TEST_F(SearchTest, Screenshot) {
  // The text is set by hand, so the picture does not depend on how the label was filled.
  Dialog->lblRecordCount->setText("Total Records: 12");
  const auto file = SaveScreenshot(*Dialog, "TfrmSearch", Env.Home());
  ASSERT_FALSE(file.empty());
  QImage image(QString::fromStdString(file.string()));
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), Dialog->size());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

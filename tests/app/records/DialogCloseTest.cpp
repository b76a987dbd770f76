// Every record dialog closed by its title bar (or Escape) with an entry
// typed: the consultant is asked, and the entry is saved, dropped or kept
// open as she answers; with nothing typed the dialog closes as Cancel does.
#include "app/records/DialogClose.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "app/records/PrivateData.h"
#include "app/records/frmCategoryDetail.h"
#include "app/records/frmCustomerDetail.h"
#include "app/records/frmItem.h"
#include "app/records/frmLookupDetails.h"
#include "app/records/frmPayment.h"
#include "app/records/frmProductDetail.h"
#include "app/records/frmUser.h"
#include "app/support/RecordsFixture.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A dialog as its caller hands it over, its row in edit or insert mode.
struct TOpenEntry {
  // Row points at a table reached through the dialog, so it may be used only while Dialog is still
  // held; the tests keep the whole entry until their last check.
  std::unique_ptr<QDialog> Dialog;
  dataset::TDataSet* Row = nullptr;
};

// Locates the row first, as Edit works on the current one. The table reference stays good across
// the move: only the pointer changes hands, the dialog itself stays where it is.
template <class TDialog>
TOpenEntry EditRow(std::unique_ptr<TDialog> dialog, tarn::TTarnTable& table, const char* idField, const char* id) {
  EXPECT_TRUE(LocateId(table, idField, id));
  table.Edit();
  return {std::move(dialog), &table};
}

// Leaves a new row in insert state. Nothing is filled in here, so what a test types is the first
// entry made by hand.
template <class TDialog>
TOpenEntry InsertRow(std::unique_ptr<TDialog> dialog, tarn::TTarnTable& table) {
  table.Insert();
  return {std::move(dialog), &table};
}

// One row per dialog, run through by all four tests. A new entry needs a box that takes "77" and a
// field that reads back as "77", as these texts are fixed in the tests.
struct TEntryDialogCase {
  const char* Name;
  std::function<TOpenEntry(TRecordsContext&)> Open;
  const char* Box;    // the box typed into
  const char* Field;  // the field it writes
  bool PostsItself;   // OK posts (otherwise the caller posts after OK)
};

// Each opener takes the row before it gives the dialog away: the order in
// which a call's arguments are worked out is the compiler's choice.
const TEntryDialogCase kEntryDialogs[] = {
    {"customer",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmCustomerDetail>(c);
       auto& row = *d->tblCustomer;
       return EditRow(std::move(d), row, "CustomerID", rows::kCustomerSmith);
     },
     "edtFirstName", "FirstName", true},
    {"payment",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmPayment>(c);
       auto& row = *d->tblPayment;
       return EditRow(std::move(d), row, "PaymentID", rows::kPaymentOBrien1);
     },
     "edtCheckNo", "CheckNo", true},
    {"item",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmItem>(c);
       // The row opened is a stored line, so the dialog is told that it is not adding one before
       // the row goes into edit mode.
       d->SetAddingItem(false);
       auto& row = *d->tblItem;
       return EditRow(std::move(d), row, "ItemID", rows::kItemOBrien1);
     },
     "edtPrice", "ItemPrice", true},
    {"user",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmUser>(c);
       auto& row = *d->tblUser;
       return EditRow(std::move(d), row, "UserID", rows::kSeller);
     },
     "edtAddress", "Address", true},
    {"product",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmProductDetail>(c);
       auto& row = *d->tblProduct;
       return EditRow(std::move(d), row, "ProductID", rows::kProductA1);
     },
     "edtProduct", "Product", false},
    {"category",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmCategoryDetail>(c);
       auto& row = *d->tblCategory;
       return InsertRow(std::move(d), row);
     },
     "edtCategory", "Category", false},
    {"city",
     [](TRecordsContext& c) {
       auto d = std::make_unique<TfrmCityDetail>(c);
       auto& row = *d->tblEntry;
       return InsertRow(std::move(d), row);
     },
     "edtCity", "City", false},
};

class DialogCloseTest : public RecordsFixture {
 protected:
  // Uses show() and not exec(), so control comes back to the test, which can type, close the
  // dialog and then read its result and its row.
  static TOpenEntry Show(const TEntryDialogCase& c, TRecordsContext& records) {
    TOpenEntry entry = c.Open(records);
    entry.Dialog->show();
    return entry;
  }

  // Selects the old content so that the keys replace it. The focus stays in the box afterwards:
  // when the close comes, the entry has not been left. The assertion ends only this helper, not
  // the calling test.
  static void Type(QDialog& dialog, const char* box, const char* text) {
    auto* edit = dialog.findChild<QLineEdit*>(box);
    ASSERT_NE(edit, nullptr) << box;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  // Has to be called before the dialog is closed, since the question comes up during the close and
  // takes its answer from the script.
  void ExpectAsked(TBoxAnswer answer) {
    Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, answer);
  }
};

TEST_F(DialogCloseTest, YesSavesAsOkDoes) {
  for (const TEntryDialogCase& c : kEntryDialogs) {
    TOpenEntry entry = Show(c, Records());
    // "77" fits a name or an address as well as a check number or a price, so one text serves the
    // whole table.
    Type(*entry.Dialog, c.Box, "77");
    ExpectAsked(TBoxAnswer::Yes);
    entry.Dialog->close();
    Prompts.VerifyDone();
    EXPECT_FALSE(entry.Dialog->isVisible()) << c.Name;
    EXPECT_EQ(entry.Dialog->result(), QDialog::Accepted) << c.Name;
    // A dialog that posts must have brought its row back to Browse. For the others the field must
    // hold the entry, but the state is left unchecked, as posting is the caller's part.
    if (c.PostsItself) {
      EXPECT_EQ(entry.Row->GetState(), dataset::TDataSetState::Browse) << c.Name;
      EXPECT_EQ(entry.Row->FieldByName(c.Field)->GetAsString(), "77") << c.Name;
    } else {
      EXPECT_EQ(entry.Row->FieldByName(c.Field)->GetAsString(), "77") << c.Name;
    }
  }
}

// Tells No from Yes by the dialog's result: Rejected is what a caller gets after Cancel too, so it
// needs no case of its own.
TEST_F(DialogCloseTest, NoDropsTheEntryAsCancelDoes) {
  for (const TEntryDialogCase& c : kEntryDialogs) {
    TOpenEntry entry = Show(c, Records());
    Type(*entry.Dialog, c.Box, "77");
    ExpectAsked(TBoxAnswer::No);
    entry.Dialog->close();
    Prompts.VerifyDone();
    EXPECT_FALSE(entry.Dialog->isVisible()) << c.Name;
    EXPECT_EQ(entry.Dialog->result(), QDialog::Rejected) << c.Name;
  }
}

TEST_F(DialogCloseTest, CancelKeepsTheDialogAndTheEntry) {
  for (const TEntryDialogCase& c : kEntryDialogs) {
    TOpenEntry entry = Show(c, Records());
    Type(*entry.Dialog, c.Box, "77");
    ExpectAsked(TBoxAnswer::Cancel);
    // Escape goes the same way as the title bar.
    QTest::keyClick(entry.Dialog.get(), Qt::Key_Escape);
    Prompts.VerifyDone();
    EXPECT_TRUE(entry.Dialog->isVisible()) << c.Name;
    // Covers both Edit and Insert, as the category and city rows are new ones while the others
    // were located.
    EXPECT_TRUE(dataset::IsEditState(entry.Row->GetState())) << c.Name;
    EXPECT_EQ(entry.Row->FieldByName(c.Field)->GetAsString(), "77") << c.Name;
  }
}

// No answer is scripted here. The two inserted rows show that being in insert state does not count
// as an entry by itself.
TEST_F(DialogCloseTest, NothingTypedClosesWithoutAsking) {
  for (const TEntryDialogCase& c : kEntryDialogs) {
    TOpenEntry entry = Show(c, Records());
    entry.Dialog->close();
    EXPECT_FALSE(entry.Dialog->isVisible()) << c.Name;
    EXPECT_EQ(entry.Dialog->result(), QDialog::Rejected) << c.Name;
  }
  // Checked once after the loop, as the record of boxes seen covers the whole test.
  EXPECT_TRUE(Prompts.Seen().empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

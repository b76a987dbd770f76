// The user information dialog over the seller's row: OK stores it and makes
// its tax rate the one new invoices get, typing into an empty table makes
// the row, the list buttons show a changed entry at once, and the password
// command asks, refuses and stores as the seller would expect.
#include "app/records/frmUser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <optional>
#include <vector>

#include "app/records/DialogClose.h"
#include "app/records/PrivateData.h"
#include "app/records/frmLookupLists.h"
#include "app/shell/SqlLiteral.h"
#include "app/shell/frmPassword.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBText.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A missing row reads as "?", so it is not taken for a row whose password is empty. The table is
// opened anew for each call and shows what is stored, not what a dialog is editing.
std::string StoredPassword() {
  auto user = PrivateTable("user");
  return user->IsEmpty() ? "?" : user->FieldByName("Password")->GetAsString();
}

// Deletes the row the table opens on. The shared data has one user, so the table is empty
// afterwards.
void DeleteSellerRow() {
  auto user = PrivateTable("user");
  user->Delete();
}

// Writes the password past the dialog, and so past its checks on length and blanks. The user's row
// must exist, since it is edited and not added.
void SetStoredPassword(const std::string& password) {
  auto user = PrivateTable("user");
  user->Edit();
  user->FieldByName("Password")->SetAsString(password);
  user->Post();
}

// The Delete key empties the box before the typing, so an empty text works as well: it leaves the
// box cleared.
void ReplaceText(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Delete);
  QTest::keyClicks(&edit, text);
}

class UserTest : public RecordsFixture {
 protected:
  // The options choose the data the fixture starts with. The tests derived from this class use
  // them to give the seller a password.
  explicit UserTest(const TRecordsDataOptions& options = {}) : RecordsFixture(options) {}

  // Looks the field up by the shared seller's identifier. A row the dialog makes itself has an
  // identifier of its own and is not found this way.
  std::string Stored(const char* field) const { return Value("user", "UserID", rows::kSeller, field).value_or("?"); }

  void OK(TfrmUser& dialog) { QTest::mouseClick(dialog.btnOK, Qt::LeftButton); }
};

TEST_F(UserTest, ShowsTheSellersRowAndOKStoresItWithTheTaxRateForNewInvoices) {
  TfrmUser dialog(Records());
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "User Information");
  EXPECT_EQ(dialog.txtName->text(), "Ann Seller");
  // A stored name is shown only.
  EXPECT_TRUE(dialog.txtName->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.edtName->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.edtAddress->text(), "1 Main St");
  EXPECT_EQ(dialog.cboCity->currentText(), "Springfield");
  EXPECT_EQ(dialog.cboState->currentText(), "IL");
  EXPECT_EQ(dialog.cboZip->currentText(), "62701");
  EXPECT_EQ(dialog.btnCities->toolTip(), "Add or Edit State Cities");
  EXPECT_EQ(dialog.btnEditState->toolTip(), "Add or Edit State States");
  EXPECT_EQ(dialog.btnZipCodes->toolTip(), "Add or Edit State Zip Codes");

  ReplaceText(*dialog.edtAddress, "2 High St");
  ReplaceText(*dialog.edtTaxRate, "7.25");
  OK(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("Address"), "2 High St");
  // The rate is compared as a number, so the form in which the field gives its text does not
  // matter.
  EXPECT_DOUBLE_EQ(std::stod(Stored("TaxRate")), 7.25);
  EXPECT_DOUBLE_EQ(App().UserTaxRate(), 7.25);
  // OK changed the seller's row and did not add a second one.
  EXPECT_EQ(Count("user"), 1);
}

// Without a name nothing she prints carries one: while none is stored the
// dialog takes it, with the row, and shows it only from then on.
TEST_F(UserTest, WithNoNameStoredTheNameIsEnteredHereOnce) {
  // Both ways of having no name are tried. The first pass ends with a row that has one, and the
  // second deletes that row before it starts.
  for (const bool emptyTable : {false, true}) {
    SCOPED_TRACE(emptyTable ? "no user row" : "a row without a name");
    if (emptyTable) {
      DeleteSellerRow();
    } else {
      auto user = PrivateTable("user");
      user->Edit();
      user->FieldByName("Name")->Clear();
      user->Post();
    }
    {
      TfrmUser dialog(Records());
      dialog.show();
      // The name box has to be there before a name can be typed into it, so the test stops if it
      // is hidden.
      ASSERT_TRUE(dialog.edtName->isVisibleTo(&dialog));
      EXPECT_FALSE(dialog.txtName->isVisibleTo(&dialog));
      ReplaceText(*dialog.edtName, "Ann Seller");
      OK(dialog);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_EQ(Count("user"), 1);
    // The table's one row is read without its identifier, because in the second pass the dialog
    // made the row.
    EXPECT_EQ(PrivateTable("user")->FieldByName("Name")->GetAsString(), "Ann Seller");
    // A second dialog is opened because the change from box to plain text shows when the stored
    // name is read on opening.
    TfrmUser again(Records());
    again.show();
    EXPECT_TRUE(again.txtName->isVisibleTo(&again));
    EXPECT_FALSE(again.edtName->isVisibleTo(&again));
    EXPECT_EQ(again.txtName->text(), "Ann Seller");
  }
}

TEST_F(UserTest, AClearedTaxRateCountsAsNone) {
  TfrmUser dialog(Records());
  dialog.show();
  ReplaceText(*dialog.edtTaxRate, "");
  OK(dialog);
  // The field is left empty and is not stored as 0. The program reads the empty field as a rate of
  // 0.
  EXPECT_EQ(Stored("TaxRate"), "");
  EXPECT_EQ(App().UserTaxRate(), 0.0);
}

TEST_F(UserTest, CancelAndEscapeDropWhatWasTyped) {
  for (const bool escape : {false, true}) {
    {
      TfrmUser dialog(Records());
      dialog.show();
      ReplaceText(*dialog.edtAddress, "Elsewhere");
      ReplaceText(*dialog.edtTaxRate, "3");
      // Escape asks first (DialogCloseTest); answered No, it drops.
      if (escape) {
        // The question is queued before the key, since it comes up while the key is handled.
        // Cancel asks nothing, so nothing is queued for it.
        Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, TBoxAnswer::No);
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else {
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
      }
      Prompts.VerifyDone();
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Stored("Address"), "1 Main St") << escape;
    // The rate for new invoices follows OK alone. The 3 typed into the box has not reached it.
    EXPECT_EQ(App().UserTaxRate(), rows::kSellerTaxRate) << escape;
  }
}

TEST_F(UserTest, TheFirstKeystrokeOnAnEmptyTableMakesTheRowWithAnIdentifier) {
  DeleteSellerRow();
  TfrmUser dialog(Records());
  dialog.show();
  // Opening the dialog does not start a row, so someone who just looks and leaves adds no empty
  // user.
  EXPECT_EQ(dialog.tblUser->GetState(), dataset::TDataSetState::Browse);
  QTest::keyClicks(dialog.edtAddress, "9");
  EXPECT_EQ(dialog.tblUser->GetState(), dataset::TDataSetState::Insert);
  // The identifier is there as soon as the row starts, before OK stores it, and is kept to find
  // the row below.
  const std::string id = dialog.tblUser->FieldByName("UserID")->GetAsString();
  EXPECT_EQ(id.size(), 8u);
  OK(dialog);
  EXPECT_EQ(Count("user"), 1);
  EXPECT_EQ(Value("user", "UserID", id, "Address"), "9");
  // Nothing was typed for the rate, and an empty one counts as 0.
  EXPECT_EQ(App().UserTaxRate(), 0.0);
}

TEST_F(UserTest, AListChangedInItsWindowShowsAtOnceAfterOKOnly) {
  TfrmUser dialog(Records());
  dialog.show();
  // Stands for the work done in the list window: the city's name is changed in the table, under
  // the same identifier.
  const auto rename = [](const char* name) {
    auto cities = PrivateTable("city");
    ASSERT_TRUE(LocateId(*cities, "CityID", rows::kCitySeller));
    cities->Edit();
    cities->FieldByName("City")->SetAsString(name);
    cities->Post();
  };

  // The list window ends with Cancel although the table has changed. The dialog does not read its
  // list again then, and still shows the old name.
  Prompts.ExpectModal<TfrmCities>([&](TfrmCities&) {
    rename("Capital");
    return int(QDialog::Rejected);
  });
  QTest::mouseClick(dialog.btnCities, Qt::LeftButton);
  Prompts.VerifyDone();
  EXPECT_EQ(dialog.cboCity->currentText(), "Springfield");

  Prompts.ExpectModal<TfrmCities>([&](TfrmCities&) {
    rename("Capital City");
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(dialog.btnCities, Qt::LeftButton);
  Prompts.VerifyDone();
  EXPECT_EQ(dialog.cboCity->currentText(), "Capital City");
  // The city was renamed and not exchanged, so the seller's row keeps pointing to the same
  // identifier.
  EXPECT_EQ(Stored("CityID"), rows::kCitySeller);

  // The other two buttons open their own windows. Reading those lists again must leave the chosen
  // state and zip code as they are.
  Prompts.ExpectModal<TfrmStates>([](TfrmStates&) { return int(QDialog::Accepted); });
  QTest::mouseClick(dialog.btnEditState, Qt::LeftButton);
  Prompts.ExpectModal<TfrmZips>([](TfrmZips&) { return int(QDialog::Accepted); });
  QTest::mouseClick(dialog.btnZipCodes, Qt::LeftButton);
  Prompts.VerifyDone();
  EXPECT_EQ(dialog.cboState->currentText(), "IL");
  EXPECT_EQ(dialog.cboZip->currentText(), "62701");
}

// A list button takes no focus, and the list window takes no entry as it
// takes the focus: a city typed and not yet confirmed is the seller's
// before the list opens on it, and stays chosen after.
TEST_F(UserTest, ACityTypedAndNotConfirmedIsTheOneTheListOpensOnAndKeeps) {
  TfrmUser dialog(Records());
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_EQ(dialog.cboCity->currentText(), "Springfield");
  dialog.cboCity->setFocus(Qt::MouseFocusReason);
  dialog.cboCity->lineEdit()->selectAll();
  // The name is typed without Return or Tab, so nothing has confirmed it when the button is
  // clicked.
  QTest::keyClicks(dialog.cboCity, "Shelbyville");
  Prompts.ExpectModal<TfrmCities>([](TfrmCities& list) {
    // The list window is really made active, so that the focus changes between the windows as it
    // does in use.
    list.show();
    QApplication::setActiveWindow(&list);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&list));
    // The list stands on the city that was typed, not on Springfield, which was stored when the
    // dialog opened.
    EXPECT_EQ(list.qryList->FieldByName("CityID")->GetAsString(), rows::kCityCustomer);
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(dialog.btnCities, Qt::LeftButton);
  Prompts.VerifyDone();
  EXPECT_EQ(dialog.cboCity->currentText(), "Shelbyville");
  OK(dialog);
  EXPECT_EQ(Stored("CityID"), rows::kCityCustomer);
}

TEST_F(UserTest, Screenshot) {
  TfrmUser dialog(Records());
  const auto file = SaveScreenshot(dialog, "TfrmUser", Env.Home());
  ASSERT_FALSE(file.empty());
  QImage image(QString::fromStdString(file.string()));
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), dialog.size());
}

// ---- The password command ----

const QString kExisting[] = {"Existing Password", "Type existing password."};
// The first text is the box's caption and the second its prompt, the order in which
// RunPasswordCase passes them on.
const QString kNew[] = {"Enter New Password", "Type new password."};
const QString kAgain[] = {"Enter New Password Again", "Type new password again."};

// One input box to expect and what is typed into it. No answer means that the box is cancelled,
// which is not the same as an empty text entered with OK.
struct TInput {
  const QString* Box;  // caption and prompt
  std::optional<QString> Answer;
};

// One run of the password command. The inputs stop where the command must stop: a new password
// that is refused at once has no entry for typing it again.
struct TPasswordCase {
  const char* Name;
  std::vector<TInput> Inputs;
  QString Error;        // the error box shown, or empty
  QString StoredAfter;  // the password stored afterwards
};

// Runs the command once and checks what is stored. The prompts are queued in the order they must
// come, with the error last, since it ends the command.
void RunPasswordCase(TScriptedPrompts& prompts, TRecordsContext& records,
                     const TPasswordCase& c) {
  SCOPED_TRACE(c.Name);
  for (const TInput& input : c.Inputs) prompts.ExpectInput(input.Box[0], input.Box[1], input.Answer);
  if (!c.Error.isEmpty()) prompts.ExpectBox(c.Error, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  {
    TfrmUser dialog(records);
    dialog.show();
    QTest::mouseClick(dialog.btnPassword, Qt::LeftButton);
    // Checked while the dialog is still open. The block then ends without OK, so a new password
    // found below was stored by the command itself.
    prompts.VerifyDone();
  }
  // The expected text is converted to the engine's form first, as letters such as the accented one
  // are stored in its code page.
  EXPECT_EQ(StoredPassword(), ToEngineText(c.StoredAfter));
  // What the start-up prompt will compare with.
  TUserTablePassword startUp;
  EXPECT_TRUE(startUp.Matches(c.StoredAfter));
}

// The same dialog on data where the seller already has a password, so the command has to ask for
// it first.
class UserPasswordTest : public UserTest {
 protected:
  UserPasswordTest() : UserTest({.SellerPassword = true}) {}
};

TEST_F(UserPasswordTest, WithAPasswordTheOldOneIsAskedFirstAndEveryRefusalKeepsIt) {
  // As long as the field takes. This length is stored in full, and one character more, 21 in all,
  // is refused.
  const QString twenty(20, 'x');
  const TPasswordCase cases[] = {
      {"wrong existing, case differs", {{kExisting, "secret"}}, "Password Incorrect.", "Secret"},
      {"existing cancelled", {{kExisting, std::nullopt}}, "", "Secret"},
      {"entries differ", {{kExisting, "Secret"}, {kNew, "Alpha"}, {kAgain, "alpha"}}, "Entries do not match.",
       "Secret"},
      {"new cancelled", {{kExisting, "Secret"}, {kNew, std::nullopt}}, "", "Secret"},
      {"again cancelled", {{kExisting, "Secret"}, {kNew, "Alpha"}, {kAgain, std::nullopt}}, "", "Secret"},
      {"longer than the field",
       {{kExisting, "Secret"}, {kNew, twenty + "y"}},
       "The password can be at most 20 characters long.",
       "Secret"},
      {"outside the code page",
       {{kExisting, "Secret"}, {kNew, QString::fromUtf8("\xCE\xA9mega")}},
       "The password can only hold characters of the Western European alphabet.",
       "Secret"},
      {"as long as the field", {{kExisting, "Secret"}, {kNew, twenty}, {kAgain, twenty}}, "", twenty},
      {"accented", {{kExisting, "Secret"}, {kNew, "Zo\u00EB"}, {kAgain, "Zo\u00EB"}}, "", "Zo\u00EB"},
      // The field drops trailing blanks: "abc " would be stored as "abc"
      // and "   " as no password at all.
      {"ends in a blank",
       {{kExisting, "Secret"}, {kNew, "abc "}},
       "The password cannot end with a blank.",
       "Secret"},
      {"only blanks", {{kExisting, "Secret"}, {kNew, "   "}}, "The password cannot be blank.", "Secret"},
      {"empty", {{kExisting, "Secret"}, {kNew, ""}}, "The password cannot be blank.", "Secret"},
      {"inner blank", {{kExisting, "Secret"}, {kNew, "a b"}, {kAgain, "a b"}}, "", "a b"},
      // The existing one is checked as the start-up prompt checks it.
      {"existing typed with a trailing blank",
       {{kExisting, "Secret  "}, {kNew, "Alpha"}, {kAgain, "Alpha"}},
       "",
       "Alpha"},
  };
  for (const TPasswordCase& c : cases) {
    // Put back before each case, because the accepted ones replace it and all of them start from
    // the same existing password.
    SetStoredPassword("Secret");
    RunPasswordCase(Prompts, Records(), c);
  }
}

TEST_F(UserPasswordTest, StartUpTakesTheTypedPasswordWithoutTrailingBlanks) {
  // "abc " stored before blanks were refused reads back as "abc".
  SetStoredPassword("abc ");
  TUserTablePassword startUp;
  EXPECT_TRUE(startUp.Matches("abc "));
  EXPECT_TRUE(startUp.Matches("abc"));
  // Only blanks at the end are overlooked. One at the beginning counts, and so does a missing
  // letter.
  EXPECT_FALSE(startUp.Matches(" abc"));
  EXPECT_FALSE(startUp.Matches("ab"));
}

TEST_F(UserPasswordTest, PendingEditsArePostedBeforeTheQuestions) {
  // The first question is cancelled, so no password is changed and the command goes no further.
  Prompts.ExpectInput(kExisting[0], kExisting[1], std::nullopt);
  TfrmUser dialog(Records());
  dialog.show();
  ReplaceText(*dialog.edtAddress, "5 New Rd");
  QTest::mouseClick(dialog.btnPassword, Qt::LeftButton);
  Prompts.VerifyDone();
  // The address is stored although OK was not clicked: the command posted it before asking, and
  // cancelling the question does not take it back.
  EXPECT_EQ(Stored("Address"), "5 New Rd");
}

TEST_F(UserTest, WithoutAPasswordOnlyTheNewOneIsAskedTwice) {
  // No box for an existing password is queued: with none stored there is nothing to ask for.
  RunPasswordCase(Prompts, Records(),
                  {"no password yet", {{kNew, "Fresh1"}, {kAgain, "Fresh1"}}, "", "Fresh1"});
}

TEST_F(UserTest, OnAnEmptyTableTheNewPasswordMakesTheRow) {
  // With the row gone there is no old password either, so the two questions for the new one are
  // all that is queued.
  DeleteSellerRow();
  Prompts.ExpectInput(kNew[0], kNew[1], "Fresh1");
  Prompts.ExpectInput(kAgain[0], kAgain[1], "Fresh1");
  {
    TfrmUser dialog(Records());
    dialog.show();
    QTest::mouseClick(dialog.btnPassword, Qt::LeftButton);
  }
  Prompts.VerifyDone();
  auto user = PrivateTable("user");
  // The command made the row by itself, since the dialog was left without OK. There must be one
  // before its fields are read.
  ASSERT_EQ(Count("user"), 1);
  EXPECT_EQ(user->FieldByName("Password")->GetAsString(), "Fresh1");
  // The row got its identifier like one started by typing into the dialog.
  EXPECT_EQ(user->FieldByName("UserID")->GetAsString().size(), 8u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

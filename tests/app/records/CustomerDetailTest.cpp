// The customer detail dialog, shown as the customer window shows it: on a
// new row or on a customer put in edit mode, the row cancelled on any
// ending but OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/records/PrivateData.h"
#include "app/records/frmCustomerDetail.h"
#include "app/records/frmLookupDetails.h"
#include "app/records/frmLookupLists.h"
#include "app/support/FailingWrites.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/LookupListModel.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TDetailAction = std::function<int(TfrmCustomerDetail&)>;

void Retype(QLineEdit& box, const QString& text) {
  box.selectAll();
  QTest::keyClicks(&box, text);
}

// Picks the entry named Text from Box's list, as a click in the drop-down
// does.
void Pick(TDBLookupCombo& box, const QString& text) {
  const int row = box.GetListModel().FindText(text, false);
  ASSERT_GE(row, 0) << text.toStdString();
  emit box.activated(row);
}

class CustomerDetailTest : public RecordsFixture {
 protected:
  // Shows the dialog on CustomerId (empty: a new customer) as the customer
  // window does, driven by Action; answers how it ended.
  int ShowDetail(const std::string& customerId, TDetailAction action) {
    TfrmCustomerDetail dialog(Records());
    if (customerId.empty()) {
      dialog.tblCustomer->Insert();
    } else {
      EXPECT_TRUE(LocateId(*dialog.tblCustomer, "CustomerID", customerId));
      dialog.tblCustomer->Edit();
    }
    Prompts.ExpectModal<TfrmCustomerDetail>(std::move(action));
    const int result = Records().App.Prompts().ShowModal(dialog);
    if (result != QDialog::Accepted) dialog.tblCustomer->Cancel();
    Prompts.VerifyDone();
    return result;
  }

  std::optional<std::string> Customer(const std::string& id, const std::string& field) const {
    return Value("customer", "CustomerID", id, field);
  }
};

TEST_F(CustomerDetailTest, OkStoresANewCustomerWithTheEntriesChosen) {
  std::string newId;
  const int result = ShowDetail("", [&](TfrmCustomerDetail& d) {
    newId = d.tblCustomer->FieldByName("CustomerID")->GetAsString();
    Retype(*d.edtFirstName, "Rita");
    Retype(*d.edtLastName, "Rowe");
    Retype(*d.edtWorkPh, "555-9000");
    Retype(*d.edtExtension, "7");
    Pick(*d.cboCity, "Ogdenville");
    Pick(*d.cboState, "TX");
    // Typed and taken with Enter, ignoring case.
    d.cboZip->lineEdit()->selectAll();
    QTest::keyClicks(d.cboZip, "73301");
    QTest::keyClick(d.cboZip, Qt::Key_Return);
    d.btnOK->click();
    return d.result();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(Count("customer"), rows::kCustomerCount + 1);
  ASSERT_EQ(newId.size(), 8u);
  const std::pair<const char*, std::string> stored[] = {
      {"FirstName", "Rita"},       {"LastName", "Rowe"},           {"WorkPhone", "555-9000"},
      {"Extension", "7"},          {"CityID", rows::kCityUnused},  {"StateID", rows::kStateUnused},
      {"ZipID", rows::kZipUnused}, {"TypeID", ""},
  };
  for (const auto& [field, value] : stored) EXPECT_EQ(Customer(newId, field), value) << field;
}

TEST_F(CustomerDetailTest, OkOnAnEditKeepsTheFieldsWithoutABox) {
  {
    auto customers = PrivateTable("customer");
    ASSERT_TRUE(LocateId(*customers, "CustomerID", rows::kCustomerSmith));
    customers->Edit();
    customers->FieldByName("TypeID")->SetAsString("TYP00001");
    customers->FieldByName("StartDate")->SetAsString("3/4/2020");
    customers->Post();
  }
  ShowDetail(rows::kCustomerSmith, [](TfrmCustomerDetail& d) {
    EXPECT_EQ(d.edtFirstName->text(), "John");
    EXPECT_EQ(d.cboCity->currentText(), "Shelbyville");
    EXPECT_EQ(d.cboState->currentText(), "OH");
    Retype(*d.edtAddress, "14 Oak St");
    d.btnOK->click();
    return d.result();
  });
  EXPECT_EQ(Customer(rows::kCustomerSmith, "Address"), "14 Oak St");
  EXPECT_EQ(Customer(rows::kCustomerSmith, "TypeID"), "TYP00001");
  EXPECT_EQ(Customer(rows::kCustomerSmith, "StartDate"), "3/4/2020");
  EXPECT_EQ(Count("customer"), rows::kCustomerCount);
}

// The row is posted before the dialog closes: a refused post leaves the
// consultant in the dialog with what they typed, to try again or cancel.
TEST_F(CustomerDetailTest, ARefusedPostKeepsTheDialogOpenWithTheTyping) {
  TFailingWrites failing("customer", TWriteKind::Update);
  ShowDetail(rows::kCustomerSmith, [this](TfrmCustomerDetail& d) {
    QSignalSpy closed(&d, &QDialog::accepted);
    Retype(*d.edtAddress, "14 Oak St");
    Prompts.ExpectBox(QString("Tarn Engine Error # 11314 An error occurred during a trigger on the table "
                              "'customer' - %1.")
                          .arg(TFailingWrites::kMessage),
                      TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    d.btnOK->click();
    Prompts.VerifyDone();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(d.tblCustomer->GetState(), dataset::TDataSetState::Edit);
    EXPECT_EQ(d.edtAddress->text(), "14 Oak St");
    EXPECT_EQ(Customer(rows::kCustomerSmith, "Address"), "12 Oak St");
    d.btnOK->click();
    EXPECT_EQ(closed.count(), 1);
    return d.result();
  });
  EXPECT_EQ(Customer(rows::kCustomerSmith, "Address"), "14 Oak St");
}

TEST_F(CustomerDetailTest, CancelChangesAndAddsNothing) {
  for (const std::string& id : {std::string(), std::string(rows::kCustomerOBrien)}) {
    SCOPED_TRACE(id.empty() ? "new" : "edit");
    const int result = ShowDetail(id, [](TfrmCustomerDetail& d) {
      Retype(*d.edtFirstName, "Changed");
      Pick(*d.cboCity, "Ogdenville");
      d.PageControl1->setCurrentIndex(1);
      d.memoNote->setFocus();
      QTest::keyClicks(d.memoNote, "Gone");
      d.btnCancel->click();
      return d.result();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(Count("customer"), rows::kCustomerCount);
    EXPECT_EQ(Customer(rows::kCustomerOBrien, "FirstName"), "Pat");
    EXPECT_EQ(Customer(rows::kCustomerOBrien, "CityID"), rows::kCityCustomer);
    EXPECT_EQ(Customer(rows::kCustomerOBrien, "Note"), "Prefers e-mail.");
  }
}

// Each button opens its own list standing on the customer's entry.
TEST_F(CustomerDetailTest, EachListButtonOpensItsListOnTheCustomersEntry) {
  ShowDetail(rows::kCustomerSmith, [this](TfrmCustomerDetail& d) {
    const struct {
      QToolButton* Button;
      QString Hint;
      const char* IdField;
      const char* Id;
    } buttons[] = {
        {d.btnEditCity, "Add or Edit City List", "CityID", rows::kCityCustomer},
        {d.btnEditState, "Add or Edit State States", "StateID", rows::kStateCustomer},
        {d.btnEditZip, "Add or Edit Zip Code List", "ZipID", rows::kZipCustomer},
    };
    QStringList opened;
    for (const auto& button : buttons) {
      EXPECT_EQ(button.Button->toolTip(), button.Hint);
      auto atEntry = [&](TfrmLookupList& list) {
        opened << list.metaObject()->className();
        EXPECT_EQ(list.qryList->FieldByName(button.IdField)->GetAsString(), button.Id);
        list.btnOK->click();
        return list.result();
      };
      if (button.Button == d.btnEditCity) Prompts.ExpectModal<TfrmCities>(atEntry);
      if (button.Button == d.btnEditState) Prompts.ExpectModal<TfrmStates>(atEntry);
      if (button.Button == d.btnEditZip) Prompts.ExpectModal<TfrmZips>(atEntry);
      button.Button->click();
    }
    EXPECT_EQ(opened, QStringList({"belvane::TfrmCities", "belvane::TfrmStates", "belvane::TfrmZips"}));
    d.btnCancel->click();
    return d.result();
  });
}

// A list button takes no focus, and the list window takes no entry as it
// takes the focus: an entry typed whole into the box (in any case) and not
// yet confirmed is the customer's before the list opens on it, and stays
// chosen after.
TEST_F(CustomerDetailTest, AnEntryTypedAndNotConfirmedIsTheOneTheListOpensOnAndKeeps) {
  ShowDetail(rows::kCustomerSmith, [this](TfrmCustomerDetail& d) {
    d.show();
    QApplication::setActiveWindow(&d);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    d.cboCity->setFocus(Qt::MouseFocusReason);
    d.cboCity->lineEdit()->selectAll();
    QTest::keyClicks(d.cboCity, "springfield");
    Prompts.ExpectModal<TfrmCities>([](TfrmCities& list) {
      list.show();
      QApplication::setActiveWindow(&list);
      EXPECT_TRUE(QTest::qWaitForWindowActive(&list));
      EXPECT_EQ(list.qryList->FieldByName("CityID")->GetAsString(), rows::kCitySeller);
      list.btnOK->click();
      return list.result();
    });
    QTest::mouseClick(d.btnEditCity, Qt::LeftButton);
    Prompts.VerifyDone();
    EXPECT_EQ(d.cboCity->currentText(), "Springfield");
    d.btnOK->click();
    return d.result();
  });
  EXPECT_EQ(Customer(rows::kCustomerSmith, "CityID"), rows::kCitySeller);
}

TEST_F(CustomerDetailTest, ACityRenamedOrAddedInTheListShowsAtOnce) {
  ShowDetail(rows::kCustomerSmith, [this](TfrmCustomerDetail& d) {
    EXPECT_EQ(d.cboCity->currentText(), "Shelbyville");
    Prompts.ExpectModal<TfrmCities>([this](TfrmCities& list) {
      Prompts.ExpectModal<TfrmCityDetail>([](TfrmCityDetail& entry) {
        Retype(*entry.edtEntry, "Capital City");
        entry.btnOK->click();
        return entry.result();
      });
      list.btnEdit->click();
      Prompts.ExpectModal<TfrmCityDetail>([](TfrmCityDetail& entry) {
        Retype(*entry.edtEntry, "North Haverbrook");
        entry.btnOK->click();
        return entry.result();
      });
      list.btnNew->click();
      // The list window's only way out: Escape is OK too.
      QTest::keyClick(&list, Qt::Key_Escape);
      return list.result();
    });
    d.btnEditCity->click();
    EXPECT_EQ(d.cboCity->currentText(), "Capital City");
    EXPECT_GE(d.cboCity->GetListModel().FindText("North Haverbrook", false), 0);
    Pick(*d.cboCity, "North Haverbrook");
    d.btnOK->click();
    return d.result();
  });
  EXPECT_EQ(Value("city", "CityID", rows::kCityCustomer, "City"), "Capital City");
  const std::optional<std::string> chosen = Customer(rows::kCustomerSmith, "CityID");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(Value("city", "CityID", *chosen, "City"), "North Haverbrook");
}

TEST_F(CustomerDetailTest, TheStartOfAnEntryAndReturnChooseTheFirstMatch) {
  // The customer has Shelbyville, OH, 44101; each box gets the beginning of
  // another entry, in any case, and Return.
  struct TCase {
    const char* Box;
    const char* Typed;
    const char* Field;
    const char* Chosen;
  };
  for (const TCase& c : {
           TCase{"cboCity", "Spr", "CityID", rows::kCitySeller},
           TCase{"cboCity", "og", "CityID", rows::kCityUnused},
           TCase{"cboZip", "627", "ZipID", rows::kZipSeller},
           TCase{"cboState", "t", "StateID", rows::kStateUnused},
           TCase{"cboState", "IL", "StateID", rows::kStateSeller},
       }) {
    SCOPED_TRACE(std::string(c.Box) + " " + c.Typed);
    std::string chosen;
    const int result = ShowDetail(rows::kCustomerSmith, [&](TfrmCustomerDetail& d) {
      auto* box = d.findChild<TDBLookupCombo*>(c.Box);
      box->setFocus();
      box->lineEdit()->selectAll();
      QTest::keyClicks(box, c.Typed);
      QTest::keyClick(box, Qt::Key_Return);
      chosen = d.tblCustomer->FieldByName(c.Field)->GetAsString();
      EXPECT_EQ(box->currentText(), box->GetListModel().Row(box->GetListModel().FindText(c.Typed, true)).Texts.value(0));
      return QDialog::Rejected;
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(chosen, c.Chosen);
  }
}

// A city typed that the list lacks is not dropped without a word: leaving
// the box says so, the text stays in it for correction, the customer keeps
// the city he had, and OK stores nothing until the text names a city.
TEST_F(CustomerDetailTest, ACityTheListLacksIsRefusedWithAWordAndKeptForCorrection) {
  const QString refused = "'Shelbyvile' is not on the City list.";
  ShowDetail(rows::kCustomerSmith, [&](TfrmCustomerDetail& d) {
    QSignalSpy closed(&d, &QDialog::accepted);
    d.show();
    QApplication::setActiveWindow(&d);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    d.cboCity->setFocus();
    EXPECT_TRUE(d.cboCity->hasFocus());
    Retype(*d.cboCity->lineEdit(), "Shelbyvile");
    Prompts.ExpectBox(refused, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    QTest::keyClick(d.cboCity, Qt::Key_Tab);
    Prompts.VerifyDone();
    EXPECT_FALSE(d.cboCity->hasFocus());
    EXPECT_EQ(d.cboCity->currentText(), "Shelbyvile");
    EXPECT_EQ(d.tblCustomer->FieldByName("CityID")->GetAsString(), rows::kCityCustomer);

    // Return neither takes it nor closes the dialog.
    d.cboCity->setFocus();
    Prompts.ExpectBox(refused, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    QTest::keyClick(d.cboCity, Qt::Key_Return);
    Prompts.VerifyDone();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(d.cboCity->currentText(), "Shelbyvile");

    // OK, clicked as a user clicks it, says it again and keeps the dialog.
    Prompts.ExpectBox(refused, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    Prompts.VerifyDone();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(Customer(rows::kCustomerSmith, "CityID"), rows::kCityCustomer);

    // Corrected, OK takes the city typed.
    d.cboCity->setFocus();
    Retype(*d.cboCity->lineEdit(), "Ogdenville");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    return d.result();
  });
  EXPECT_EQ(Customer(rows::kCustomerSmith, "CityID"), rows::kCityUnused);
}

TEST_F(CustomerDetailTest, Screenshots) {
  const std::filesystem::path fallback = Env.Home() / "screenshots";
  TfrmCustomerDetail dialog(Records());
  ASSERT_TRUE(LocateId(*dialog.tblCustomer, "CustomerID", rows::kCustomerOBrien));
  for (const auto& [tab, name] : {std::pair{0, "TfrmCustomerDetail"}, {1, "TfrmCustomerDetail-Notes"}}) {
    dialog.PageControl1->setCurrentIndex(tab);
    const std::filesystem::path file = SaveScreenshot(dialog, name, fallback);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), dialog.size());
  }
  EXPECT_EQ(dialog.memoNote->toPlainText(), "Prefers e-mail.");
  dialog.hide();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

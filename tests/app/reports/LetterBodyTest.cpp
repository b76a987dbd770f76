// The options dialog's Letter Body tab: letters are made, renamed and
// deleted through the letter description dialog and a confirmation, and a
// letter exists only once its description was confirmed.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include "app/records/DialogClose.h"
#include "app/records/PrivateData.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmLtrDesc.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/ReportFixture.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class LetterBodyTest : public ReportFixture {
 protected:
  LetterBodyTest() {
    Dialog = std::make_unique<TfrmReportOptions>(Records());
    SetUpOptions(*Dialog, TReportOptionsKind::CustomerLetter);
    Dialog->show();
    Dialog->PageControl1->setCurrentWidget(Dialog->TabSheet4);
  }

  // The description dialog answers with Description typed and OK, or
  // cancels.
  void ExpectDescription(const QString& description, bool ok) {
    Prompts.ExpectModal<TfrmLtrDesc>([description, ok](TfrmLtrDesc& d) {
      EXPECT_EQ(d.windowTitle(), "Letter Description");
      d.edtDescription->setFocus();
      d.edtDescription->selectAll();
      QTest::keyClick(d.edtDescription, Qt::Key_Delete);
      QTest::keyClicks(d.edtDescription, description);
      (ok ? d.btnOK : d.btnCancel)->click();
      return d.result();
    });
  }

  int Letters(const std::string& description) const {
    return Count("letter", SqlEquals("LetterDescription", description));
  }

  std::unique_ptr<TfrmReportOptions> Dialog;
};

TEST_F(LetterBodyTest, ANewLetterExistsAfterOKAndBecomesTheCurrentOne) {
  ExpectDescription("Birthday", true);
  Dialog->btnNewLetter->click();
  EXPECT_EQ(Count("letter"), 3);
  ASSERT_EQ(Letters("Birthday"), 1);
  const std::string id = Dialog->CurrentLetterId();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(Value("letter", "LetterID", id, "LetterDescription"), "Birthday");
  EXPECT_EQ(Dialog->cboLetter->currentText(), "Birthday");
  EXPECT_EQ(Dialog->cboLetter->count(), 3);
}

TEST_F(LetterBodyTest, ACancelledNewLetterLeavesNoRow) {
  ExpectDescription("Birthday", false);
  Dialog->btnNewLetter->click();
  EXPECT_EQ(Count("letter"), 2);
  EXPECT_EQ(Letters("Birthday"), 0);
  EXPECT_EQ(Dialog->cboLetter->count(), 2);
}

TEST_F(LetterBodyTest, EditRenamesTheLetterChosenAndCancelKeepsItsName) {
  Dialog->cboLetter->activated(Dialog->cboLetter->findText("Long News"));
  ASSERT_EQ(Dialog->CurrentLetterId(), rows::kLetterLong);
  EXPECT_TRUE(Dialog->DBMemo1->toPlainText().startsWith("Line 1 of the news."));

  ExpectDescription("Renamed", false);
  Dialog->btnEditLetter->click();
  EXPECT_EQ(Value("letter", "LetterID", rows::kLetterLong, "LetterDescription"), "Long News");

  ExpectDescription("Newsletter", true);
  Dialog->btnEditLetter->click();
  EXPECT_EQ(Value("letter", "LetterID", rows::kLetterLong, "LetterDescription"), "Newsletter");
  EXPECT_EQ(Count("letter"), 2);
  EXPECT_EQ(Dialog->CurrentLetterId(), rows::kLetterLong);
  EXPECT_EQ(Dialog->cboLetter->currentText(), "Newsletter");
}

// The description dialog closed by its title bar (or Escape) with a name
// typed asks first: Yes keeps the letter as OK does, No drops it as Cancel
// does, and Cancel keeps the dialog open with the name.
TEST_F(LetterBodyTest, ClosingATypedDescriptionAsksFirst) {
  struct TCase {
    const char* Name;
    TBoxAnswer Answer;
    int Rows;  // letters of that name afterwards
  };
  for (const TCase& c : {TCase{"Birthday", TBoxAnswer::Yes, 1}, TCase{"Holiday", TBoxAnswer::No, 0}}) {
    Prompts.ExpectModal<TfrmLtrDesc>([this, c](TfrmLtrDesc& d) {
      d.show();
      QTest::keyClicks(d.edtDescription, c.Name);
      Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, c.Answer);
      d.close();
      EXPECT_FALSE(d.isVisible());
      return d.result();
    });
    Dialog->btnNewLetter->click();
    Prompts.VerifyDone();
    EXPECT_EQ(Letters(c.Name), c.Rows) << c.Name;
  }
  EXPECT_EQ(Count("letter"), 3);

  // Cancel, here by Escape, on a letter being renamed.
  Dialog->cboLetter->activated(Dialog->cboLetter->findText("Long News"));
  ASSERT_EQ(Dialog->CurrentLetterId(), rows::kLetterLong);
  Prompts.ExpectModal<TfrmLtrDesc>([this](TfrmLtrDesc& d) {
    d.show();
    d.edtDescription->setFocus();
    d.edtDescription->selectAll();
    QTest::keyClicks(d.edtDescription, "Newsletter");
    Prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, TBoxAnswer::Cancel);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.edtDescription->text(), "Newsletter");
    EXPECT_TRUE(dataset::IsEditState(d.tblLetter->GetState()));
    d.btnOK->click();
    return d.result();
  });
  Dialog->btnEditLetter->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Value("letter", "LetterID", rows::kLetterLong, "LetterDescription"), "Newsletter");
}

TEST_F(LetterBodyTest, AnUntouchedDescriptionClosesWithoutAsking) {
  for (QToolButton* button : {Dialog->btnNewLetter, Dialog->btnEditLetter}) {
    Prompts.ExpectModal<TfrmLtrDesc>([](TfrmLtrDesc& d) {
      d.show();
      d.close();
      EXPECT_FALSE(d.isVisible());
      return d.result();
    });
    button->click();
    Prompts.VerifyDone();
  }
  EXPECT_EQ(Prompts.Seen().size(), 2u);  // the two dialogs, no question
  EXPECT_EQ(Count("letter"), 2);
}

TEST_F(LetterBodyTest, EditWithNoLettersDoesNothing) {
  DeleteAllLetters();
  Dialog->tblLetter->Refresh();
  // No description dialog is expected: the scripted prompts fail on one.
  Dialog->btnEditLetter->click();
  EXPECT_EQ(Count("letter"), 0);
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(LetterBodyTest, DeleteAsksAndDeletesOnlyOnYes) {
  Dialog->cboLetter->activated(Dialog->cboLetter->findText("Thank You"));
  Prompts.ExpectBox("Delete Letter?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No);
  Dialog->btnDelLetter->click();
  EXPECT_EQ(Count("letter"), 2);

  Prompts.ExpectBox("Delete Letter?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Dialog->btnDelLetter->click();
  EXPECT_EQ(Count("letter"), 1);
  EXPECT_FALSE(Value("letter", "LetterID", rows::kLetterThankYou, "LetterID").has_value());
  EXPECT_EQ(Dialog->cboLetter->count(), 1);

  // With the last one gone nothing is asked.
  Prompts.ExpectBox("Delete Letter?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  Dialog->btnDelLetter->click();
  Dialog->btnDelLetter->click();
  EXPECT_EQ(Count("letter"), 0);
}

// A body typed into the memo is posted before another letter is made, so
// it is not lost to the new row.
TEST_F(LetterBodyTest, APendingBodyIsPostedBeforeANewLetter) {
  Dialog->cboLetter->activated(Dialog->cboLetter->findText("Thank You"));
  Dialog->DBMemo1->setFocus();
  QTest::keyClicks(Dialog->DBMemo1, "P.S. ");
  ExpectDescription("Birthday", true);
  Dialog->btnNewLetter->click();
  EXPECT_EQ(Value("letter", "LetterID", rows::kLetterThankYou, "LetterMemo")->substr(0, 5), "P.S. ");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

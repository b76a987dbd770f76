#include <gtest/gtest.h>

#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoundControlFixture.h"
#include "app/widgets/DBCheckBox.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBMemo.h"
#include "app/widgets/DBText.h"
#include "app/widgets/EntryExit.h"
#include "engine/base/ConvertError.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TVariant;

class BoundEditTest : public BoundControlFixture {
 protected:
  // A customer row with every value and one with none.
  void OpenCustomers(bool withRows = true) {
    auto& data = MakeDataSet("customer");
    data.AddColumn("LastName", TFieldType::String, 10);
    data.AddColumn("Visits", TFieldType::Integer);
    data.AddColumn("Active", TFieldType::Boolean);
    data.AddColumn("Note", TFieldType::Memo);
    if (withRows) {
      data.AddRow({TVariant("Smith"), TVariant(3), TVariant(true), TVariant("Likes lilac")});
      data.AddRow({TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant::Null()});
    }
    data.Open();
  }
};

TEST_F(BoundEditTest, ControlsShowTheRecordAndANullValueAsEmptyAndUnchecked) {
  OpenCustomers();
  TDBEdit name, visits;
  Bind(name, "LastName");
  Bind(visits, "Visits");
  TDBText label;
  Bind(label, "LastName");
  TDBCheckBox active;
  Bind(active, "Active");
  TDBMemo note;
  Bind(note, "Note");

  EXPECT_EQ(name.text(), "Smith");
  EXPECT_EQ(visits.text(), "3");
  EXPECT_EQ(label.text(), "Smith");
  EXPECT_TRUE(active.isChecked());
  EXPECT_EQ(note.toPlainText(), "Likes lilac");

  DataSet->Next();
  EXPECT_EQ(name.text(), "");
  EXPECT_EQ(visits.text(), "");
  EXPECT_EQ(label.text(), "");
  EXPECT_FALSE(active.isChecked());
  EXPECT_EQ(note.toPlainText(), "");

  DataSet->Close();
  EXPECT_EQ(name.text(), "");
  EXPECT_FALSE(active.isChecked());
}

TEST_F(BoundEditTest, TheEditHoldsNoMoreThanTheFieldSize) {
  OpenCustomers();
  TDBEdit name, visits;
  Bind(name, "LastName");
  Bind(visits, "Visits");
  EXPECT_EQ(name.maxLength(), 10);
  EXPECT_EQ(visits.maxLength(), 32767);  // a number has no character limit of its own

  TypeText(&name, "ington-Jones");
  EXPECT_EQ(name.text(), "Smithingto");
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "LastName").AsString(), "Smithingto");
}

TEST_F(BoundEditTest, TypingStartsAnEditAndTheTextIsStoredInTheTablesCodePage) {
  OpenCustomers();
  TDBEdit name;
  Bind(name, "LastName");
  name.clear();
  TypeText(&name, QString::fromUtf8("Caf\u00e9 \u20ac"));
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(name.text(), QString::fromUtf8("Caf\u00e9 \u20ac"));
  LeaveControl(&name);
  EXPECT_EQ(Field("LastName").GetAsString(), "Caf\xE9 \x80");
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "LastName").AsString(), "Caf\xE9 \x80");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(BoundEditTest, ACharacterTheCodePageCannotHoldIsRefusedWithItsName) {
  OpenCustomers();
  TDBEdit name;
  Bind(name, "LastName");
  TypeText(&name, QString::fromUtf8("\u2615"));
  ASSERT_EQ(name.text(), QString::fromUtf8("Smith\u2615"));

  // Leaving the edit: the error box's text, the field untouched, and the
  // edit keeps the text so the user can mend it.
  LeaveControl(&name);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "The character \"\u2615\" cannot be stored in this field.");
  EXPECT_EQ(Field("LastName").GetAsString(), "Smith");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(name.text(), QString::fromUtf8("Smith\u2615"));

  // Posting asks the edit again and fails the same way.
  try {
    DataSet->Post();
    ADD_FAILURE() << "the post went through";
  } catch (const tarn::EConvertError& e) {
    EXPECT_STREQ(e.what(), "The character \"\u2615\" cannot be stored in this field.");
  }
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(DataSet->RowValue(0, "LastName").AsString(), "Smith");

  name.setText("Smyth");
  emit name.textEdited(name.text());
  DataSet->Post();
  EXPECT_EQ(DataSet->RowValue(0, "LastName").AsString(), "Smyth");
}

// In a window the focus really moves: the edit writes as it is left, and
// shows the field's display form again.
TEST_F(BoundEditTest, LeavingTheEditWritesItsText) {
  OpenCustomers();
  auto* name = new TDBEdit;
  TFocusWindow window(name);
  QLineEdit* next = window.Next();
  Bind(*name, "LastName");
  ASSERT_TRUE(window.ShowActive());
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Jones");
  EXPECT_EQ(Field("LastName").GetAsString(), "Smith");
  next->setFocus();
  EXPECT_EQ(Field("LastName").GetAsString(), "Jones");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_TRUE(Errors.empty());
}

// Where the focus goes decides whether the edit takes its text: another
// control of its window takes it (and shows what cannot be stored); a
// button that drops the entry, another window (an error box) and the
// edit's own popup leave it pending, unchecked, for the post.
TEST_F(BoundEditTest, WhereTheFocusGoesDecidesWhetherTheTextIsTaken) {
  OpenCustomers();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* name = new TDBEdit;
  Bind(*name, "LastName");
  auto* next = new QLineEdit;
  auto* plain = new QPushButton("&OK");
  auto* cancel = new QPushButton("&Cancel");
  SetDropsEntry(*cancel);
  for (QWidget* control : std::initializer_list<QWidget*>{name, next, plain, cancel}) layout->addWidget(control);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget other;

  struct TCase {
    const char* Name;
    std::function<void()> Leave;
    bool Taken;
  };
  const TCase cases[] = {
      {"another box", [&] { next->setFocus(Qt::TabFocusReason); }, true},
      {"a plain button", [&] { plain->setFocus(Qt::MouseFocusReason); }, true},
      {"a button that drops the entry", [&] { cancel->setFocus(Qt::MouseFocusReason); }, false},
      {"its own popup",
       [&] {
         QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
         QApplication::sendEvent(name, &out);
       },
       false},
      {"another window",
       [&] {
         other.show();
         QApplication::setActiveWindow(&other);
         QApplication::processEvents();
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QApplication::setActiveWindow(&window);
    name->setFocus();
    name->end(false);
    TypeText(name, QString::fromUtf8("\u2615"));
    Errors.clear();
    c.Leave();
    EXPECT_EQ(Errors.size(), c.Taken ? 1u : 0u);
    EXPECT_EQ(Field("LastName").GetAsString(), "Smith");
    EXPECT_EQ(name->text(), QString::fromUtf8("Smith\u2615"));
    other.hide();
    DataSet->Cancel();
  }
  // Left pending, the text is still checked when the row is posted.
  name->setFocus();
  TypeText(name, QString::fromUtf8("\u2615"));
  cancel->setFocus(Qt::MouseFocusReason);
  EXPECT_THROW(DataSet->Post(), tarn::EConvertError);
  DataSet->Cancel();
}

TEST_F(BoundEditTest, TypingIntoAnEmptyTableInsertsItsFirstRow) {
  OpenCustomers(false);
  TDBEdit name;
  Bind(name, "LastName");
  TypeText(&name, "Ann");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Insert);
  EXPECT_EQ(name.text(), "Ann");  // the insert shows the empty new row; the typing stays
  DataSet->Post();
  ASSERT_EQ(DataSet->GetRowCount(), 1u);
  EXPECT_EQ(DataSet->RowValue(0, "LastName").AsString(), "Ann");
}

TEST_F(BoundEditTest, ClearingTheTextStoresNull) {
  OpenCustomers();
  TDBEdit visits;
  Bind(visits, "Visits");
  PressKey(&visits, Qt::Key_End);
  PressKey(&visits, Qt::Key_Backspace);
  ASSERT_EQ(visits.text(), "");
  DataSet->Post();
  EXPECT_TRUE(DataSet->RowValue(0, "Visits").IsNull());
}

TEST_F(BoundEditTest, AFieldThatCannotChangeRefusesTheUsersChanges) {
  OpenCustomers();
  DataSet->ReadOnly = true;
  TDBEdit name;
  Bind(name, "LastName");
  TypeText(&name, "x");
  EXPECT_EQ(name.text(), "Smith");
  TDBCheckBox active;
  Bind(active, "Active");
  active.click();
  EXPECT_TRUE(active.isChecked());
  TDBMemo note;
  Bind(note, "Note");
  TypeText(&note, "x");
  EXPECT_EQ(note.toPlainText(), "Likes lilac");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Browse);
}

// An edit whose field cannot be shown while Fail is set.
class TFailingShowEdit final : public TDBEdit {
 public:
  bool Fail = false;

 protected:
  QString TextOfField(bool forEditing) const override {
    if (Fail) throw std::runtime_error("Cannot show the field");
    return TDBEdit::TextOfField(forEditing);
  }
};

// A failure while the edit shows its field is reported, and the edit still
// takes the user's typing afterwards rather than mistaking it for its own.
TEST_F(BoundEditTest, AFailedShowingLeavesTheEditTakingTheUsersTyping) {
  OpenCustomers();
  TFailingShowEdit name;
  Bind(name, "LastName");
  name.Fail = true;
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(&name, &in);
  EXPECT_EQ(Errors, (std::vector<std::string>{"Cannot show the field"}));

  // Tabbing in selected the text, so the typing replaces it.
  name.Fail = false;
  TypeText(&name, "Jones");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  LeaveControl(&name);
  EXPECT_EQ(Field("LastName").GetAsString(), "Jones");
}

TEST_F(BoundEditTest, ACheckBoxClickWritesTheFlippedValue) {
  OpenCustomers();
  DataSet->Next();  // the row of nulls: unchecked, so a click means true
  TDBCheckBox active;
  Bind(active, "Active");
  active.click();
  EXPECT_TRUE(active.isChecked());
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_TRUE(Field("Active").GetAsBoolean());
  active.click();
  DataSet->Post();
  DataSet->First();
  DataSet->Next();
  EXPECT_FALSE(Field("Active").GetIsNull());  // a click stores false, not null
  EXPECT_FALSE(Field("Active").GetAsBoolean());
  EXPECT_FALSE(active.isChecked());
}

TEST_F(BoundEditTest, TheMemoWritesItsTextWhenThePostAsksForIt) {
  OpenCustomers();
  TDBMemo note;
  Bind(note, "Note");
  note.moveCursor(QTextCursor::End);
  TypeText(&note, QString::fromUtf8(" \u2013 and roses"));
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  DataSet->Post();
  EXPECT_EQ(DataSet->RowBlob(0, "Note"), "Likes lilac \x96 and roses");
}

TEST_F(BoundEditTest, WithoutADataSourceTheEditIsAPlainEdit) {
  TDBEdit plain;
  TypeText(&plain, "free text");
  EXPECT_EQ(plain.text(), "free text");
  LeaveControl(&plain);
  EXPECT_TRUE(Errors.empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

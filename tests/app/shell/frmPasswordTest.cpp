/*
 * Checks the password prompt in two steps: the dialog against a password held in memory, then the
 * check that reads a real "user" table, with a last test joining the two. OK hands the typed text
 * to Matches: a match accepts and hides the dialog, a refusal shows a message box and leaves it
 * open. Each box has to be announced with ExpectBox before the click that brings it up, and
 * VerifyDone afterwards confirms that it came.
 */
#include "app/shell/frmPassword.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <algorithm>
#include <string>

#include "app/support/AppEnvironment.h"
#include "app/support/ScriptedPrompts.h"
#include "app/support/Screenshot.h"
#include "engine/components/TarnDatabase.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// The seller's password held in memory, counting the checks.
class TFixedPassword : public TPasswordCheck {
 public:
  explicit TFixedPassword(QString password) : FPassword(std::move(password)) {}
  bool Matches(const QString& typed) override {
    // Counted before comparing, so refused tries count as well, and a cancelled prompt can be
    // shown to have asked for no check.
    ++Checks;
    return typed == FPassword;
  }
  int Checks = 0;

 private:
  QString FPassword;
};

class PasswordTest : public ::testing::Test {
 protected:
  template <class TControl>
  TControl& Control(const char* name) {
    auto* control = Dialog.findChild<TControl*>(name);
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  void Type(const QString& text) {
    // keyClicks adds to the text already there, so without this a second try would be typed behind
    // the first.
    Control<QLineEdit>("edtPassword").clear();
    QTest::keyClicks(&Control<QLineEdit>("edtPassword"), text);
  }
  void Click(const char* button) { QTest::mouseClick(&Control<QPushButton>(button), Qt::LeftButton); }

  testing::TAppEnvironment Environment;
  testing::TScriptedPrompts Prompts;
  TFixedPassword Password{"Secret"};
  // Last, because it is built from Prompts and Password. Members are destroyed in reverse order,
  // so it also goes before them.
  TfrmPassword Dialog{Prompts, Password};
};

TEST_F(PasswordTest, ShowsItsCaptionLabelAndButtonsWithoutBorderIcons) {
  EXPECT_EQ(Dialog.windowTitle(), "Enter Password");
  EXPECT_EQ(Control<QLabel>("Label1").text(), "Enter Password");
  EXPECT_EQ(Control<QPushButton>("btnOK").text(), "&OK");
  EXPECT_EQ(Control<QPushButton>("btnCancel").text(), "&Cancel");
  EXPECT_FALSE(Dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(Dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));
}

// The desktop shows the caption with the program's name after it, in a
// bold title font of its own, between an icon and its buttons: the prompt
// is wide enough for all of it, so no part of "Enter Password" is cut.
TEST_F(PasswordTest, IsWideEnoughForItsWholeCaption) {
  const QString before = QCoreApplication::applicationName();
  // The name is in place just while the dialog is constructed, so its width has to be settled by
  // the constructor. The old name is put back for the other tests.
  QCoreApplication::setApplicationName("Belvane");
  TfrmPassword dialog(Prompts, Password);
  QCoreApplication::setApplicationName(before);
  QFont title = dialog.font();
  title.setBold(true);
  // A 9-point font is measured at 11 and a 13-point one at 13. A font sized in pixels reports -1
  // and so gets 11 too.
  title.setPointSizeF(std::max(title.pointSizeF(), 11.0));
  const int caption = QFontMetrics(title).horizontalAdvance(QString::fromUtf8("Enter Password \u2014 Belvane"));
  // An icon and three buttons of 24 pixels.
  EXPECT_GE(dialog.width(), caption + 4 * 24);
}

TEST_F(PasswordTest, EchoesEachTypedCharacterAsAMiddleDot) {
  Dialog.show();
  Type("Secret");
  EXPECT_EQ(Control<QLineEdit>("edtPassword").text(), "Secret");
  // text() keeps what was typed, while displayText() is what the field draws: six dots for the six
  // letters.
  EXPECT_EQ(Control<QLineEdit>("edtPassword").displayText(), QString(6, QChar(0x00B7)));
}

TEST_F(PasswordTest, AWrongPasswordIsReportedAndThePromptStaysUntilTheRightOne) {
  Dialog.show();
  // Wrong by letter case, by being empty and by a trailing blank. TFixedPassword compares exactly,
  // so "Secret " is refused here although the table's check further down accepts it.
  for (const char* wrong : {"secret", "", "Secret "}) {
    Prompts.ExpectBox("Incorrect Password", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    Type(wrong);
    Click("btnOK");
    // Checked in each round, so a missing box is noticed at the text that should have caused it.
    Prompts.VerifyDone();
    EXPECT_TRUE(Dialog.isVisible()) << wrong;
    EXPECT_NE(Dialog.result(), QDialog::Accepted) << wrong;
  }
  Type("Secret");
  Click("btnOK");
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(Dialog.isVisible());
  // Three refused tries and the accepted one; the empty text is handed to the check like any
  // other.
  EXPECT_EQ(Password.Checks, 4);
  EXPECT_EQ(Prompts.Seen().size(), 3u);
}

TEST_F(PasswordTest, CancelEndsThePromptWithoutOkOrACheck) {
  Dialog.show();
  // The right password is typed on purpose: Cancel must reject even what OK would accept.
  Type("Secret");
  Click("btnCancel");
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_EQ(Password.Checks, 0);
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(PasswordTest, Screenshot) {
  Type("Secret");
  const auto file = testing::SaveScreenshot(Dialog, "password", Environment.Home());
  ASSERT_FALSE(file.empty());
  const QImage image(QString::fromStdString(file.string()));
  // The picture is in device pixels and the dialog's size in logical ones: at a ratio of 2 the
  // picture is twice as wide and as high.
  EXPECT_EQ(image.size(), Dialog.size() * Dialog.devicePixelRatio());
}

// The seller's row of a real "user" table in the database the program opens.
class UserTablePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Password is constructed without being given a database, so this name is what links it to the
    // table created below.
    Database.SetDatabaseName("BelvaneDB");
    Database.SetDirectory(Environment.Home().string());
    Database.Execute(
        "CREATE TABLE \"user\" (\"UserID\" VARCHAR(8), \"Name\" VARCHAR(30), \"Password\" VARCHAR(20), "
        "PRIMARY KEY (\"UserID\"))");
  }

  testing::TAppEnvironment Environment;
  tarn::TTarnDatabase Database{nullptr};
  TUserTablePassword Password;
};

// Exactly but for the typed text's trailing blanks, which the table never
// stores.
TEST_F(UserTablePasswordTest, MatchesTheFirstRowsPasswordExactly) {
  Database.Execute("INSERT INTO \"user\" VALUES ('A0000001', 'Ann', 'Secret')");
  // The second row shows that its password opens nothing: "Other" is refused below. The first row
  // comes first both by key and by order of insertion.
  Database.Execute("INSERT INTO \"user\" VALUES ('B0000002', 'Bea', 'Other')");
  struct TCase {
    QString Typed;
    bool Matches;
  };
  for (const TCase& c : {TCase{"Secret", true}, TCase{"secret", false}, TCase{"SECRET", false},
                         TCase{"Secret ", true}, TCase{"Secret  ", true}, TCase{" Secret", false},
                         TCase{"Secre", false}, TCase{"", false}, TCase{"Other", false},
                         TCase{QString::fromUtf16(u"Secret\u2615"), false}}) {
    // The last case ends in a character outside Latin text. If it were dropped on the way to the
    // comparison, "Secret" would be left and would wrongly match.
    EXPECT_EQ(Password.Matches(c.Typed), c.Matches) << c.Typed.toStdString();
  }
  // No check leaves its table open on the database.
  EXPECT_EQ(Database.GetDataSetCount(), 0u);
}

TEST_F(UserTablePasswordTest, ANullPasswordOrNoRowIsTheEmptyText) {
  EXPECT_TRUE(Password.Matches(""));
  EXPECT_FALSE(Password.Matches("x"));
  // Leaves Password out, so the row holds NULL there. The two checks above ran on a table with no
  // rows, and the answers must be the same.
  Database.Execute("INSERT INTO \"user\" (\"UserID\", \"Name\") VALUES ('A0000001', 'Ann')");
  EXPECT_TRUE(Password.Matches(""));
  EXPECT_FALSE(Password.Matches("x"));
}

TEST_F(UserTablePasswordTest, ThePromptRefusesAPasswordInAnotherLetterCase) {
  Database.Execute("INSERT INTO \"user\" VALUES ('A0000001', 'Ann', 'Secret')");
  testing::TScriptedPrompts prompts;
  TfrmPassword dialog(prompts, Password);
  dialog.show();
  auto& edit = *dialog.findChild<QLineEdit*>("edtPassword");
  auto& ok = *dialog.findChild<QPushButton*>("btnOK");
  prompts.ExpectBox("Incorrect Password", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  QTest::keyClicks(&edit, "secret");
  QTest::mouseClick(&ok, Qt::LeftButton);
  prompts.VerifyDone();
  EXPECT_TRUE(dialog.isVisible());
  // Without this the field would hold "secretSecret" and the second try would be refused as well.
  edit.clear();
  QTest::keyClicks(&edit, "Secret");
  QTest::mouseClick(&ok, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

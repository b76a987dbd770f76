/*
 * Builds the dialog that asks for a password and closes with OK only when a check object accepts
 * the entry. The OK button passes the typed text to that check, and a refusal is shown as a
 * message box while the dialog stays open. The table check drops trailing blanks, converts the
 * text to the engine's code page and compares it with the first row's Password field, opening the
 * table afresh for each try.
 */
#include "app/shell/frmPassword.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/DatabaseSetup.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/components/ComponentTypes.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

// Echoes each typed character as a middle dot, whatever the desktop's style
// would use.
class TMiddleDotStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x00B7;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QString PasswordAsStored(const QString& typed) {
  // Only the end is cut, so blanks in front or inside still count: "a b  " has 5 characters, end
  // stops at 3 and "a b" is left. A text of blanks alone ends at 0 and gives the empty text.
  qsizetype end = typed.size();
  while (end > 0 && typed[end - 1] == u' ') --end;
  return typed.left(end);
}

bool TUserTablePassword::Matches(const QString& typed) {
  std::string text;
  try {
    text = ToEngineText(PasswordAsStored(typed));
  } catch (const tarn::EConvertError&) {
    // A character the table's code page cannot hold is in no stored password.
    return false;
  }
  // The try block covers the conversion alone, so an error while opening or reading the table goes
  // to the caller instead of passing for a wrong password.
  tarn::TTarnTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetSessionName(kSessionName);
  table.SetTableName("user");
  table.Open();
  const std::string stored = table.IsEmpty() ? std::string() : table.FieldByName("Password")->GetAsString();
  return text == stored;
}

TfrmPassword::TfrmPassword(TUserPrompts& prompts, TPasswordCheck& check, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FPrompts(prompts),
      FCheck(check) {
  setObjectName("frmPassword");
  CentreWhenFirstShown(*this);
  setWindowTitle("Enter Password");
  KeepCaptionWhole(*this);

  Label1 = new QLabel("Enter Password", this);
  Label1->setObjectName("Label1");
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName("edtPassword");
  // QWidget::setStyle does not take ownership, so the style becomes a child of the edit and is
  // deleted with it.
  auto* style = new TMiddleDotStyle;
  style->setParent(edtPassword);
  edtPassword->setStyle(style);
  edtPassword->setEchoMode(QLineEdit::Password);
  Label1->setBuddy(edtPassword);

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  // The layout must be filled before the height is taken from sizeHint below.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(edtPassword);
  layout->addLayout(buttons);
  // Wide enough for the caption the desktop shows, program name included.
  setFixedSize(std::max(260, CaptionWidth(*this)), sizeHint().height());

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmPassword::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmPassword::btnCancelClick));
}

void TfrmPassword::btnOKClick() {
  // The check gets text(), the real characters; displayText() would give the dots.
  if (FCheck.Matches(edtPassword->text()))
    accept();
  else
    FPrompts.Box("Incorrect Password", TBoxIcon::Error, TBoxButtons::Ok);
}

void TfrmPassword::btnCancelClick() { reject(); }

}  // namespace belvane

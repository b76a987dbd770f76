// The start-up password prompt: the seller's password must be typed exactly
// (letter case too) before the program goes on. A wrong entry is reported and
// the prompt stays; Cancel ends it without OK.
#pragma once

#include <QDialog>
#include <QString>

#include "app/shell/UserPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace belvane {

// A typed password as the Password field keeps it: the table drops
// trailing blanks, so "abc " is stored as "abc" and must open with "abc ".
QString PasswordAsStored(const QString& typed);

// Whether a typed text is the seller's password.
class TPasswordCheck {
 public:
  virtual ~TPasswordCheck() = default;
  // True when Typed, without its trailing blanks, equals the stored
  // password exactly (letter case too).
  virtual bool Matches(const QString& typed) = 0;
};

// The password of the first row of table "user" in database "BelvaneDB"
// (session "Default"), read through a table opened for each check and
// closed again; a null password or no row counts as the empty text.
class TUserTablePassword : public TPasswordCheck {
 public:
  bool Matches(const QString& typed) override;
};

class TfrmPassword : public QDialog {
  Q_OBJECT

 public:
  TfrmPassword(TUserPrompts& prompts, TPasswordCheck& check, QWidget* parent = nullptr);

 private:
  // Closes with OK when the typed text is the password; otherwise shows
  // "Incorrect Password" and stays open.
  void btnOKClick();
  // Closes without OK.
  void btnCancelClick();

  TUserPrompts& FPrompts;
  TPasswordCheck& FCheck;
  QLabel* Label1;
  QLineEdit* edtPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

}  // namespace belvane

// The signature editor: the text that starts every new message, kept in
// signature.txt in the home folder. OK saves it (creating or replacing the
// file), Cancel leaves the file as it was. Closed by its title bar or
// Escape with the text changed, it asks whether to save it first.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace belvane {

class TUserPrompts;

// The signature file of the home folder AppDir (ending in "/").
std::string SignatureFileName(const std::string& appDir);
// The signature as text; nothing when there is no signature file.
std::optional<QString> ReadSignature(const std::string& appDir);

class TfrmSignature : public QDialog {
  Q_OBJECT

 public:
  // Loads the signature file when there is one.
  TfrmSignature(TUserPrompts& prompts, std::string appDir, QWidget* parent = nullptr);

  // Yes saves as OK does, No leaves the file as Cancel does, Cancel keeps
  // the editor open; with the text as it was loaded it closes unasked.
  void reject() override;

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 private:
  void OKBtnClick();
  void CancelBtnClick();

  TUserPrompts& FPrompts;
  std::string FAppDir;
  // The text as loaded: anything else was typed.
  QString FLoaded;
};

}  // namespace belvane

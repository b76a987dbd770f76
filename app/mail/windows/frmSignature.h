// The signature editor: the text that starts every new message, kept in
// signature.txt in the home folder. OK saves it (creating or replacing the
// file), Cancel leaves the file as it was.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace belvane {

// The signature file of the home folder AppDir (ending in "/").
std::string SignatureFileName(const std::string& appDir);
// The signature as text; nothing when there is no signature file.
std::optional<QString> ReadSignature(const std::string& appDir);

class TfrmSignature : public QDialog {
  Q_OBJECT

 public:
  // Loads the signature file when there is one.
  explicit TfrmSignature(std::string appDir, QWidget* parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 private:
  void OKBtnClick();
  void CancelBtnClick();

  std::string FAppDir;
};

}  // namespace belvane

// The e-mail window: composes one message to the customer window's current
// customer, sends it through the SMTP server of its Settings tab and logs
// it whole in emaillog. Shown modally by the e-mail log tab (a new message,
// or a logged one opened again) and by Email Selected Invoice; it ends with
// OK only after a send the server accepted. It also inserts a stored letter
// and prints the message as typed.
//
// Whatever fails, the window stays open with the text and attachments as
// typed: settings that are incomplete show the Settings tab, a refused
// connection, login or recipient shows the error box. A row is logged only
// once the server has taken the message, and the sent bytes are the logged
// ones without their Bcc header. Closed other than by a send with the
// message changed from the one it was given, it asks first.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/mail/MailMessage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace belvane {

class TAddressHistoryBox;
struct TRecordsContext;

// Asked when the window is closed, other than by sending, with a typed message.
extern const QString kDropMessageQuestion;

class TfrmEmail : public QDialog {
  Q_OBJECT

 public:
  // Reads section Email into the Settings tab (FormCreate).
  explicit TfrmEmail(TRecordsContext& context, QWidget* parent = nullptr);
  ~TfrmEmail() override;

  // Fills every box from a logged message: addresses, subject, receipt,
  // priority, text and attachments.
  void LoadMessage(const TMailMessage& message);
  // The EmailLogID of the row this window logged last; empty before.
  const std::string& LastLoggedId() const { return FLastLoggedId; }
  const std::vector<TMailAttachment>& Attachments() const { return FAttachments; }
  // Adds the file FileName as an attachment named by its last path
  // component; raises EMailError when it cannot be read.
  void AttachFile(const QString& fileName);
  // Takes what the boxes and the attachment list hold now as the message
  // the window was given (the caller's address, signature, attachment or
  // logged message): only a change from it counts as typed.
  void TakeAsGiven();
  // Closing by the title bar or Escape with something typed asks whether
  // to send it: Yes sends as Send does (a refused send keeps the window
  // open), No drops the message, Cancel keeps the window open.
  void reject() override;
  // Trusts the server certificates signed by CaFile instead of the
  // system's authorities. The program never calls it; a test server does.
  void SetCertificateAuthorities(std::string caFile) { FCaFile = std::move(caFile); }

  // ---- Controls (objectName = member name) ----
  QTabWidget* PageControl1 = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnAttachment = nullptr;
  QPushButton* btnSpell = nullptr;
  QPushButton* btnSignature = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnLetter = nullptr;
  QCheckBox* chkReturnReciept = nullptr;
  QComboBox* cboPriority = nullptr;
  TAddressHistoryBox* edtTo = nullptr;
  TAddressHistoryBox* edtCC = nullptr;
  TAddressHistoryBox* edtBCC = nullptr;
  QLineEdit* edtSubject = nullptr;
  QTreeWidget* lvFiles = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLineEdit* edtSMTP = nullptr;
  QLineEdit* edtAccountName = nullptr;
  QLineEdit* edtAccountPassword = nullptr;
  QLineEdit* edtEmailAddress = nullptr;
  QLineEdit* edtPort = nullptr;
  QCheckBox* chkAuthentication = nullptr;
  QCheckBox* chkSSL = nullptr;

  // ---- Handlers ----
  void btnOkClick();
  void btnAttachmentClick();
  void DeleteAttachment1Click();
  void SaveAttachment1Click();
  void btnSpellClick();
  void btnSignatureClick();
  // The options dialog's Letter Body tab alone; OK puts the current
  // letter's text first, on lines of its own, above what was typed.
  void btnLetterClick();
  // The message as typed, in a modal preview; "No records" when the
  // customer window has no current customer.
  void btnPrintClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildMessageTab();
  QWidget* BuildSettingsTab();
  void ReadSettings();
  void ListAttachments();
  int SelectedAttachment() const;
  bool SettingsIncomplete() const;
  // The message from the boxes; raises when a box holds what the log
  // cannot store.
  TMailMessage ComposeMessage() const;
  // The message's boxes as typed, for telling a change from the message
  // given.
  QStringList BoxTexts() const;
  bool HasTypedMessage() const;
  void SendAndLog(const TMailMessage& message);
  void RememberAfterSend();

  TRecordsContext& FContext;
  std::vector<TMailAttachment> FAttachments;
  QStringList FGivenTexts;
  std::vector<TMailAttachment> FGivenAttachments;
  std::string FLastLoggedId;
  std::string FCaFile;
};

}  // namespace belvane

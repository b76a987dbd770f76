/*
 * Runs the e-mail window: the user fills the message and settings tabs, then sends, prints or
 * drops the message. Attachments live in FAttachments and lvFiles only mirrors them, so a change
 * to the first is followed by ListAttachments. Send goes from the checks in btnOkClick through
 * ComposeMessage to SendAndLog, which transmits, logs, remembers the settings and closes, in that
 * order. TakeAsGiven records what the window holds, and reject compares against it to decide
 * whether closing needs a question. A caller that fills the window must therefore call TakeAsGiven
 * before showing it.
 */
#include "app/mail/windows/frmEmail.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "app/mail/AddressList.h"
#include "app/mail/ContentTypes.h"
#include "app/mail/MailError.h"
#include "app/mail/MimeWriter.h"
#include "app/mail/SmtpClient.h"
#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/EmailLog.h"
#include "app/mail/windows/EmailSettings.h"
#include "app/mail/windows/FileReplace.h"
#include "app/mail/windows/SpellCheck.h"
#include "app/mail/windows/SpellChecker.h"
#include "app/mail/windows/frmSignature.h"
#include "app/mail/windows/rptEmail.h"
#include "app/records/DialogParts.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reports/AppPreviewHost.h"
#include "app/reports/PreviewRun.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmReportOptions.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "app/widgets/WaitCursor.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

const QString kDropMessageQuestion = "The message has not been sent. Close it and drop what was typed?";

namespace {

// The log's To, CC, BCC and Subject fields hold this many characters.
constexpr std::size_t kLoggedTextSize = 512;
// Follows the order of the addTab calls in the constructor: the message tab is 0, the settings tab
// 1.
constexpr int kSettingsTab = 1;

// The order is fixed: an entry's index plus 1 is its TMailPriority value, so "Highest" at index 0
// is composed as 1.
const char* const kPriorities[] = {"Highest", "High", "Normal", "Low", "Lowest"};

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  QPushButton* button = NewPushButton(parent, name, caption);
  button->setToolTip(hint);
  return button;
}

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

std::vector<std::string> AddressesOf(const QString& text) { return SplitAddressList(text.toStdString()); }

}  // namespace

TfrmEmail::TfrmEmail(TRecordsContext& context, QWidget* parent) : QDialog(parent), FContext(context) {
  setObjectName("frmEmail");
  CentreWhenFirstShown(*this);
  setWindowTitle("Email");
  KeepCaptionWhole(*this);
  resize(640, 520);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildMessageTab(), "&Email");
  PageControl1->addTab(BuildSettingsTab(), "&Settings");
  layout->addWidget(PageControl1, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  layout->addWidget(StatusBar1);

  // Qt does not support exceptions leaving a slot, and these handlers can throw, as AttachFile
  // does for a missing file, so each is connected through Guarded.
  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnOkClick));
  connect(btnAttachment, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnAttachmentClick));
  connect(btnSpell, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnSpellClick));
  connect(btnSignature, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnSignatureClick));
  connect(btnLetter, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnLetterClick));
  connect(btnPrint, &QPushButton::clicked, this, Guarded(this, &TfrmEmail::btnPrintClick));
  // A scroll area receives its mouse events on the viewport, so a filter on Memo1 itself would not
  // see the double click.
  Memo1->viewport()->installEventFilter(this);

  ReadSettings();
  ListAttachments();
  // Must come last. Without it FGivenTexts would not match the boxes as just filled, and closing
  // an untouched window would ask about dropping a message.
  TakeAsGiven();
}

TfrmEmail::~TfrmEmail() = default;

// Builds the message page and sets the member pointers that the constructor connects afterwards.
// The widgets belong to the tab through Qt's parent links and are not deleted by hand.
QWidget* TfrmEmail::BuildMessageTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabEmail");
  auto* layout = new QVBoxLayout(tab);

  auto* buttons = new QHBoxLayout;
  btnOk = NewButton(tab, "btnOk", "Send", "Send Message");
  btnAttachment = NewButton(tab, "btnAttachment", "Attach", "Attach File");
  btnSpell = NewButton(tab, "btnSpell", "Spelling", "Spell Check Message");
  btnSignature = NewButton(tab, "btnSignature", "Signature", "Signature");
  btnPrint = NewButton(tab, "btnPrint", "Print", "Print Email");
  btnLetter = NewButton(tab, "btnLetter", "Letter", "Insert Letter");
  for (QPushButton* button : {btnOk, btnAttachment, btnSpell, btnSignature, btnPrint, btnLetter})
    buttons->addWidget(button);
  buttons->addStretch(1);
  chkReturnReciept = new QCheckBox("Return &Receipt:", tab);
  chkReturnReciept->setObjectName("chkReturnReciept");
  chkReturnReciept->setLayoutDirection(Qt::RightToLeft);
  buttons->addWidget(chkReturnReciept);
  auto* priorityLabel = new QLabel("&Priority:", tab);
  cboPriority = new QComboBox(tab);
  cboPriority->setObjectName("cboPriority");
  for (const char* priority : kPriorities) cboPriority->addItem(priority);
  // The list counts from 0 and TMailPriority from 1, hence the minus 1; ComposeMessage adds it
  // back.
  cboPriority->setCurrentIndex(static_cast<int>(TMailPriority::Normal) - 1);
  priorityLabel->setBuddy(cboPriority);
  buttons->addWidget(priorityLabel);
  buttons->addWidget(cboPriority);
  layout->addLayout(buttons);

  TUserPrompts& prompts = FContext.App.Prompts();
  // The three address boxes share this file, each under a name of its own.
  const std::string historyFile = FContext.App.AppDir() + "history.ini";
  edtTo = new TAddressHistoryBox(prompts, TAddressHistory(historyFile, "EmailForm_To"), "To", tab);
  edtTo->setObjectName("edtTo");
  edtCC = new TAddressHistoryBox(prompts, TAddressHistory(historyFile, "EmailForm_CC"), "CC", tab);
  edtCC->setObjectName("edtCC");
  edtBCC = new TAddressHistoryBox(prompts, TAddressHistory(historyFile, "EmailForm_BCC"), "BCC", tab);
  edtBCC->setObjectName("edtBCC");
  edtSubject = new QLineEdit(tab);
  edtSubject->setObjectName("edtSubject");
  auto* fields = new QFormLayout;
  fields->addRow("&To:", edtTo);
  fields->addRow("&CC:", edtCC);
  fields->addRow("BCC:", edtBCC);
  fields->addRow("&Subject:", edtSubject);
  layout->addLayout(fields);

  lvFiles = new QTreeWidget(tab);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setHeaderLabels({"Filename", "ContentType"});
  lvFiles->setRootIsDecorated(false);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setMaximumHeight(90);
  // With this policy Qt builds the context menu from the actions added to the list itself, so
  // there is no separate menu to keep.
  lvFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* deleteAttachment = new QAction("Delete Attachment", lvFiles);
  deleteAttachment->setObjectName("DeleteAttachment1");
  auto* saveAttachment = new QAction("Save Attachment", lvFiles);
  saveAttachment->setObjectName("SaveAttachment1");
  lvFiles->addAction(deleteAttachment);
  lvFiles->addAction(saveAttachment);
  connect(deleteAttachment, &QAction::triggered, this, Guarded(this, &TfrmEmail::DeleteAttachment1Click));
  connect(saveAttachment, &QAction::triggered, this, Guarded(this, &TfrmEmail::SaveAttachment1Click));
  layout->addWidget(lvFiles);

  Memo1 = new QPlainTextEdit(tab);
  Memo1->setObjectName("Memo1");
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(Memo1, 1);
  return tab;
}

QWidget* TfrmEmail::BuildSettingsTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabSettings");
  auto* fields = new QFormLayout(tab);
  auto edit = [tab](const char* name) {
    auto* box = new QLineEdit(tab);
    box->setObjectName(name);
    return box;
  };
  edtSMTP = edit("edtSMTP");
  edtAccountName = edit("edtAccountName");
  edtAccountPassword = edit("edtAccountPassword");
  edtEmailAddress = edit("edtEmailAddress");
  edtPort = edit("edtPort");
  // The validator still lets the box be emptied, since empty text counts as unfinished input, so
  // SettingsIncomplete has to test the port as well.
  edtPort->setValidator(new QIntValidator(0, 9999, edtPort));
  edtPort->setMaximumWidth(80);
  chkAuthentication = new QCheckBox(tab);
  chkAuthentication->setObjectName("chkAuthentication");
  chkSSL = new QCheckBox(tab);
  chkSSL->setObjectName("chkSSL");
  fields->addRow("&SMTP:", edtSMTP);
  fields->addRow("&Account Name:", edtAccountName);
  fields->addRow("&Account Password:", edtAccountPassword);
  fields->addRow("&Email Address:", edtEmailAddress);
  fields->addRow("&Port:", edtPort);
  fields->addRow("Authentication:", chkAuthentication);
  fields->addRow("SSL:", chkSSL);
  return tab;
}

// Fills the settings tab from the stored section. These boxes are not part of BoxTexts, so neither
// this nor a change typed there counts as a typed message.
void TfrmEmail::ReadSettings() {
  const TEmailSettings settings = TEmailSettings::Read(FContext.App.Settings());
  edtSMTP->setText(QString::fromStdString(settings.ServerName));
  edtPort->setText(QString::fromStdString(settings.ServerPort));
  chkSSL->setChecked(settings.SSL);
  edtAccountName->setText(QString::fromStdString(settings.ServerUser));
  edtAccountPassword->setText(QString::fromStdString(settings.ServerPassword));
  chkAuthentication->setChecked(settings.Authentication);
  edtEmailAddress->setText(QString::fromStdString(settings.Email));
}

// Does the reverse of ComposeMessage, except for the sender, which stays the address on the
// settings tab. The old content of the boxes and the attachment list is replaced, not added to.
void TfrmEmail::LoadMessage(const TMailMessage& message) {
  edtTo->SetText(QString::fromStdString(JoinAddressList(message.To)));
  edtCC->SetText(QString::fromStdString(JoinAddressList(message.Cc)));
  edtBCC->SetText(QString::fromStdString(JoinAddressList(message.Bcc)));
  edtSubject->setText(QString::fromStdString(message.Subject));
  chkReturnReciept->setChecked(message.ReturnReceipt);
  cboPriority->setCurrentIndex(static_cast<int>(message.Priority) - 1);
  Memo1->setPlainText(QString::fromStdString(message.Text));
  FAttachments = message.Attachments;
  ListAttachments();
}

// Rebuilds the list from nothing, so that row n always stands for FAttachments[n];
// SelectedAttachment and its callers rely on this. Clearing also drops the current item.
void TfrmEmail::ListAttachments() {
  lvFiles->clear();
  for (const TMailAttachment& attachment : FAttachments)
    lvFiles->addTopLevelItem(new QTreeWidgetItem(
        {QString::fromStdString(attachment.FileName), QString::fromStdString(attachment.ContentType)}));
}

int TfrmEmail::SelectedAttachment() const {
  QTreeWidgetItem* item = lvFiles->currentItem();
  // No current item gives -1, which the callers must test before using the result as an index.
  return item == nullptr ? -1 : lvFiles->indexOfTopLevelItem(item);
}

// Blanks count as empty. Account name and password are not asked for, as a server may need
// neither.
bool TfrmEmail::SettingsIncomplete() const {
  return Trimmed(edtSMTP->text()).empty() || Trimmed(edtPort->text()).empty() ||
         Trimmed(edtEmailAddress->text()).empty();
}

// Checks what can be refused before anything leaves the machine. Each failed check returns with
// the window open and the message untouched; only the last line sends.
void TfrmEmail::btnOkClick() {
  TUserPrompts& prompts = FContext.App.Prompts();
  const bool incomplete = SettingsIncomplete();
  const QString to = edtTo->Text().trimmed();
  if (to.isEmpty() || !to.contains('@')) {
    prompts.Box("Invalid Email address!", TBoxIcon::None, TBoxButtons::Ok);
    return;
  }
  if (incomplete) {
    prompts.Box("Your email settings are incomplete!  Check your Settings.", TBoxIcon::Error, TBoxButtons::Ok);
    // Brings the user to the boxes that need filling.
    PageControl1->setCurrentIndex(kSettingsTab);
    return;
  }
  // The log stores these four as table text: what it cannot hold is
  // refused now, before the server has the message.
  const std::pair<const char*, QString> logged[] = {
      {"To", edtTo->Text()}, {"CC", edtCC->Text()}, {"BCC", edtBCC->Text()}, {"Subject", edtSubject->text()}};
  for (const auto& [name, text] : logged) {
    // Measured on the converted, untrimmed text, because SendAndLog stores exactly that. 512
    // passes and 513 is refused.
    if (ToEngineText(text).size() > kLoggedTextSize) {
      prompts.Box(QString("The %1 text is longer than %2 characters.").arg(name).arg(kLoggedTextSize),
                  TBoxIcon::Error, TBoxButtons::Ok);
      return;
    }
  }
  // The question comes up only for a blank subject; any answer but Yes goes back to the window.
  if (edtSubject->text().trimmed().isEmpty() &&
      prompts.Box("No Subject.  Send email anyway?", TBoxIcon::Question, TBoxButtons::YesNo) != TBoxAnswer::Yes)
    return;
  SendAndLog(ComposeMessage());
}

// One string for each message input, in a fixed order, so that two states compare with a single
// test. Attachments are compared separately, and the settings tab is left out on purpose of the
// comparison.
QStringList TfrmEmail::BoxTexts() const {
  return {edtTo->Text(),
          edtCC->Text(),
          edtBCC->Text(),
          edtSubject->text(),
          Memo1->toPlainText(),
          QString::number(cboPriority->currentIndex()),
          chkReturnReciept->isChecked() ? "1" : "0"};
}

// Makes the present content the state that closes without a question. Calling it after the user
// has typed would let that text be dropped silently.
void TfrmEmail::TakeAsGiven() {
  FGivenTexts = BoxTexts();
  FGivenAttachments = FAttachments;
}

// Compares content and not keystrokes: text typed and then removed again leaves nothing to ask
// about.
bool TfrmEmail::HasTypedMessage() const { return BoxTexts() != FGivenTexts || FAttachments != FGivenAttachments; }

// A message is kept only by sending it, and a close must never send one to a
// customer by surprise: the question is whether to drop the typed message,
// and No keeps the window open with it.
void TfrmEmail::reject() {
  // Escape and the window's close button both arrive here through QDialog. A sent message ends in
  // accept instead, so it never meets the question.
  RunGuarded([&] {
    if (HasTypedMessage() && FContext.App.Prompts().Box(kDropMessageQuestion, TBoxIcon::Question,
                                                         TBoxButtons::YesNo) != TBoxAnswer::Yes)
      return;
    QDialog::reject();
  });
}

// Collects the message from the boxes as they are now. Only the sender is trimmed here; the
// address lists go through SplitAddressList, and subject and body are taken as typed.
TMailMessage TfrmEmail::ComposeMessage() const {
  TMailMessage message;
  message.From = Trimmed(edtEmailAddress->text());
  message.To = AddressesOf(edtTo->Text());
  message.Cc = AddressesOf(edtCC->Text());
  message.Bcc = AddressesOf(edtBCC->Text());
  message.Subject = edtSubject->text().toStdString();
  // Undoes the shift made when the list was set: index 0, "Highest", becomes 1.
  message.Priority = static_cast<TMailPriority>(cboPriority->currentIndex() + 1);
  message.ReturnReceipt = chkReturnReciept->isChecked();
  message.Text = Memo1->toPlainText().toStdString();
  message.Attachments = FAttachments;
  return message;
}

// Takes a message that btnOkClick has checked. The written message and the log row are prepared
// before the connection, so a failure in preparing them cannot follow a send. Once Send has
// returned the message is out, and every later failure must still close the window.
void TfrmEmail::SendAndLog(const TMailMessage& message) {
  TUserPrompts& prompts = FContext.App.Prompts();
  TSmtpSettings settings;
  settings.Host = Trimmed(edtSMTP->text());
  settings.Port = edtPort->text().trimmed().toInt();
  settings.Ssl = chkSSL->isChecked();
  settings.CaFile = FCaFile;
  settings.Authenticate = chkAuthentication->isChecked();
  settings.User = edtAccountName->text().toStdString();
  settings.Password = edtAccountPassword->text().toStdString();

  // SMTP delivers to the envelope's recipients and not to the headers, so Bcc addresses must be
  // listed here too. One To, two Cc and one Bcc give four recipients; an address named twice stays
  // in twice.
  TSmtpEnvelope envelope{message.From, {}};
  for (const auto* list : {&message.To, &message.Cc, &message.Bcc})
    envelope.Recipients.insert(envelope.Recipients.end(), list->begin(), list->end());
  // Written in two forms: Transmitted goes to the server, Logged into the row, from which
  // OpenEmailCommand can refill the window.
  const TWrittenMessage written = TMimeWriter().Write(message);

  TfrmCustomer* customer = FContext.Windows.Customer();
  TEmailLogRow row;
  // Without a customer window the row is logged with an empty CustomerID.
  row.CustomerID = customer != nullptr ? customer->CurrentCustomerId() : "";
  row.To = ToEngineText(edtTo->Text());
  row.CC = ToEngineText(edtCC->Text());
  row.BCC = ToEngineText(edtBCC->Text());
  row.Subject = ToEngineText(edtSubject->text());
  row.Message = written.Logged;

  {
    // The inner block ends the wait cursor object before the message boxes below are shown.
    TWaitCursor wait;
    prompts.ProcessEvents();
    // A failure here reaches the error box with the window still open and
    // nothing logged: the server has not taken the message.
    TSmtpClient(settings).Send(envelope, written.Transmitted, [&](const std::string& text) {
      // Send reports its progress through this callback. It runs on the window's own thread, so
      // events are processed here to let the status bar repaint.
      StatusBar1->showMessage(QString::fromStdString(text));
      prompts.ProcessEvents();
    });
  }

  // A logging failure is caught and kept as text. If it escaped, the window would stay open and
  // the message would look unsent.
  std::string logFailure;
  try {
    // When LogEmail throws, the assignment does not happen and FLastLoggedId keeps the value it
    // had.
    FLastLoggedId = LogEmail(FContext.App, row);
  } catch (const std::exception& error) {
    logFailure = error.what();
  }
  if (logFailure.empty()) {
    prompts.Box("Message Sent.", TBoxIcon::Information, TBoxButtons::Ok);
  } else {
    prompts.Box("The message was sent but not logged: " + MessageToQString(logFailure), TBoxIcon::Error,
                TBoxButtons::Ok);
  }
  try {
    RememberAfterSend();
  } catch (...) {
    // The message is out; a settings file that cannot be written must not
    // invite the user to send it again.
    accept();
    // The window is already accepted, so ShowEmailWindow still reads the log again; the error goes
    // on to the guard around btnOkClick.
    throw;
  }
  accept();
}

// Called only after a send, so settings typed into a window that is then cancelled are not stored.
void TfrmEmail::RememberAfterSend() {
  TEmailSettings settings;
  settings.ServerName = edtSMTP->text().toStdString();
  // Trimmed because TEmailSettings::Write parses from the first character, and a leading blank
  // would store the port as 0.
  settings.ServerPort = Trimmed(edtPort->text());
  settings.SSL = chkSSL->isChecked();
  settings.ServerUser = edtAccountName->text().toStdString();
  settings.ServerPassword = edtAccountPassword->text().toStdString();
  settings.Authentication = chkAuthentication->isChecked();
  settings.Email = edtEmailAddress->text().toStdString();
  TIniFile ini = FContext.App.Settings();
  settings.Write(ini);
  // Comes after the settings: if writing those throws, the addresses of this message are not
  // remembered.
  for (TAddressHistoryBox* box : {edtTo, edtCC, edtBCC}) box->RememberText();
}

// Reads the whole file now, so changing or deleting it later does not affect the message. A file
// that is missing or unreadable throws before FAttachments is touched.
void TfrmEmail::AttachFile(const QString& fileName) {
  const auto bytes = ReadWholeFile(fileName.toStdString());
  if (!bytes) throw EMailError("The file \"" + fileName.toStdString() + "\" does not exist.");
  // Only the last part of the path goes into the message: "/tmp/a/invoice_7.pdf" is attached as
  // "invoice_7.pdf". The content type is then chosen from that name, not from the bytes.
  const std::string name = QFileInfo(fileName).fileName().toStdString();
  FAttachments.push_back({name, ContentTypeForFileName(name), *bytes});
  ListAttachments();
}

void TfrmEmail::btnAttachmentClick() {
  TIniFile ini = FContext.App.Settings();
  TFileDialogOptions options;
  options.Folder = QString::fromStdString(AttachmentFolder(ini, FContext.App.AppDir()));
  options.FileMustExist = true;
  const auto chosen = FContext.App.Prompts().OpenFile(options);
  if (!chosen) return;
  AttachFile(*chosen);
  // Reached only when AttachFile did not throw, so a failed attachment leaves the remembered
  // folder as it was.
  SetAttachmentFolder(ini, QFileInfo(*chosen).absolutePath().toStdString());
}

void TfrmEmail::DeleteAttachment1Click() {
  const int row = SelectedAttachment();
  if (row < 0) return;
  // The rows behind the erased one move up by one, so the list must be rebuilt before a row number
  // is used again.
  FAttachments.erase(FAttachments.begin() + row);
  ListAttachments();
}

void TfrmEmail::SaveAttachment1Click() {
  const int row = SelectedAttachment();
  if (row < 0) return;
  const TMailAttachment& attachment = FAttachments[static_cast<std::size_t>(row)];
  TFileDialogOptions options;
  options.Title = "Save Attachment";
  options.Filter = "All Files (*.*)";
  // The attachment's own name is only a proposal; the file is written to the path the user
  // chooses.
  options.FileName = QString::fromStdString(attachment.FileName);
  options.OverwritePrompt = true;
  const auto chosen = FContext.App.Prompts().SaveFile(options);
  if (!chosen) return;
  WriteFileReplacing(chosen->toStdString(), attachment.Bytes);
}

// Checker and check are made anew for each run, so Ignore All and Change All are forgotten when it
// ends, while words added to the user's list are read in again.
void TfrmEmail::btnSpellClick() {
  const auto checker = TSpellChecker::ForHome(FContext.App.AppDir());
  const QString before = Memo1->toPlainText();
  TSpellCheck check(*checker, FContext.App.Prompts());
  // Puts each correction into the memo while the check is still going on, behind the dialog.
  check.SetOnChange([this](const QString& corrected) { Memo1->setPlainText(corrected); });
  const QString after = check.Run(before);
  // Usually the memo already holds the result. Setting it again would reset the cursor and the
  // undo history for nothing.
  if (after != Memo1->toPlainText()) Memo1->setPlainText(after);
}

// Leaves the open message alone: the stored signature is put into the body by NewEmailCommand,
// when a new window is made.
void TfrmEmail::btnSignatureClick() {
  TfrmSignature editor(FContext.App.Prompts(), FContext.App.AppDir(), this);
  FContext.App.Prompts().ShowModal(editor);
}

void TfrmEmail::btnLetterClick() {
  const std::unique_ptr<TfrmReportOptions> options = AskReportOptions(FContext, TReportOptionsKind::InsertLetter);
  // No options object means there is nothing to insert, and the memo stays as it is.
  if (!options) return;
  // A body edited on the dialog and not yet posted is the one the user saw.
  options->tblLetter->CheckBrowseMode();
  if (options->CurrentLetterId().empty()) return;
  const QString letter = ToQString(options->tblLetter->FieldByName("LetterMemo")->GetAsString());
  // The letter comes first, on lines of its own, above what was typed.
  QString text = Memo1->toPlainText();
  // The line break between the two parts is added here: "Dear Sir" above "Hello" gives "Dear Sir",
  // a line break, "Hello". An empty memo gets the letter and one line break, so typing can go on
  // below it.
  if (text.isEmpty()) text = "\n";
  else text.prepend('\n');
  Memo1->setPlainText(letter + text);
}

// Prints what the boxes hold at this moment, sent or not. The report also needs the customer's
// record, so without one it says "No records" and shows no preview.
void TfrmEmail::btnPrintClick() {
  TAppContext& app = FContext.App;
  app.SetPreviewZoom("ZoomToFit");
  TfrmCustomer* customer = FContext.Windows.Customer();
  const std::string customerId = customer != nullptr ? customer->CurrentCustomerId() : "";
  // Declared outside the block so that the pages outlive the report, which is destroyed, with the
  // table it opened, before the modal preview starts.
  std::optional<TReportPages> pages;
  {
    TrptEmail report(app.Clock().Now());
    report.SetLabels({"To: " + edtTo->Text(), "CC: " + edtCC->Text(), "BCC: " + edtBCC->Text(),
                      "Subject: " + edtSubject->text(), Memo1->toPlainText()});
    report.Open(customerId);
    if (report.tblCustomer->IsEmpty()) {
      app.Prompts().Box("No records", TBoxIcon::None, TBoxButtons::Ok);
      return;
    }
    pages = report.Pages();
  }
  TAppPreviewHost host(app);
  // The pages are set here for certain, as the only way past the assignment returns from the
  // method.
  RunPreview(std::move(*pages), host, TPreviewMode::Modal);
}

bool TfrmEmail::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // An event filter is not connected through Guarded, so the call is guarded here to keep
    // exceptions out of Qt's event delivery.
    RunGuarded([this] { btnSpellClick(); });
    // Stops the double click here, so the memo does not also select the word under the mouse.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace belvane

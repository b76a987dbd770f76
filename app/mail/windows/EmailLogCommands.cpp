/*
 * Lets the user write, reopen, delete and save logged e-mails from the customer window.
 * NewEmailCommand and OpenEmailCommand each fill a TfrmEmail and hand it to ShowEmailWindow, which
 * runs it modally and reads the log again only after a send. The other three commands work on the
 * selected row of qryEmailLog, so they return at once when it is empty. AddEmailLogCommands hooks
 * the four into the window's command table.
 */
#include "app/mail/windows/EmailLogCommands.h"

#include <QPlainTextEdit>
#include <string>

#include "app/mail/MimeParser.h"
#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/EmailLog.h"
#include "app/mail/windows/FileReplace.h"
#include "app/mail/windows/frmEmail.h"
#include "app/mail/windows/frmSignature.h"
#include "app/records/CustomerCommands.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

std::string SelectedLogId(TfrmCustomer& window) {
  return window.qryEmailLog->FieldByName("EmailLogID")->GetAsString();
}

// Shows the log again, on the row LoggedId when it is given and there.
void ReopenLog(TfrmCustomer& window, const std::string& loggedId) {
  TControlsDisabled quiet(*window.qryEmailLog);
  // Opening the query again brings in a new row or drops a deleted one. The old position goes with
  // the closed rows, hence the search by EmailLogID.
  window.qryEmailLog->Close();
  window.qryEmailLog->Open();
  if (!loggedId.empty()) LocateId(*window.qryEmailLog, "EmailLogID", loggedId);
}

}  // namespace

void ShowEmailWindow(TfrmCustomer& window, TfrmEmail& email) {
  // What the command put in is no typing of the user's.
  email.TakeAsGiven();
  // The window ends as Accepted only once the server has taken the message, so a cancelled one
  // leaves the log and its selection alone.
  if (window.Context().App.Prompts().ShowModal(email) == QDialog::Accepted) ReopenLog(window, email.LastLoggedId());
}

void NewEmailCommand(TfrmCustomer& window) {
  TfrmEmail email(window.Context(), &window);
  email.edtTo->SetText(ToQString(window.qryCustomer->FieldByName("Email")->GetAsString()));
  // With no signature stored the body simply starts empty.
  if (const auto signature = ReadSignature(window.Context().App.AppDir())) email.Memo1->setPlainText(*signature);
  ShowEmailWindow(window, email);
}

void OpenEmailCommand(TfrmCustomer& window) {
  if (window.qryEmailLog->IsEmpty()) return;
  TfrmEmail email(window.Context(), &window);
  // A row deleted meanwhile opens an empty window.
  if (const auto message = LoggedMessage(SelectedLogId(window))) email.LoadMessage(TMimeParser().Parse(*message));
  ShowEmailWindow(window, email);
}

void DeleteEmailCommand(TfrmCustomer& window) {
  if (window.qryEmailLog->IsEmpty()) return;
  if (window.Context().App.Prompts().Box("Delete Selected Sent Email?", TBoxIcon::Question, TBoxButtons::YesNo) !=
      TBoxAnswer::Yes)
    return;
  // An empty identifier skips the search, as the deleted row has none to return to.
  if (DeleteLoggedEmail(SelectedLogId(window))) ReopenLog(window, "");
}

void SaveEmailCommand(TfrmCustomer& window) {
  if (window.qryEmailLog->IsEmpty()) return;
  // A copy, so the folder and prompt set below do not alter the window's own SaveDialog1.
  TFileDialogOptions options = window.SaveDialog1;
  options.Folder = QString::fromStdString(window.Context().App.AppDir());
  options.OverwritePrompt = true;
  const auto chosen = window.Context().App.Prompts().SaveFile(options);
  if (!chosen) return;
  WriteFileReplacing(chosen->toStdString(), window.qryEmailLog->FieldByName("Message")->GetAsString());
}

void AddEmailLogCommands(TCustomerCommands& commands) {
  commands.NewEmail = NewEmailCommand;
  commands.OpenEmail = OpenEmailCommand;
  commands.DeleteEmail = DeleteEmailCommand;
  commands.SaveEmail = SaveEmailCommand;
}

}  // namespace belvane

// The e-mail window at work over the records fixture and a real SMTP
// server (aiosmtpd) on 127.0.0.1: the checks before sending, the send and
// its log row, the failures that keep the window open, reopening, saving
// and deleting logged messages, attachments, signature and letters.
#include "app/mail/windows/frmEmail.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "PythonReader.h"
#include "SmtpTestServer.h"
#include "app/mail/MimeParser.h"
#include "app/mail/windows/AddressHistory.h"
#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/EmailLogCommands.h"
#include "app/mail/windows/FileReplace.h"
#include "app/mail/windows/frmSpellCheck.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/reports/frmReportOptions.h"
#include "app/support/FailingWrites.h"
#include "app/support/HookedErrors.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBMemo.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

constexpr char kSender[] = "ann@shop.test";
// "Crème brûlée" in UTF-8 and as the log stores it (Windows-1252).
constexpr char kCremeUtf8[] = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";
// The last "e" is a literal of its own because a hex escape takes in every hex digit that follows:
// \xE9e would be read as one number too large for a char.
constexpr char kCreme1252[] = "Cr\xE8me br\xFBl\xE9" "e";

// Gives the message as the server should have received it. The cut starts at the line break before
// the header and stops at the one after it, so one break remains: "A: 1\r\nBcc: b\r\nC: 2" has
// start 4 and end 12 and becomes "A: 1\r\nC: 2". A message without the header comes back
// unchanged.
std::string WithoutBccHeader(std::string message) {
  const std::size_t start = message.find("\r\nBcc: ");
  if (start == std::string::npos) return message;
  const std::size_t end = message.find("\r\n", start + 2);
  return message.erase(start, end - start);
}

// Drives TfrmEmail as a user would. Expected prompts and dialogs are queued in Prompts first, then
// a button is clicked, and VerifyDone checks that the whole queue was used. Settings, history,
// signature and the files made here all live under the fixture's own application folder.
class EmailWindowTest : public RecordsFixture {
 protected:
  // The commands have to be in place before a test clicks the e-mail buttons of a customer window.
  EmailWindowTest() { AddEmailLogCommands(Records().Commands); }

  // Call this before making a TfrmEmail, which fills its settings boxes from these values when it
  // is constructed. Login is switched on by giving a user: an empty one writes
  // SMTPAuthenticationType as false.
  void UseServer(int port, const std::string& user = "", const std::string& password = "", bool ssl = false) {
    TIniFile ini = App().Settings();
    ini.WriteString("Email", "ServerName", "127.0.0.1");
    ini.WriteInteger("Email", "ServerPort", port);
    ini.WriteString("Email", "Email", kSender);
    ini.WriteBool("Email", "SMTPAuthenticationType", !user.empty());
    ini.WriteString("Email", "ServerUser", user);
    ini.WriteString("Email", "ServerPassword", password);
    ini.WriteBool("Email", "SSL", ssl);
  }

  // The next modal window is the e-mail window; Act is what the user does
  // in it. Finished tells whether the window closed itself.
  void ExpectEmailWindow(std::function<void(TfrmEmail&)> act) {
    // The action is captured by value because it runs later, when the window opens, after this
    // method has returned. What the tests' own lambdas capture by reference must therefore live
    // until the click is over. Returning result() hands on what the action did: Accepted after a
    // send, Rejected if nothing closed the window.
    Prompts.ExpectModal<TfrmEmail>([act](TfrmEmail& window) {
      act(window);
      return window.result();
    });
  }

  static void Fill(TfrmEmail& window, const QString& to, const QString& subject, const QString& text) {
    window.edtTo->SetText(to);
    window.edtSubject->setText(subject);
    window.Memo1->setPlainText(text);
  }

  void ExpectSent() { Prompts.ExpectBox("Message Sent.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok); }

  // Insert Letter on a window whose message reads "typed", the options
  // dialog answered with OK as it opens.
  void InsertLetterIntoTyped(TfrmEmail& window) {
    window.Memo1->setPlainText("typed");
    // Queued before the click, since btnLetter opens the dialog and does not return until it is
    // answered.
    Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& dialog) {
      dialog.XiButton1->click();
      return dialog.result();
    });
    window.btnLetter->click();
    Prompts.VerifyDone();
  }

  // Counts the customer's rows in the log. The identifier goes into a quoted filter, so the
  // apostrophe of O'Brien1 has to be doubled: CustomerID = 'O''Brien1'. Other identifiers are put
  // in as they are and must hold no apostrophe.
  int LogRows(const std::string& customer = rows::kCustomerOBrien) const {
    return Count("emaillog", "CustomerID = '" + std::string(customer == rows::kCustomerOBrien ? "O''Brien1" : customer) + "'");
  }

  // The raw stored message of one log row, read through a table of its own so that the customer
  // window's log stays on its current row.
  std::string Blob(const std::string& emailLogId) const {
    auto log = PrivateTable("emaillog");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(LocateId(*log, "EmailLogID", emailLogId));
    return log->FieldByName("Message")->GetAsString();
  }

  // A settings file that does not exist yet counts as empty, so two calls can be compared either
  // way.
  std::string SettingsBytes() const { return ReadWholeFile(IniFileName()).value_or(""); }

  // A file of the test's own, in a folder of its own.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    // The folder is apart from the application folder itself, which lets a test tell the two when
    // it checks where a file dialog opened.
    const std::filesystem::path folder = std::filesystem::path(App().AppDir()) / "files";
    std::filesystem::create_directories(folder);
    WriteFileReplacing((folder / name).string(), bytes);
    return (folder / name).string();
  }
};

TEST_F(EmailWindowTest, ChecksBeforeSendingStopWithTheirMessagesAndLogNothing) {
  // No server listens here. A check that let a message through would end in a connection error
  // instead of the expected box, and so be noticed.
  UseServer(ClosedPort());
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  const int before = LogRows();
  struct TCase {
    const char* Name;
    QString To;
    const char* ServerName;
    QString Subject;
    QString Box;
    TBoxIcon Icon;
    TBoxButtons Buttons;
    int Tab;
  };
  const QString incomplete = "Your email settings are incomplete!  Check your Settings.";
  // Each case spoils one thing and leaves the rest valid. The limit is 512: the subject is just
  // over it with 513 characters, and the To text has 9 + 510 = 519. Tab is the page that must be
  // in front afterwards, 1 for the incomplete settings and 0 for the faults in the message.
  for (const TCase& c : {
           TCase{"empty To", "  ", "127.0.0.1", "Hi", "Invalid Email address!", TBoxIcon::None, TBoxButtons::Ok, 0},
           TCase{"no at sign", "abc", "127.0.0.1", "Hi", "Invalid Email address!", TBoxIcon::None, TBoxButtons::Ok, 0},
           TCase{"no server", "a@x.test", " ", "Hi", incomplete, TBoxIcon::Error, TBoxButtons::Ok, 1},
           TCase{"long subject", "a@x.test", "127.0.0.1", QString(513, 'x'),
                 "The Subject text is longer than 512 characters.", TBoxIcon::Error, TBoxButtons::Ok, 0},
           TCase{"long To", "a@x.test," + QString(510, 'y'), "127.0.0.1", "Hi",
                 "The To text is longer than 512 characters.", TBoxIcon::Error, TBoxButtons::Ok, 0},
           TCase{"no subject, No", "a@x.test", "127.0.0.1", " ", "No Subject.  Send email anyway?",
                 TBoxIcon::Question, TBoxButtons::YesNo, 0},
       }) {
    TfrmEmail window(Records());
    bool finished = false;
    // The signal would fire if the window closed itself, which none of these checks may do.
    QObject::connect(&window, &QDialog::finished, [&] { finished = true; });
    window.edtSMTP->setText(c.ServerName);
    Fill(window, c.To, c.Subject, "Text kept");
    // The question about the missing subject is answered No, so this case too must leave
    // everything as it was. The other boxes have just an OK.
    Prompts.ExpectBox(c.Box, c.Icon, c.Buttons, c.Buttons == TBoxButtons::YesNo ? TBoxAnswer::No : TBoxAnswer::Ok);
    window.btnOk->click();
    Prompts.VerifyDone();
    EXPECT_FALSE(finished) << c.Name;
    EXPECT_EQ(window.PageControl1->currentIndex(), c.Tab) << c.Name;
    EXPECT_EQ(window.Memo1->toPlainText(), "Text kept") << c.Name;
    EXPECT_EQ(LogRows(), before) << c.Name;
  }
  // Incomplete settings are each of the three boxes, trimmed.
  for (QLineEdit* TfrmEmail::*box : {&TfrmEmail::edtPort, &TfrmEmail::edtEmailAddress}) {
    TfrmEmail window(Records());
    (window.*box)->setText("  ");
    Fill(window, "a@x.test", "Hi", "");
    Prompts.ExpectBox(incomplete, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    window.btnOk->click();
    Prompts.VerifyDone();
  }
  // CC and BCC are held to the log's 512 characters too, and a character
  // the log's code page cannot hold is refused in each of the four boxes,
  // all before the (closed) server would be asked.
  const QString sun = QString::fromUtf8("\u65E5");
  const QString notStored = "The character \"" + sun + "\" cannot be stored in this field.";
  struct TRefusal {
    const char* Name;
    // Applied after Fill has entered valid values, so that just the one box named by the case is
    // wrong.
    std::function<void(TfrmEmail&)> Type;
    QString Box;
  };
  for (const TRefusal& c : {
           TRefusal{"long CC", [](TfrmEmail& w) { w.edtCC->SetText("c@x.test," + QString(510, 'c')); },
                    "The CC text is longer than 512 characters."},
           TRefusal{"long BCC", [](TfrmEmail& w) { w.edtBCC->SetText("b@x.test," + QString(510, 'b')); },
                    "The BCC text is longer than 512 characters."},
           TRefusal{"To", [&](TfrmEmail& w) { w.edtTo->SetText("a@x.test, " + sun + "@x.test"); }, notStored},
           TRefusal{"CC", [&](TfrmEmail& w) { w.edtCC->SetText(sun + "@x.test"); }, notStored},
           TRefusal{"BCC", [&](TfrmEmail& w) { w.edtBCC->SetText(sun + "@x.test"); }, notStored},
           TRefusal{"Subject", [&](TfrmEmail& w) { w.edtSubject->setText("Hi " + sun); }, notStored},
       }) {
    SCOPED_TRACE(c.Name);
    TfrmEmail window(Records());
    bool finished = false;
    QObject::connect(&window, &QDialog::finished, [&] { finished = true; });
    Fill(window, "a@x.test", "Hi", "Text kept");
    c.Type(window);
    Prompts.ExpectBox(c.Box, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    window.btnOk->click();
    Prompts.VerifyDone();
    EXPECT_FALSE(finished);
    EXPECT_EQ(window.Memo1->toPlainText(), "Text kept");
    EXPECT_EQ(LogRows(), before);
  }
}

TEST_F(EmailWindowTest, ASendIsLoggedAfterTheServerTookItAndTheSettingsAreKept) {
  TSmtpTestServer server;
  UseServer(server.Port());
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  std::vector<QString> progress;
  QString to;
  QString text;
  // Nothing in here runs until btnNewEmail is clicked below; the window is then open and the click
  // waits for it. The address and text the window came with are copied first, before Fill replaces
  // them.
  ExpectEmailWindow([&](TfrmEmail& window) {
    to = window.edtTo->Text();
    text = window.Memo1->toPlainText();
    // Notes the status line each time the window lets events run during the send, so that the
    // progress shown can be checked after the window has gone.
    Prompts.OnProcessEvents([&] { progress.push_back(window.StatusBar1->currentMessage()); });
    window.edtCC->SetText("c@x.test");
    window.edtBCC->SetText("hidden@x.test; \"Doe, Jane\" <j@x.test>");
    window.cboPriority->setCurrentIndex(0);
    window.chkReturnReciept->setChecked(true);
    // A line with a single dot ends the data in SMTP, so a sender has to double leading dots. The
    // lines "." and ".." show whether the text arrives whole and without extra dots.
    Fill(window, window.edtTo->Text(), QString::fromUtf8(kCremeUtf8), QString::fromUtf8(kCremeUtf8) + "\n.\n..\nBye");
    window.btnOk->click();
  });
  // Queued after the e-mail window because the prompts come in this order: the window opens first
  // and the box appears during its send.
  ExpectSent();
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
  EXPECT_EQ(to, "pat@example.com");
  EXPECT_EQ(text, "");  // no signature file

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].MailFrom, kSender);
  // The envelope names To, CC and BCC recipients in that order, although the BCC ones appear in no
  // header of the message received.
  EXPECT_EQ(received[0].Recipients,
            (std::vector<std::string>{"pat@example.com", "c@x.test", "hidden@x.test", "j@x.test"}));

  // The log's current row is the one just written.
  const std::string id = customer->qryEmailLog->FieldByName("EmailLogID")->GetAsString();
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "CustomerID"), rows::kCustomerOBrien);
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "To"), "pat@example.com");
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "CC"), "c@x.test");
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "BCC"), "hidden@x.test; \"Doe, Jane\" <j@x.test>");
  // The log holds the subject in its own code page: one byte for each accented letter, where UTF-8
  // has two.
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "Subject"), kCreme1252);
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "EmailDate"), "1/15/2024");
  EXPECT_EQ(Value("emaillog", "EmailLogID", id, "EmailTime"), "10:00:00 AM");
  const std::string logged = Blob(id);
  EXPECT_NE(logged.find("\r\nBcc: "), std::string::npos);
  // The log alone keeps the Bcc header. Apart from that line the stored bytes and the sent bytes
  // must be the same.
  EXPECT_EQ(received[0].Data, WithoutBccHeader(logged));

  const TPythonView view = ReadWithPython(received[0].Data);
  EXPECT_EQ(view.Subject, kCremeUtf8);
  // Python's reader ends the text with the line break the writer closes it with.
  EXPECT_EQ(view.Text, std::string(kCremeUtf8) + "\n.\n..\nBye\n");
  EXPECT_EQ(view.HeaderCounts.count("bcc"), 0u);
  EXPECT_EQ(view.HeaderCounts.at("disposition-notification-to"), 1);

  // The last progress text has to name the full size on both sides, and the size is taken from
  // what the server received.
  const QString total = QString::number(received[0].Data.size());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Sending " + total + " bytes of " + total + " bytes.");

  const TIniFile ini = App().Settings();
  EXPECT_EQ(ini.ReadString("Email", "ServerName", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadInteger("Email", "ServerPort", 0), server.Port());
  EXPECT_EQ(ini.ReadString("Email", "Email", ""), kSender);
  // A successful send also puts the addresses at the front of the stored histories, each box in
  // its own section.
  EXPECT_EQ(TAddressHistory(App().AppDir() + "history.ini", "EmailForm_To").Items().front(), "pat@example.com");
  EXPECT_EQ(TAddressHistory(App().AppDir() + "history.ini", "EmailForm_BCC").Items().front(),
            "hidden@x.test; \"Doe, Jane\" <j@x.test>");
}

TEST_F(EmailWindowTest, AFailedSendKeepsTheWindowOpenLogsNothingAndLeavesTheSettings) {
  TSmtpTestServer plain;
  // This server demands a login, so the wrong password below is refused by a real exchange and not
  // by a stub.
  TSmtpTestServer withLogin({"ann", "right", false});
  struct TCase {
    const char* Name;
    int Port;
    const char* User;
    const char* Password;
    const char* To;
    const char* Reason;
  };
  // Three stages of failure: a recipient refused by a running server, no connection at all, and a
  // refused login. "onnect" leaves out the first letter so that the match does not depend on its
  // case.
  for (const TCase& c : {
           TCase{"refused recipient", plain.Port(), "", "", "refused@x.test", "550 5.1.1 Mailbox refused"},
           TCase{"closed port", ClosedPort(), "", "", "a@x.test", "onnect"},
           TCase{"wrong password", withLogin.Port(), "ann", "wrong", "a@x.test", "535"},
       }) {
    UseServer(c.Port, c.User, c.Password);
    // Taken after UseServer has written the settings of this case, so any later difference comes
    // from the failed send.
    const std::string settingsBefore = SettingsBytes();
    auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
    const int before = LogRows();
    std::vector<std::string> errors;
    // A failed send is reported through the exception handler and not through a queued box, so the
    // errors are collected here and no box is expected.
    CollectHookedErrors(errors);
    bool finished = false;
    ExpectEmailWindow([&](TfrmEmail& window) {
      QObject::connect(&window, &QDialog::finished, [&] { finished = true; });
      Fill(window, c.To, "Hello", "Typed text");
      window.btnOk->click();
      // Still inside the open window: the click has returned after the failure and the text must
      // be there for another try.
      EXPECT_EQ(window.Memo1->toPlainText(), "Typed text") << c.Name;
    });
    customer->btnNewEmail->click();
    Prompts.VerifyDone();
    ASSERT_EQ(errors.size(), 1u) << c.Name;
    EXPECT_NE(errors[0].find(c.Reason), std::string::npos) << c.Name << ": " << errors[0];
    EXPECT_FALSE(finished) << c.Name;
    EXPECT_EQ(LogRows(), before) << c.Name;
    EXPECT_EQ(SettingsBytes(), settingsBefore) << c.Name;
    // An address that was never sent to must not be offered later.
    EXPECT_TRUE(TAddressHistory(App().AppDir() + "history.ini", "EmailForm_To").Items().empty()) << c.Name;
  }
  // Not even the server that refused the recipient may have recorded a message.
  EXPECT_TRUE(plain.Received().empty());
  EXPECT_TRUE(withLogin.Received().empty());
}

TEST_F(EmailWindowTest, LoginAndImplicitTlsSend) {
  TSmtpTestServer withLogin({"ann", "right", false});
  TSmtpTestServer tls({"", "", true});
  struct TCase {
    const char* Name;
    const TSmtpTestServer* Server;
    const char* User;
    const char* Password;
    bool Ssl;
  };
  // One server asks for a login without TLS, the other uses TLS without a login, so each way of
  // sending is tested alone.
  for (const TCase& c : {TCase{"AUTH LOGIN", &withLogin, "ann", "right", false},
                         TCase{"SSL", &tls, "", "", true}}) {
    UseServer(c.Server->Port(), c.User, c.Password, c.Ssl);
    TfrmEmail window(Records());
    // The test certificate is signed by no known authority, so the client has to be given it as
    // trusted before the TLS connection can succeed. The login case gets it as well but makes no
    // TLS connection.
    window.SetCertificateAuthorities(tls.CertificateFile());
    // The check boxes must already show what UseServer wrote, because the send goes by the
    // window's settings.
    EXPECT_EQ(window.chkSSL->isChecked(), c.Ssl) << c.Name;
    EXPECT_EQ(window.chkAuthentication->isChecked(), !std::string(c.User).empty()) << c.Name;
    Fill(window, "a@x.test", "Hello", "Body");
    ExpectSent();
    window.btnOk->click();
    Prompts.VerifyDone();
    EXPECT_EQ(window.result(), QDialog::Accepted) << c.Name;
    EXPECT_EQ(c.Server->Received().size(), 1u) << c.Name;
  }
}

TEST_F(EmailWindowTest, APastedLineBreakStartsNoHeaderAndAddsNoRecipient) {
  TSmtpTestServer server;
  UseServer(server.Port());
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  TfrmEmail window(Records());
  Fill(window, "a@x.test", "Hi\r\nBcc: x@y.test", "Body");
  ExpectSent();
  window.btnOk->click();
  Prompts.VerifyDone();
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Recipients, std::vector<std::string>{"a@x.test"});
  const TPythonView view = ReadWithPython(received[0].Data);
  EXPECT_EQ(view.HeaderCounts.at("subject"), 1);
  EXPECT_EQ(view.HeaderCounts.count("bcc"), 0u);
}

TEST_F(EmailWindowTest, ALogWriteThatFailsAfterTheSendSaysSoAndClosesTheWindow) {
  TSmtpTestServer server;
  UseServer(server.Port());
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  const int before = LogRows();
  // Makes each insert into emaillog fail while this object lives. The send itself is untouched, so
  // the failure comes when the server already has the message.
  TFailingWrites failing("emaillog", TWriteKind::Insert);
  TfrmEmail window(Records());
  Fill(window, "a@x.test", "Hello", "Body");
  Prompts.ExpectBox(QString("The message was sent but not logged: Tarn Engine Error # 11314 An error occurred during a "
                            "trigger on the table 'emaillog' - ") +
                        TFailingWrites::kMessage,
                    TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  window.btnOk->click();
  Prompts.VerifyDone();
  // The window still closes as accepted, for the message is out and staying open would invite a
  // second send. The server count of 1 and the unchanged row count show the two halves.
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(LogRows(), before);
}

TEST_F(EmailWindowTest, AReopenedMessageRefillsEveryBoxAndSendsTheSameAttachmentsAgain) {
  TSmtpTestServer server;
  UseServer(server.Port());
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  std::string binary;
  // 600 bytes hold each byte value at least twice, among them NUL, CR and LF, so any change made
  // by encoding, storing or decoding shows.
  for (int i = 0; i < 600; ++i) binary += static_cast<char>(i % 256);
  const std::string pdf = MakeFile("invoice.pdf", binary);
  // Ends with a line of a single dot, the same SMTP special case as above, this time inside an
  // attachment.
  const std::string note = MakeFile("note.txt", "line one\r\n.\r\n");

  ExpectEmailWindow([&](TfrmEmail& window) {
    window.edtCC->SetText("c@x.test");
    window.edtBCC->SetText("b@x.test");
    window.cboPriority->setCurrentIndex(3);
    window.chkReturnReciept->setChecked(true);
    Fill(window, "pat@example.com", "Two files", "See both.");
    // Two clicks open two file dialogs. They are answered from the queue in order: invoice.pdf
    // first, then note.txt.
    window.btnAttachment->click();
    window.btnAttachment->click();
    window.btnOk->click();
  });
  for (const std::string& file : {pdf, note}) Prompts.ExpectOpenFile(QString::fromStdString(file));
  ExpectSent();
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
  // The attach dialog opened in the home folder, then in the folder chosen.
  std::vector<QString> folders;
  for (const TSeenPrompt& seen : Prompts.Seen())
    if (seen.Kind == TPromptKind::OpenFile) folders.push_back(seen.FileOptions.Folder);
  const QString filesFolder = QString::fromStdString(std::filesystem::path(pdf).parent_path().string());
  EXPECT_EQ(folders, (std::vector<QString>{QString::fromStdString(App().AppDir()), filesFolder}));
  // After a send the log stands on the new row, so this is the identifier of the first message.
  const std::string first = customer->qryEmailLog->FieldByName("EmailLogID")->GetAsString();

  ExpectEmailWindow([&](TfrmEmail& window) {
    EXPECT_EQ(window.edtTo->Text(), "pat@example.com");
    EXPECT_EQ(window.edtCC->Text(), "c@x.test");
    EXPECT_EQ(window.edtBCC->Text(), "b@x.test");
    EXPECT_EQ(window.edtSubject->text(), "Two files");
    // Index 3, chosen before the first send, must come back from the stored message as this entry.
    EXPECT_EQ(window.cboPriority->currentText(), "Low");
    EXPECT_TRUE(window.chkReturnReciept->isChecked());
    EXPECT_EQ(window.Memo1->toPlainText(), "See both.");
    ASSERT_EQ(window.lvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(window.lvFiles->topLevelItem(0)->text(0), "invoice.pdf");
    EXPECT_EQ(window.lvFiles->topLevelItem(0)->text(1), "application/pdf");
    EXPECT_EQ(window.lvFiles->topLevelItem(1)->text(0), "note.txt");
    EXPECT_EQ(window.lvFiles->topLevelItem(1)->text(1), "text/plain");
    // Sent again without any change, so the attachments can only come from the log and not from
    // the files on disk.
    window.btnOk->click();
  });
  ExpectSent();
  // Emitting the grid's signal reopens the message in the log's current row, as a double click
  // does.
  emit customer->gridEmailLog->doubleClicked();
  Prompts.VerifyDone();

  const std::string second = customer->qryEmailLog->FieldByName("EmailLogID")->GetAsString();
  // A second send adds a row of its own and leaves the first in place.
  EXPECT_NE(second, first);
  EXPECT_EQ(Value("emaillog", "EmailLogID", first, "Subject"), "Two files");
  EXPECT_EQ(Value("emaillog", "EmailLogID", second, "Subject"), "Two files");
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& message : received) {
    const TMailMessage parsed = TMimeParser().Parse(message.Data);
    ASSERT_EQ(parsed.Attachments.size(), 2u);
    EXPECT_EQ(parsed.Attachments[0].Bytes, binary);
    EXPECT_EQ(parsed.Attachments[1].Bytes, "line one\r\n.\r\n");
  }
  EXPECT_EQ(received[1].Recipients, received[0].Recipients);
}

TEST_F(EmailWindowTest, SaveWritesTheStoredBytesAndDeleteAsksFirst) {
  // The length is given because the text holds a NUL, at which the plain constructor would stop:
  // 16 + 12 + 2 for the head, then 4 + 1 + 1 + 2 for the body make 38.
  const std::string stored = std::string("From: a@x.test\r\nSubject: s\r\n\r\nbody\0\xFF\r\n", 38);
  {
    auto log = PrivateTable("emaillog");
    ASSERT_TRUE(LocateId(*log, "EmailLogID", rows::kEmailOBrienFirst));
    log->Edit();
    log->FieldByName("Message")->SetAsString(stored);
    log->Post();
  }
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  ASSERT_TRUE(LocateId(*customer->qryEmailLog, "EmailLogID", rows::kEmailOBrienFirst));
  const std::string target = App().AppDir() + "saved.eml";
  Prompts.ExpectSaveFile(QString::fromStdString(target));
  customer->btnSaveEmail->click();
  Prompts.VerifyDone();
  // Compared byte for byte: the NUL and the 0xFF must reach the file without being cut off or
  // converted.
  EXPECT_EQ(ReadWholeFile(target), stored);
  const TFileDialogOptions& options = Prompts.Seen().back().FileOptions;
  EXPECT_EQ(options.Folder, QString::fromStdString(App().AppDir()));
  EXPECT_EQ(options.DefaultSuffix, "eml");
  EXPECT_EQ(options.Title, "Save Message to File");
  EXPECT_TRUE(options.OverwritePrompt);

  // No comes first, since the row has to be there still for the second round to delete it.
  for (const TBoxAnswer answer : {TBoxAnswer::No, TBoxAnswer::Yes}) {
    Prompts.ExpectBox("Delete Selected Sent Email?", TBoxIcon::Question, TBoxButtons::YesNo, answer);
    customer->btnDelEmail->click();
    Prompts.VerifyDone();
    EXPECT_EQ(Value("emaillog", "EmailLogID", rows::kEmailOBrienFirst, "EmailLogID").has_value(),
              answer == TBoxAnswer::No);
  }
  // The customer's other logged message stays.
  EXPECT_EQ(customer->qryEmailLog->GetRecordCount(), 1);

  // A customer without logged messages: every command does nothing.
  ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  // Nothing is queued in Prompts from here on, so a window, question or file dialog from any of
  // the three commands would be one too many.
  ASSERT_TRUE(customer->qryEmailLog->IsEmpty());
  emit customer->gridEmailLog->doubleClicked();
  customer->btnDelEmail->click();
  customer->btnSaveEmail->click();
  Prompts.VerifyDone();
}

// A stored message may come from anywhere: a path in an attachment's name
// must not choose the folder a save writes into.
TEST_F(EmailWindowTest, AReopenedAttachmentIsNamedByItsLastPathComponent) {
  // A hand-written message with two parts, a text and an attachment whose name climbs out of its
  // folder. The list and the save dialog must both show evil.txt alone.
  const std::string stored =
      "From: a@x.test\r\nTo: pat@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"../../up/evil.txt\"\r\n\r\nbytes\r\n--b--\r\n";
  {
    auto log = PrivateTable("emaillog");
    ASSERT_TRUE(LocateId(*log, "EmailLogID", rows::kEmailOBrienSecond));
    log->Edit();
    log->FieldByName("Message")->SetAsString(stored);
    log->Post();
  }
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  ASSERT_TRUE(LocateId(*customer->qryEmailLog, "EmailLogID", rows::kEmailOBrienSecond));
  ExpectEmailWindow([&](TfrmEmail& window) {
    EXPECT_EQ(window.Memo1->toPlainText(), "Hello");
    ASSERT_EQ(window.lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(window.lvFiles->topLevelItem(0)->text(0), "evil.txt");
    // The action works on the list's current item, so one has to be chosen before it is triggered.
    window.lvFiles->setCurrentItem(window.lvFiles->topLevelItem(0));
    window.findChild<QAction*>("SaveAttachment1")->trigger();
  });
  // No file chosen stands for Cancel. The test is about the name the dialog offers, and nothing
  // gets written.
  Prompts.ExpectSaveFile(std::nullopt);
  emit customer->gridEmailLog->doubleClicked();
  Prompts.VerifyDone();
  EXPECT_EQ(Prompts.Seen().back().FileOptions.FileName, "evil.txt");
}

TEST_F(EmailWindowTest, AttachmentsAreDeletedAndSavedOverAnExistingFile) {
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  TfrmEmail window(Records());
  const std::string file = MakeFile("photo.png", std::string("\x89PNG\r\n\x1A\n", 8));
  Prompts.ExpectOpenFile(QString::fromStdString(file));
  window.btnAttachment->click();
  ASSERT_EQ(window.lvFiles->topLevelItemCount(), 1);
  EXPECT_EQ(window.lvFiles->topLevelItem(0)->text(1), "image/png");

  // The old content is 9 bytes and the new 8, so an overwrite that did not shorten the file would
  // leave a byte behind and fail.
  const std::string existing = MakeFile("existing.png", "old bytes");
  window.lvFiles->setCurrentItem(window.lvFiles->topLevelItem(0));
  Prompts.ExpectSaveFile(QString::fromStdString(existing));
  window.findChild<QAction*>("SaveAttachment1")->trigger();
  EXPECT_EQ(ReadWholeFile(existing), std::string("\x89PNG\r\n\x1A\n", 8));
  const TFileDialogOptions& options = Prompts.Seen().back().FileOptions;
  EXPECT_EQ(options.Title, "Save Attachment");
  EXPECT_EQ(options.FileName, "photo.png");
  EXPECT_TRUE(options.OverwritePrompt);

  // The current item is set again so that the deletion does not rely on what the save left
  // selected.
  window.lvFiles->setCurrentItem(window.lvFiles->topLevelItem(0));
  window.findChild<QAction*>("DeleteAttachment1")->trigger();
  EXPECT_EQ(window.lvFiles->topLevelItemCount(), 0);
  // The list on screen and the attachments that would be sent have to lose the entry together.
  EXPECT_TRUE(window.Attachments().empty());
  Prompts.VerifyDone();
}

// A message typed into and closed by the title bar (or Escape) is never
// dropped unasked: Yes sends it as Send does, No drops it, Cancel keeps the
// window open with the text.
// Closing a typed message asks whether to drop it: a close never sends.
// Yes drops it (nothing sent or logged; no server is set, so a send would
// show its error box); No, here by Escape, keeps the window with the text.
TEST_F(EmailWindowTest, ClosingATypedMessageAsksBeforeDroppingItAndNeverSends) {
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  const int logged = LogRows();
  ExpectEmailWindow([&](TfrmEmail& window) {
    // The window must be shown, or the isVisible checks after closing it would prove nothing.
    window.show();
    QTest::keyClicks(window.edtSubject, "Hello");
    QTest::keyClicks(window.Memo1, "typed by Ann");
    // Queued inside the action because the question comes during close(), while the window is
    // open.
    Prompts.ExpectBox(kDropMessageQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
    window.close();
    EXPECT_FALSE(window.isVisible());
    // Answering Yes ends as Rejected, the same as a cancelled window, and no sent box was queued.
    EXPECT_EQ(window.result(), QDialog::Rejected);
  });
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
  ExpectEmailWindow([&](TfrmEmail& window) {
    window.show();
    QTest::keyClicks(window.Memo1, "typed by Ann");
    Prompts.ExpectBox(kDropMessageQuestion, TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::No);
    // Escape must take the same way as the title bar: it asks first, and No leaves window and text
    // alone.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Memo1->toPlainText(), "typed by Ann");
  });
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
  EXPECT_EQ(LogRows(), logged);
}

// What the command put in (address and signature, a logged message with its
// attachments) is not typing: such a window closes without a question.
TEST_F(EmailWindowTest, AWindowAsGivenClosesWithoutAsking) {
  WriteFileReplacing(App().AppDir() + "signature.txt", "\n--\nAnn Seller\n");
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  // Used for a new message and for a reopened one. It changes nothing and queues no question, so a
  // window that asked would break the test.
  const auto closeAsGiven = [](TfrmEmail& window) {
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
  };
  ExpectEmailWindow(closeAsGiven);
  customer->btnNewEmail->click();
  ExpectEmailWindow(closeAsGiven);
  emit customer->gridEmailLog->doubleClicked();
  Prompts.VerifyDone();
  // Seen counts every prompt so far. More than these two would mean a question was put.
  EXPECT_EQ(Prompts.Seen().size(), 2u);  // the two windows, no question
  // A setting is no typing of the message either.
  ExpectEmailWindow([](TfrmEmail& window) {
    window.show();
    window.edtSMTP->setText("smtp.changed.test");
    window.close();
    EXPECT_FALSE(window.isVisible());
  });
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
  EXPECT_EQ(Prompts.Seen().size(), 3u);
}

TEST_F(EmailWindowTest, ANewMessageStartsWithTheAddressAndExactlyTheSignature) {
  WriteFileReplacing(App().AppDir() + "signature.txt", "\n--\nAnn Seller\n");
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  ExpectEmailWindow([&](TfrmEmail& window) {
    EXPECT_EQ(window.edtTo->Text(), "pat@example.com");
    // The text must match to the character: the line break at the start of the file and the one at
    // its end are both kept.
    EXPECT_EQ(window.Memo1->toPlainText(), "\n--\nAnn Seller\n");
  });
  customer->btnNewEmail->click();
  // A customer without an address: an empty To.
  ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", rows::kCustomerSmith));
  ExpectEmailWindow([&](TfrmEmail& window) { EXPECT_EQ(window.edtTo->Text(), ""); });
  customer->btnNewEmail->click();
  Prompts.VerifyDone();
}

// Insert Letter shows the options dialog with its Letter Body tab alone;
// the letter chosen there goes first, on lines of its own.
TEST_F(EmailWindowTest, InsertLetterPutsTheChosenLetterFirst) {
  {
    auto letters = PrivateTable("letter");
    // The two letters differ in name and text, so the result shows which one was picked.
    for (const auto& [id, description, memo] :
         {std::tuple{"LET00001", "Thanks", "Dear customer,\nthank you."}, std::tuple{"LET00002", "Reminder", "Please pay."}}) {
      letters->Append();
      letters->FieldByName("LetterID")->SetAsString(id);
      letters->FieldByName("LetterDescription")->SetAsString(description);
      letters->FieldByName("LetterMemo")->SetAsString(memo);
      letters->Post();
    }
  }
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  // Kept to show at the end that neither OK nor Cancel in the options dialog wrote any settings.
  const std::string settingsBefore = SettingsBytes();
  // What the user does in the dialog before OK.
  using TChoose = std::function<void(TfrmReportOptions&)>;
  // Makes a step that picks the letter with this description. The signal is raised by hand because
  // a combo box emits activated for a user's choice and not when its index is set by code.
  const auto choose = [](const char* description) {
    return [description](TfrmReportOptions& dialog) {
      dialog.cboLetter->activated(dialog.cboLetter->findText(description));
    };
  };
  struct TCase {
    const char* Name;
    QString Before;
    TChoose Choose;
    QString After;
  };
  for (const TCase& c : {
           // A line break always follows the letter, even before an empty message: "" becomes
           // "Dear customer,\nthank you.\n", and "typed" after the reminder becomes "Please
           // pay.\ntyped".
           TCase{"empty message", "", choose("Thanks"), "Dear customer,\nthank you.\n"},
           TCase{"typed message", "typed\nmore", choose("Thanks"), "Dear customer,\nthank you.\ntyped\nmore"},
           TCase{"another letter", "typed", choose("Reminder"), "Please pay.\ntyped"},
           TCase{"a body edited and not posted", "typed",
                 [choose](TfrmReportOptions& dialog) {
                   choose("Reminder")(dialog);
                   dialog.DBMemo1->setFocus();
                   // The words are typed into the memo but never posted to the table, so the
                   // inserted text has to come from what the dialog shows and not from the stored
                   // row.
                   QTest::keyClicks(dialog.DBMemo1, "Now: ");
                 },
                 "Now: Please pay.\ntyped"},
       }) {
    SCOPED_TRACE(c.Name);
    TfrmEmail window(Records());
    window.Memo1->setPlainText(c.Before);
    Prompts.ExpectModal<TfrmReportOptions>([&c](TfrmReportOptions& dialog) {
      QTabWidget& tabs = *dialog.PageControl1;
      // The dialog is shared with the reports, so the pages and date boxes that mean nothing to a
      // letter have to be hidden here.
      for (QWidget* tab : {dialog.TabSheet1, dialog.TabSheet2, dialog.TabSheet3})
        EXPECT_FALSE(tabs.isTabVisible(tabs.indexOf(tab)));
      EXPECT_TRUE(tabs.isTabVisible(tabs.indexOf(dialog.TabSheet4)));
      EXPECT_EQ(tabs.currentWidget(), dialog.TabSheet4);
      EXPECT_TRUE(dialog.edtBeginDate->isHidden());
      EXPECT_TRUE(dialog.edtEndDate->isHidden());
      c.Choose(dialog);
      dialog.XiButton1->click();
      return dialog.result();
    });
    window.btnLetter->click();
    Prompts.VerifyDone();
    EXPECT_EQ(window.Memo1->toPlainText(), c.After);

    // Cancel inserts nothing.
    Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& dialog) {
      // The message already holds the letter from the first round; after Cancel it must not hold
      // it twice.
      dialog.XiButton2->click();
      return dialog.result();
    });
    window.btnLetter->click();
    Prompts.VerifyDone();
    EXPECT_EQ(window.Memo1->toPlainText(), c.After);
  }
  // The dialog keeps no settings of its own for this.
  EXPECT_EQ(SettingsBytes(), settingsBefore);

  // With no letter at all there is nothing to insert.
  {
    auto letters = PrivateTable("letter");
    while (!letters->IsEmpty()) letters->Delete();
  }
  TfrmEmail window(Records());
  // The dialog is still answered with OK, so it is the missing letter and not a cancel that leaves
  // the text as it was.
  InsertLetterIntoTyped(window);
  EXPECT_EQ(window.Memo1->toPlainText(), "typed");
}

// A letter kept with Windows line ends (CR LF) goes in as plain lines: no
// carriage return reaches the message text.
TEST_F(EmailWindowTest, AnInsertedLetterKeepsNoCarriageReturns) {
  {
    auto letters = PrivateTable("letter");
    letters->Append();
    letters->FieldByName("LetterID")->SetAsString("LET00001");
    letters->FieldByName("LetterDescription")->SetAsString("Thanks");
    // Both line ends are CR LF, the last one after the final word. Each turns into one line feed,
    // and the usual break after a letter comes on top, which gives the empty line before "typed".
    letters->FieldByName("LetterMemo")->SetAsString("Dear customer,\r\nthank you.\r\n");
    letters->Post();
  }
  TfrmEmail window(Records());
  InsertLetterIntoTyped(window);
  EXPECT_EQ(window.Memo1->toPlainText(), "Dear customer,\nthank you.\n\ntyped");
}

TEST_F(EmailWindowTest, SpellCheckChangesTheMessageText) {
  TfrmEmail window(Records());
  window.Memo1->setPlainText("Teh cat");
  Prompts.ExpectModal<TfrmSpellCheck>([](TfrmSpellCheck& dialog) {
    // Change is clicked without touching the replacement box, so the dialog's own first suggestion
    // must be "The".
    dialog.btnChange->click();
    return dialog.result();
  });
  // Comes after the dialog in the queue: with no wrong word left, the check ends with this box.
  Prompts.ExpectBox("The spelling check is complete.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
  window.btnSpell->click();
  Prompts.VerifyDone();
  EXPECT_EQ(window.Memo1->toPlainText(), "The cat");
}

TEST_F(EmailWindowTest, SpellCheckShowsEachCorrectionAsItIsMade) {
  TfrmEmail window(Records());
  window.Memo1->setPlainText("Teh cat sat. Teh end");
  QStringList shownAtEachDialog;
  for (const char* changeTo : {"The", "That"}) {
    // Two dialogs are queued, one for each "Teh". The replacement is captured by value because the
    // loop has moved on by the time a dialog opens, while the window and the list are shared by
    // reference.
    Prompts.ExpectModal<TfrmSpellCheck>([&, changeTo](TfrmSpellCheck& dialog) {
      // Read as the dialog opens, before its own change, so the entry shows what the earlier
      // corrections did to the message.
      shownAtEachDialog << window.Memo1->toPlainText();
      dialog.edtChangeTo->setText(changeTo);
      dialog.btnChange->click();
      return dialog.result();
    });
  }
  Prompts.ExpectBox("The spelling check is complete.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
  window.btnSpell->click();
  Prompts.VerifyDone();
  // The second word is asked about with the first already corrected.
  EXPECT_EQ(shownAtEachDialog, QStringList({"Teh cat sat. Teh end", "The cat sat. Teh end"}));
  // "That" is longer than the word it replaces and the text after it must stay whole. Both
  // corrections have to land at their own place.
  EXPECT_EQ(window.Memo1->toPlainText(), "The cat sat. That end");
}

TEST_F(EmailWindowTest, Screenshots) {
  auto customer = OpenCustomerWindow(rows::kCustomerOBrien);
  TfrmEmail window(Records());
  Fill(window, "pat@example.com", "Your order", "Dear Pat,\n\nyour order has shipped.\n\nAnn");
  const std::string file = MakeFile("invoice_17.pdf", "%PDF-1.4");
  Prompts.ExpectOpenFile(QString::fromStdString(file));
  window.btnAttachment->click();
  const std::filesystem::path fallback = std::filesystem::path(App().AppDir()) / "screenshots";
  // An empty result means that no picture was saved. The fallback folder lies under the
  // application folder of the test.
  EXPECT_FALSE(SaveScreenshot(window, "email_message_tab", fallback).empty());
  // Page 1 holds the settings, the same page the incomplete settings check brings to the front.
  window.PageControl1->setCurrentIndex(1);
  EXPECT_FALSE(SaveScreenshot(window, "email_settings_tab", fallback).empty());
  Prompts.VerifyDone();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

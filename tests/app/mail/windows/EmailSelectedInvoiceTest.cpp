// The customer window's Email Selected Invoice button over the report
// fixture's invoice 17 (Smith): the PDF attached is that invoice, written
// into a private folder under TMPDIR that is gone however the command
// ends; a file of the same name elsewhere is never attached; a send carries
// the PDF and the customer window's log shows the row.
#include "app/mail/windows/EmailSelectedInvoice.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReaderTools.h"
#include "SmtpTestServer.h"
#include "app/mail/MimeParser.h"
#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/FileReplace.h"
#include "app/mail/windows/frmEmail.h"
#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/support/HookedErrors.h"
#include "app/support/ReportFixture.h"
#include "app/widgets/IniFile.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using namespace rows;

constexpr char kSmithAddress[] = "john@example.com";

// TMPDIR names a folder of the test's own while this lives.
class TScopedTmpDir {
 public:
  explicit TScopedTmpDir(const std::string& path) {
    if (const char* before = getenv("TMPDIR")) FBefore = before;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TScopedTmpDir() {
    if (FBefore)
      setenv("TMPDIR", FBefore->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TScopedTmpDir(const TScopedTmpDir&) = delete;
  TScopedTmpDir& operator=(const TScopedTmpDir&) = delete;

 private:
  std::optional<std::string> FBefore;
};

class EmailSelectedInvoiceTest : public ReportFixture {
 protected:
  EmailSelectedInvoiceTest() {
    InstallEmailSelectedInvoice(Records().Commands);
    auto smith = PrivateTable("customer", "", "CustomerID = 'CUS00001'");
    smith->Edit();
    smith->FieldByName("Email")->SetAsString(kSmithAddress);
    smith->Post();
  }

  // What is in the test's TMPDIR now, but for the scratch folders of the
  // test's own helpers (the SMTP test server's).
  std::vector<fs::path> TempEntries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(FTmp.Path()))
      if (!entry.path().filename().string().starts_with("belvane-test-")) entries.push_back(entry.path());
    return entries;
  }

  // The text pdftotext reads from Bytes.
  QString PdfTextOf(const std::string& bytes) const {
    const std::string file = (Env.Home() / "attached.pdf").string();
    WriteFileReplacing(file, bytes);
    return PdfText(QString::fromStdString(file));
  }

  // The next modal window is the e-mail window; Act is what the user does
  // in it, while the attached file's folder is checked.
  void ExpectEmailWindow(std::function<void(TfrmEmail&)> act) {
    Prompts.ExpectModal<TfrmEmail>([this, act](TfrmEmail& window) {
      // One folder of its own, private, with the one file in it.
      const auto entries = TempEntries();
      EXPECT_EQ(entries.size(), 1u);
      if (entries.size() == 1) {
        EXPECT_EQ(fs::status(entries[0]).permissions() & fs::perms::all, fs::perms::owner_all);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(entries[0])) files.push_back(entry.path().filename());
        EXPECT_EQ(files, std::vector<std::string>{"invoice_17.pdf"});
      }
      act(window);
      return window.result();
    });
  }

  TempDir FTmp;
  TScopedTmpDir FTmpDir{FTmp.Path().string()};
};

TEST_F(EmailSelectedInvoiceTest, TheInvoiceIsAttachedFromAPrivateFolderThatIsGoneAfterCancel) {
  // A file of that name in the data folder is never the one attached.
  const std::string stale = App().DataDir() + "invoice_17.pdf";
  WriteFileReplacing(stale, "%PDF-1.4 stale");
  auto window = OpenCustomerWindow(kCustomerSmith, kInvoice17);
  std::vector<TMailAttachment> attached;
  QString to;
  ExpectEmailWindow([&](TfrmEmail& email) {
    attached = email.Attachments();
    to = email.edtTo->Text();
  });
  ASSERT_TRUE(window->btnEmail->isEnabled());
  window->btnEmail->click();
  Prompts.VerifyDone();

  EXPECT_EQ(to, kSmithAddress);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].FileName, "invoice_17.pdf");
  EXPECT_EQ(attached[0].ContentType, "application/pdf");
  EXPECT_NE(attached[0].Bytes, "%PDF-1.4 stale");
  const QString text = PdfTextOf(attached[0].Bytes);
  EXPECT_TRUE(text.contains(QRegularExpression("Invoice No\\.:\\s+17\\b"))) << text.toStdString();
  EXPECT_TRUE(text.contains("John Smith")) << text.toStdString();
  EXPECT_TRUE(text.contains("15.90")) << text.toStdString();

  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(ReadWholeFile(stale), "%PDF-1.4 stale");
  EXPECT_EQ(Count("emaillog"), 2);  // the fixture's two rows: nothing logged
}

// A failure inside the e-mail window reaches the error box, and the file
// and its folder go all the same.
TEST_F(EmailSelectedInvoiceTest, AnErrorInsideTheWindowStillRemovesTheFileAndFolder) {
  auto window = OpenCustomerWindow(kCustomerSmith, kInvoice17);
  bool attached = false;
  Prompts.ExpectModal<TfrmEmail>([&](TfrmEmail& email) -> int {
    attached = email.Attachments().size() == 1 && !TempEntries().empty();
    throw std::runtime_error("The spell checker failed");
  });
  Prompts.ExpectBox("The spell checker failed.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  window->btnEmail->click();
  Prompts.VerifyDone();
  EXPECT_TRUE(attached);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(Count("emaillog"), 2);
}

// The file is named by the selected invoice's number; a customer without
// an address gets an empty To box.
TEST_F(EmailSelectedInvoiceTest, AnotherInvoiceGivesItsOwnFileAndAnEmptyAddressAnEmptyTo) {
  auto window = OpenCustomerWindow(kCustomerSmythe, kInvoiceNegative);
  std::vector<TMailAttachment> attached;
  QString to = "not read";
  Prompts.ExpectModal<TfrmEmail>([&](TfrmEmail& email) {
    attached = email.Attachments();
    to = email.edtTo->Text();
    return static_cast<int>(QDialog::Rejected);
  });
  window->btnEmail->click();
  Prompts.VerifyDone();
  EXPECT_EQ(to, "");
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].FileName, "invoice_8.pdf");
  const QString text = PdfTextOf(attached[0].Bytes);
  EXPECT_TRUE(text.contains(QRegularExpression("Invoice No\\.:\\s+8\\b"))) << text.toStdString();
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(EmailSelectedInvoiceTest, ASendCarriesThePdfAndTheLogShowsItsRow) {
  TSmtpTestServer server;
  {
    TIniFile ini = App().Settings();
    ini.WriteString("Email", "ServerName", "127.0.0.1");
    ini.WriteInteger("Email", "ServerPort", server.Port());
    ini.WriteString("Email", "Email", "ann@shop.test");
  }
  auto window = OpenCustomerWindow(kCustomerSmith, kInvoice17);
  std::string attached;
  std::string logged;
  ExpectEmailWindow([&](TfrmEmail& email) {
    ASSERT_EQ(email.Attachments().size(), 1u);
    attached = email.Attachments()[0].Bytes;
    email.edtSubject->setText("Invoice 17");
    email.Memo1->setPlainText("Please find your invoice attached.");
    Prompts.ExpectBox("Message Sent.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    email.btnOk->click();
    logged = email.LastLoggedId();
  });
  window->btnEmail->click();
  Prompts.VerifyDone();

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Recipients, std::vector<std::string>{kSmithAddress});
  const TMailMessage message = TMimeParser().Parse(received[0].Data);
  ASSERT_EQ(message.Attachments.size(), 1u);
  EXPECT_EQ(message.Attachments[0].FileName, "invoice_17.pdf");
  EXPECT_EQ(message.Attachments[0].Bytes, attached);
  EXPECT_TRUE(PdfTextOf(message.Attachments[0].Bytes).contains("Invoice No.:"));

  // The customer window's log is on the row just written.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(window->qryEmailLog->FieldByName("EmailLogID")->GetAsString(), logged);
  EXPECT_EQ(Value("emaillog", "EmailLogID", logged, "CustomerID"), kCustomerSmith);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(EmailSelectedInvoiceTest, WithoutACustomerOrAnInvoiceNothingHappens) {
  for (const TNoInvoiceCase& c : NoInvoiceCases()) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    auto window = OpenCustomerWindow(c.Customer, "");
    window->btnEmail->click();
    // No e-mail window (the prompts would fail an unexpected one) and no
    // folder made.
    EXPECT_TRUE(Prompts.Seen().empty());
    EXPECT_TRUE(TempEntries().empty());
  }
}

TEST_F(EmailSelectedInvoiceTest, AFailedExportShowsItsErrorAttachesNothingAndLeavesNoFolder) {
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    const char* Error;
  };
  const std::string missing = (FTmp.Path() / "gone").string();
  for (const TCase& c : {
           // Margins that leave the page no room: the layout, the first
           // step of the export, fails after the folder was made.
           TCase{"no room on the page",
                 [this] {
                   TIniFile ini = App().Settings();
                   ini.WriteFloat("Invoice", "Top", 6);
                   ini.WriteFloat("Invoice", "Bottom", 6);
                 },
                 "The page has no room for its columns."},
           // The temporary folder itself is missing.
           TCase{"no temporary folder", [&missing] { setenv("TMPDIR", missing.c_str(), 1); },
                 "Cannot create a folder in"},
       }) {
    SCOPED_TRACE(c.Name);
    WriteFileReplacing(App().DataDir() + "invoice_17.pdf", "%PDF-1.4 stale");
    c.Prepare();
    auto window = OpenCustomerWindow(kCustomerSmith, kInvoice17);
    std::vector<std::string> errors;
    CollectHookedErrors(errors);
    window->btnEmail->click();
    dataset::SetExceptionHandler({});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.Error), std::string::npos) << errors[0];
    EXPECT_TRUE(Prompts.Seen().empty());
    EXPECT_TRUE(TempEntries().empty());
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

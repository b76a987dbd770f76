// The signature editor over signature.txt in the home folder.
#include "app/mail/windows/frmSignature.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/mail/windows/FileReplace.h"
#include "app/records/DialogClose.h"
#include "app/reportkit/ReportError.h"
#include "app/support/ScriptedPrompts.h"
#include "app/support/Screenshot.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

std::string Home(const TempDir& folder) { return folder.Path().string() + "/"; }

TEST(SignatureTest, OkCreatesTheFileAndCancelLeavesItAlone) {
  TempDir home;
  TScriptedPrompts Prompts;
  EXPECT_FALSE(ReadSignature(Home(home)));
  {
    TfrmSignature editor(Prompts, Home(home));
    EXPECT_EQ(editor.windowTitle(), "Signature");
    EXPECT_EQ(editor.Memo1->toPlainText(), "");
    editor.Memo1->setPlainText("Ann Seller\nBeauty Consultant \xE2\x80\x94 555-0100");
    SaveScreenshot(editor, "signature_editor", home.Path());
    editor.OKBtn->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
  }
  EXPECT_EQ(ReadWholeFile(SignatureFileName(Home(home))), "Ann Seller\nBeauty Consultant \xE2\x80\x94 555-0100");
  {
    TfrmSignature editor(Prompts, Home(home));
    EXPECT_EQ(editor.Memo1->toPlainText(), QString::fromUtf8("Ann Seller\nBeauty Consultant \xE2\x80\x94 555-0100"));
    editor.Memo1->setPlainText("changed");
    editor.CancelBtn->click();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
  }
  EXPECT_EQ(ReadWholeFile(SignatureFileName(Home(home))), "Ann Seller\nBeauty Consultant \xE2\x80\x94 555-0100");
}

// Closed by its title bar or Escape with the text changed, the editor asks:
// Yes saves as OK does, No leaves the file as Cancel does, Cancel keeps the
// editor open with the text. Unchanged, it closes without asking.
TEST(SignatureTest, ClosingAChangedSignatureAsksFirst) {
  struct TCase {
    TBoxAnswer Answer;
    const char* File;  // the signature file afterwards
    bool Open;         // the editor still shown
  };
  for (const TCase& c : {TCase{TBoxAnswer::Yes, "Ann Seller, Beauty", false},
                         TCase{TBoxAnswer::No, "Ann Seller", false}, TCase{TBoxAnswer::Cancel, "Ann Seller", true}}) {
    TempDir home;
    WriteFileReplacing(SignatureFileName(Home(home)), "Ann Seller");
    TScriptedPrompts prompts;
    TfrmSignature editor(prompts, Home(home));
    editor.show();
    editor.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Memo1, ", Beauty");
    prompts.ExpectBox(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel, c.Answer);
    editor.close();
    prompts.VerifyDone();
    EXPECT_EQ(ReadWholeFile(SignatureFileName(Home(home))), c.File);
    EXPECT_EQ(editor.isVisible(), c.Open);
    if (c.Open) EXPECT_EQ(editor.Memo1->toPlainText(), "Ann Seller, Beauty");
    else EXPECT_EQ(editor.result(), c.Answer == TBoxAnswer::Yes ? QDialog::Accepted : QDialog::Rejected);
  }
  // As loaded (no file: an empty text) it closes unasked.
  TempDir home;
  TScriptedPrompts prompts;
  TfrmSignature editor(prompts, Home(home));
  editor.show();
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_TRUE(prompts.Seen().empty());
  EXPECT_FALSE(ReadSignature(Home(home)));
}

// A write that runs out of room (the file-size limit stands in for a full
// disk) raises and leaves the old file as it was, with no stray temporary.
TEST(FileReplaceTest, AFailedWriteLeavesTheOldFileWhole) {
  TempDir home;
  const std::string file = home.File("kept.txt");
  WriteFileReplacing(file, "old");
  WriteFileReplacing(file, "new bytes");
  EXPECT_EQ(ReadWholeFile(file), "new bytes");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteFileReplacing(file, std::string(100, 'x'));
    } catch (const EReportError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write did not raise";
  EXPECT_EQ(ReadWholeFile(file), "new bytes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()), {}), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// The spell check over hunspell's English dictionary and the user's word
// list, driven through its dialog.
#include "app/mail/windows/SpellCheck.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include "app/mail/MailError.h"
#include "app/mail/windows/FileReplace.h"
#include "app/mail/windows/SpellChecker.h"
#include "app/mail/windows/frmSpellCheck.h"
#include "app/shell/WholeCaption.h"
#include "app/support/Screenshot.h"
#include "app/support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Dialogs and boxes are queued before Run is called and answered in that order, so the calls at
// the top of a test are its script. googletest builds a new fixture for each test, so a word added
// to the user's list in one test does not reach another.
class SpellCheckTest : public ::testing::Test {
 protected:
  // Ends in a slash because a test appends userdct.txt straight to it.
  std::string Home() const { return FHome.Path().string() + "/"; }
  std::unique_ptr<TSpellChecker> Checker() const { return TSpellChecker::ForHome(Home()); }
  // The next dialog: shown whole with its caption, records what it showed,
  // then presses Button. A ChangeTo among the suggestions is chosen in the
  // list, else typed.
  void ExpectDialog(QPushButton* TfrmSpellCheck::*button, QString* word = nullptr,
                    std::vector<QString>* suggestions = nullptr, QString changeTo = {}) {
    // The lambda runs later, once the dialog opens, so it copies the button and the text. Word and
    // suggestions are copied as pointers only: what they point at must live until Run returns.
    Prompts.ExpectModal<TfrmSpellCheck>([=](TfrmSpellCheck& dialog) {
      dialog.show();
      QApplication::processEvents();
      EXPECT_GE(dialog.width(), WholeCaptionWidth(dialog)) << dialog.windowTitle().toStdString();
      if (word) *word = dialog.lblWord->text();
      for (int i = 0; i < dialog.lstSuggestions->count(); ++i) {
        const QString suggestion = dialog.lstSuggestions->item(i)->text();
        if (suggestions) suggestions->push_back(suggestion);
        if (suggestion == changeTo) dialog.lstSuggestions->setCurrentRow(i);
      }
      // A row chosen above is expected to have filled the box already, and then nothing is typed.
      // With an empty changeTo the dialog keeps its own proposal.
      if (!changeTo.isEmpty() && dialog.edtChangeTo->text() != changeTo) dialog.edtChangeTo->setText(changeTo);
      (dialog.*button)->click();
      return dialog.result();
    });
  }
  void ExpectComplete() {
    Prompts.ExpectBox("The spelling check is complete.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
  }

  TProgramNamed Named;
  TempDir FHome;
  TScriptedPrompts Prompts;
};

TEST_F(SpellCheckTest, ChangeTakesASuggestionAmongAtMostTen) {
  auto checker = Checker();
  QString word;
  std::vector<QString> suggestions;
  ExpectDialog(&TfrmSpellCheck::btnChange, &word, &suggestions, "The");
  ExpectComplete();
  EXPECT_EQ(TSpellCheck(*checker, Prompts).Run("Teh cat sat."), "The cat sat.");
  EXPECT_EQ(word, "Not in Dictionary: Teh");
  EXPECT_LE(suggestions.size(), 10u);
  // Needed besides the result text: had the list lacked "The", ExpectDialog would have typed it
  // and Run would return the same sentence.
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "The"), suggestions.end());
  Prompts.VerifyDone();
}

TEST_F(SpellCheckTest, IgnoreAllAndChangeAllCoverLaterOccurrences) {
  auto checker = Checker();
  // Six words lead to four dialogs: the second Zorbit is passed over, the second blorfy becomes
  // cat unasked, but Ignore covers one occurrence only, so qwxz comes up twice.
  ExpectDialog(&TfrmSpellCheck::btnIgnoreAll);                           // Zorbit
  ExpectDialog(&TfrmSpellCheck::btnChangeAll, nullptr, nullptr, "cat");  // blorfy
  ExpectDialog(&TfrmSpellCheck::btnIgnore);                              // qwxz, first
  ExpectDialog(&TfrmSpellCheck::btnIgnore);                              // qwxz, asked again
  ExpectComplete();
  EXPECT_EQ(TSpellCheck(*checker, Prompts).Run("Zorbit blorfy. qwxz Zorbit blorfy qwxz"),
            "Zorbit cat. qwxz Zorbit cat qwxz");
  Prompts.VerifyDone();
}

TEST_F(SpellCheckTest, CancelKeepsTheChangesSoFarWithoutTheCompletionMessage) {
  auto checker = Checker();
  ExpectDialog(&TfrmSpellCheck::btnChange, nullptr, nullptr, "the");
  ExpectDialog(&TfrmSpellCheck::btnCancel);
  // teh is replaced before the dialog for blorfy opens, and Cancel leaves that change in the text
  // returned.
  EXPECT_EQ(TSpellCheck(*checker, Prompts).Run("teh blorfy"), "the blorfy");
  Prompts.VerifyDone();
}

TEST_F(SpellCheckTest, AnAddedWordIsWrittenAfterTheQuestionAndPassesNextTime) {
  {
    // This checker is gone at the end of the block, so the later pass of Belvane can rest only on
    // what was written to the file.
    auto checker = Checker();
    ExpectDialog(&TfrmSpellCheck::btnAdd);
    Prompts.ExpectBox("Add \"Belvane\" to the user dictionary?", TBoxIcon::Question, TBoxButtons::YesNo,
                      TBoxAnswer::No);
    ExpectDialog(&TfrmSpellCheck::btnAdd);  // No asks about the word again
    Prompts.ExpectBox("Add \"Belvane\" to the user dictionary?", TBoxIcon::Question, TBoxButtons::YesNo,
                      TBoxAnswer::Yes);
    ExpectComplete();
    EXPECT_EQ(TSpellCheck(*checker, Prompts).Run("Belvane rocks. Belvane"), "Belvane rocks. Belvane");
    Prompts.VerifyDone();
  }
  // Declined once, accepted once and met twice in the text, the word is still written a single
  // time.
  EXPECT_EQ(ReadWholeFile(Home() + "userdct.txt"), "Belvane\n");
  auto fresh = Checker();
  // No dialog is queued before the completion box: Belvane must now pass as a known word.
  ExpectComplete();
  EXPECT_EQ(TSpellCheck(*fresh, Prompts).Run("Belvane"), "Belvane");
  Prompts.VerifyDone();
}

TEST_F(SpellCheckTest, DialogShowsTheWordInItsSentence) {
  auto checker = Checker();
  TfrmSpellCheck dialog("Teh", "Teh cat sat.", 0, checker->Suggest("Teh"));
  EXPECT_TRUE(dialog.memSentence->toPlainText() == "Teh cat sat.");
  // Before the user touches anything, the replacement offered is the first suggestion.
  EXPECT_EQ(dialog.ChangeTo(), dialog.lstSuggestions->item(0)->text());
  SaveScreenshot(dialog, "spell_check", FHome.Path());
}

TEST(SpellCheckerTest, AMissingDictionaryIsRefused) {
  // The folder is empty, so neither dictionary file exists and the constructor itself must throw.
  TempDir home;
  EXPECT_THROW(TSpellChecker(home.File("none.aff"), home.File("none.dic"), home.File("userdct.txt")), EMailError);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

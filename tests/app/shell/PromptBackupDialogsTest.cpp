/*
 * Checks that TPromptBackupDialogs hands the backup's questions, errors and message processing on
 * to the program's prompts, with the text unchanged and the answer turned into true for OK and
 * false for Cancel.
 */
#include "app/shell/PromptBackupDialogs.h"

#include <gtest/gtest.h>

#include "app/support/ScriptedPrompts.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TScriptedPrompts;

TEST(PromptBackupDialogs, AsksForTheNextDiskWithOkAndCancel) {
  for (TBoxAnswer answer : {TBoxAnswer::Ok, TBoxAnswer::Cancel}) {
    TScriptedPrompts prompts;
    TPromptBackupDialogs dialogs(prompts);
    // The literal is split after \xA9 because the d that follows is a hexadecimal digit and would
    // be read as part of the escape. The accented letter shows that the text is taken as UTF-8.
    prompts.ExpectBox(QString::fromUtf8("Insert disk 2 of /m\xC3\xA9" "dia/b.001"), TBoxIcon::Information,
                      TBoxButtons::OkCancel, answer);
    EXPECT_EQ(dialogs.AskForDisk("Insert disk 2 of /m\xC3\xA9" "dia/b.001"), answer == TBoxAnswer::Ok);
  }
}

TEST(PromptBackupDialogs, ShowsErrorsAsGivenAndPassesMessagesOn) {
  TScriptedPrompts prompts;
  TPromptBackupDialogs dialogs(prompts);
  prompts.ExpectBox("Disk full", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  dialogs.ShowError("Disk full");
  int calls = 0;
  prompts.OnProcessEvents([&] { ++calls; });
  dialogs.ProcessMessages();
  EXPECT_EQ(calls, 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

/*
 * Checks the scripted prompts that the command tests rely on, and the environment those tests run
 * in. A test queues expectations, the code under test then asks through the same object, and each
 * prompt is compared with the front of the queue. A mismatch is reported as a nonfatal gtest
 * failure, so these tests wrap such calls in EXPECT_NONFATAL_FAILURE, which catches the failure
 * and checks its text. Expectations still queued are reported by VerifyDone or on destruction.
 */
#include "app/support/ScriptedPrompts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPrinter>
#include <QTimer>
#include <cstdlib>
#include <string>

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

TEST(AppTestEnvironment, RunsHeadlessInItsOwnFolders) {
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_STREQ(std::getenv("LC_ALL"), "C");
  for (const char* name : {"BELVANE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* folder = std::getenv(name);
    ASSERT_NE(folder, nullptr) << name;
    struct stat info {};
    ASSERT_EQ(stat(folder, &info), 0) << name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << name;
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << name;
    EXPECT_NE(std::string(folder).find("belvane-test-"), std::string::npos) << name << " " << folder;
  }
}

TEST(ScriptedPrompts, AnswersFromTheScriptInOrderAndKeepsWhatItSaw) {
  TScriptedPrompts prompts;
  prompts.ExpectBox("Delete it?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
  prompts.ExpectInput("Belvane", "Password:", QString("secret"));
  prompts.ExpectSaveFile(QString("/tmp/x.001"));
  prompts.ExpectPrint(true);
  // The callback plays the user: it receives the dialog passed to ShowModal, and the number it
  // returns becomes the result of that call.
  prompts.ExpectModal<QDialog>([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "About");
    return int(QDialog::Accepted);
  });

  EXPECT_EQ(prompts.Box("Delete it?", TBoxIcon::Question, TBoxButtons::YesNo), TBoxAnswer::Yes);
  EXPECT_EQ(prompts.Input("Belvane", "Password:", ""), QString("secret"));
  TFileDialogOptions options;
  options.Filter = "Backup files (*.001)";
  options.OverwritePrompt = true;
  EXPECT_EQ(prompts.SaveFile(options), QString("/tmp/x.001"));
  QPrinter printer;
  EXPECT_TRUE(prompts.Print(printer));
  QDialog about;
  about.setWindowTitle("About");
  EXPECT_EQ(prompts.ShowModal(about), QDialog::Accepted);

  // Seen keeps one entry per prompt in the order asked, so the indexes 0 to 4 below follow the
  // five calls above.
  ASSERT_EQ(prompts.Seen().size(), 5u);
  EXPECT_EQ(prompts.Seen()[0].Text, "Delete it?");
  EXPECT_EQ(prompts.Seen()[1].Caption, "Belvane");
  EXPECT_EQ(prompts.Seen()[2].FileOptions.Filter, "Backup files (*.001)");
  EXPECT_TRUE(prompts.Seen()[2].FileOptions.OverwritePrompt);
  EXPECT_EQ(prompts.Seen()[3].Kind, TPromptKind::Print);
  EXPECT_EQ(prompts.Seen()[4].DialogClass, "QDialog");
}

// A prompt the script did not foresee fails the test and gets the answer
// that changes nothing.
TEST(ScriptedPrompts, FailsOnAnUnexpectedPromptAndGivesTheSafeAnswer) {
  struct TCase {
    TBoxButtons Buttons;
    TBoxAnswer Safe;
  };
  for (const TCase& c : {TCase{TBoxButtons::Ok, TBoxAnswer::Ok}, TCase{TBoxButtons::OkCancel, TBoxAnswer::Cancel},
                         TCase{TBoxButtons::YesNo, TBoxAnswer::No}}) {
    TScriptedPrompts prompts;
    // Starts as Yes, which is none of the three expected answers, so an answer that was never
    // assigned would be noticed.
    TBoxAnswer answer = TBoxAnswer::Yes;
    EXPECT_NONFATAL_FAILURE(answer = prompts.Box("Sure?", TBoxIcon::Question, c.Buttons), "Unexpected box \"Sure?\"");
    EXPECT_EQ(answer, c.Safe);
  }

  TScriptedPrompts prompts;
  // This value, like printed and result below, starts as the opposite of what is expected, so the
  // call itself has to change it.
  std::optional<QString> text = QString("x");
  EXPECT_NONFATAL_FAILURE(text = prompts.Input("Belvane", "Name:", "a"), "Unexpected input box");
  EXPECT_FALSE(text.has_value());
  EXPECT_NONFATAL_FAILURE(text = prompts.OpenFile({}), "Unexpected open dialog");
  EXPECT_FALSE(text.has_value());
  bool printed = true;
  QPrinter printer;
  EXPECT_NONFATAL_FAILURE(printed = prompts.Print(printer), "Unexpected print dialog");
  EXPECT_FALSE(printed);
  QDialog dialog;
  int result = QDialog::Accepted;
  EXPECT_NONFATAL_FAILURE(result = prompts.ShowModal(dialog), "Unexpected modal window QDialog");
  EXPECT_EQ(result, QDialog::Rejected);
  // Unexpected prompts are recorded too: input, open, print and modal make 4. The boxes above went
  // to other objects, one per case.
  EXPECT_EQ(prompts.Seen().size(), 4u);
}

// The next expectation must match in text, icon and buttons; a near miss is
// as wrong as no expectation, and the expectation stays for the next prompt.
TEST(ScriptedPrompts, FailsWhenThePromptDiffersFromTheNextExpectation) {
  struct TCase {
    QString Text;
    TBoxIcon Icon;
    TBoxButtons Buttons;
  };
  // Each case differs from the expectation in exactly one respect: the missing question mark, the
  // icon, or the buttons.
  for (const TCase& c : {TCase{"Delete it", TBoxIcon::Question, TBoxButtons::YesNo},
                         TCase{"Delete it?", TBoxIcon::Warning, TBoxButtons::YesNo},
                         TCase{"Delete it?", TBoxIcon::Question, TBoxButtons::OkCancel}}) {
    TScriptedPrompts prompts;
    prompts.ExpectBox("Delete it?", TBoxIcon::Question, TBoxButtons::YesNo, TBoxAnswer::Yes);
    TBoxAnswer answer = TBoxAnswer::Yes;
    EXPECT_NONFATAL_FAILURE(answer = prompts.Box(c.Text, c.Icon, c.Buttons), "Expected box \"Delete it?\"");
    EXPECT_NE(answer, TBoxAnswer::Yes);
    // The same expectation now answers Yes, which shows that the mismatch did not use it up.
    EXPECT_EQ(prompts.Box("Delete it?", TBoxIcon::Question, TBoxButtons::YesNo), TBoxAnswer::Yes);
  }

  TScriptedPrompts prompts;
  prompts.ExpectSaveFile(QString("/tmp/a"));
  std::optional<QString> file;
  // The kind of dialog counts as well: an open dialog does not take the answer meant for a save
  // dialog.
  EXPECT_NONFATAL_FAILURE(file = prompts.OpenFile({}), "Expected save dialog, got open dialog");
  EXPECT_FALSE(file.has_value());
  EXPECT_EQ(prompts.SaveFile({}), QString("/tmp/a"));
}

TEST(ScriptedPrompts, FailsForExpectationsNeverMet) {
  // The inner block ends the object's life inside the macro, so the report made on destruction is
  // caught there. The message prints icon and buttons as enum numbers, so renumbering either enum
  // changes the expected text.
  EXPECT_NONFATAL_FAILURE(
      {
        TScriptedPrompts prompts;
        prompts.ExpectBox("Done.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
      },
      "Expected box \"Done.\" icon 1 buttons 0 never came");
  TScriptedPrompts prompts;
  prompts.ExpectInput("Belvane", "Name:", std::nullopt);
  // The object is destroyed after this macro, where nothing catches a failure, so VerifyDone must
  // leave nothing behind to be reported a second time.
  EXPECT_NONFATAL_FAILURE(prompts.VerifyDone(), "Expected input box \"Belvane\" / \"Name:\" never came");
}

// Pending events are handled before the test's callback runs, so a queued
// action of the command is seen by it.
TEST(ScriptedPrompts, ProcessEventsHandlesPendingEventsThenCallsTheTest) {
  TScriptedPrompts prompts;
  bool queuedRan = false;
  bool queuedRanFirst = false;
  int calls = 0;
  // A zero timer does not fire at once; it waits until events are processed.
  QTimer::singleShot(0, [&] { queuedRan = true; });
  prompts.OnProcessEvents([&] {
    ++calls;
    // Copies the flag at the moment of the callback. Looking at queuedRan after ProcessEvents
    // would show that the timer ran, but not that it ran first.
    queuedRanFirst = queuedRan;
  });
  prompts.ProcessEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(queuedRanFirst);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

/*
 * Checks how an error reaches the user: an exception passed to dataset::HandleException goes to
 * the living TExceptionGuard, which shows its text in an error box through the prompts it was
 * given. Scripted prompts stand in for real boxes, holding the box a test expects and the list of
 * those shown. A guard takes over when it is built and hands back when it is destroyed, so the
 * scopes in these tests decide who gets the next error.
 */
#include "app/shell/ExceptionGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/support/ScriptedPrompts.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/Abort.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TScriptedPrompts;

TEST(ExceptionGuard, ShowsTheMessageInAnErrorBoxEndingInAFullStop) {
  struct TCase {
    std::string Message;
    QString Shown;
  };
  // A full stop follows a letter or the euro sign, but not a full stop, an exclamation mark, a
  // closing bracket or a blank. Text that is not valid UTF-8 is read as Windows-1252: the lone
  // byte E9 becomes an accented e and 80 the euro sign, while the pair C3 A9 in the path stays one
  // letter.
  for (const TCase& c : {TCase{"Cannot open", "Cannot open."}, TCase{"Done.", "Done."}, TCase{"Stop!", "Stop!"},
                         TCase{"(x)", "(x)"}, TCase{"Ends in a blank ", "Ends in a blank "},
                         TCase{"Line 3: no such table", "Line 3: no such table."},
                         TCase{"Caf\xE9 is locked", QString::fromUtf8("Caf\xC3\xA9 is locked.")},
                         TCase{"Cannot open /tmp/\xC3\xA9t\xC3\xA9", QString::fromUtf8("Cannot open /tmp/\xC3\xA9t\xC3\xA9.")},
                         TCase{"Price in \x80", QString::fromUtf8("Price in \xE2\x82\xAC.")}}) {
    TScriptedPrompts prompts;
    TExceptionGuard guard(prompts);
    prompts.ExpectBox(c.Shown, TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    dataset::HandleException(std::make_exception_ptr(std::runtime_error(c.Message)));
    ASSERT_EQ(prompts.Seen().size(), 1u) << c.Message;
    EXPECT_EQ(prompts.Seen()[0].Text, c.Shown);
  }
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(ExceptionGuard, ShowsNothingForTheSilentAbort) {
  TScriptedPrompts prompts;
  TExceptionGuard guard(prompts);
  // No box is scripted, since neither the hook nor a direct Show may ask for one.
  dataset::HandleException(std::make_exception_ptr(tarn::EAbort()));
  guard.Show(std::make_exception_ptr(tarn::EAbort()));
  EXPECT_TRUE(prompts.Seen().empty());
}

TEST(ExceptionGuard, LeavingPutsTheDefaultHandlerBack) {
  TScriptedPrompts prompts;
  { TExceptionGuard guard(prompts); }
  ::testing::internal::CaptureStderr();
  // With the guard gone, the message goes out as it stands, with a line end but no added full
  // stop.
  dataset::HandleException(std::make_exception_ptr(std::runtime_error("Disk full")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Disk full\n");
  EXPECT_TRUE(prompts.Seen().empty());
}

// A guard made while another lives (a dialog's own, inside the program's)
// hands the errors back to the outer one when it goes, not to standard error.
TEST(ExceptionGuard, LeavingAnInnerGuardPutsTheOuterOneBack) {
  TScriptedPrompts outerPrompts;
  TExceptionGuard outer(outerPrompts);
  {
    TScriptedPrompts innerPrompts;
    TExceptionGuard inner(innerPrompts);
    innerPrompts.ExpectBox("Inner.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    dataset::HandleException(std::make_exception_ptr(std::runtime_error("Inner")));
    ASSERT_EQ(innerPrompts.Seen().size(), 1u);
    EXPECT_EQ(innerPrompts.Seen()[0].Text, "Inner.");
  }
  EXPECT_TRUE(outerPrompts.Seen().empty());
  outerPrompts.ExpectBox("Outer.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  ::testing::internal::CaptureStderr();
  // Empty standard error here proves that the outer guard took the error back, not the default
  // handler.
  dataset::HandleException(std::make_exception_ptr(std::runtime_error("Outer")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(outerPrompts.Seen().size(), 1u);
  EXPECT_EQ(outerPrompts.Seen()[0].Text, "Outer.");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

// The address boxes' histories in history.ini: newest first, at most
// twenty, cleared after a question, and kept across windows.
#include "app/mail/windows/AddressHistory.h"

#include <gtest/gtest.h>

#include <QAction>

#include "app/mail/windows/AddressHistoryBox.h"
#include "app/support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

TEST(AddressHistoryTest, NewestFirstWithoutRepeatsAndAtMostTwenty) {
  TempDir home;
  TAddressHistory history(home.File("history.ini"), "EmailForm_To");
  EXPECT_TRUE(history.Items().empty());
  history.Add("a@x.test");
  history.Add("b@x.test");
  // Adding an address again moves it to the front instead of listing it twice, and the blank entry
  // after it is ignored.
  history.Add("a@x.test");
  history.Add("   ");
  EXPECT_EQ(history.Items(), (std::vector<std::string>{"a@x.test", "b@x.test"}));

  for (int i = 1; i <= 21; ++i) history.Add("n" + std::to_string(i) + "@x.test");
  // A second object on the same file shows that the entries were written, not just held in memory.
  const auto items = TAddressHistory(home.File("history.ini"), "EmailForm_To").Items();
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front(), "n21@x.test");
  EXPECT_EQ(items.back(), "n2@x.test");
  // Each box keeps its own section.
  EXPECT_TRUE(TAddressHistory(home.File("history.ini"), "EmailForm_CC").Items().empty());
}

TEST(AddressHistoryTest, APastedLineBreakStaysOneEntry) {
  TempDir home;
  TAddressHistory history(home.File("history.ini"), "EmailForm_BCC");
  history.Add("a@x.test\r\nCount=0");
  // Each of the two line break characters becomes a blank. Kept as a break, the rest would stand
  // in the ini file as a line "Count=0" of its own.
  EXPECT_EQ(history.Items(), (std::vector<std::string>{"a@x.test  Count=0"}));
}

TEST(AddressHistoryBoxTest, RememberedTextIsFirstInANewBoxAndClearingAsksFirst) {
  TempDir home;
  TScriptedPrompts prompts;
  // Each call opens the history file anew, so a box or a check sees what is stored there.
  const auto history = [&] { return TAddressHistory(home.File("history.ini"), "EmailForm_To"); };
  {
    TAddressHistoryBox box(prompts, history(), "To");
    box.SetText("old@x.test");
    box.RememberText();
    box.SetText("new@x.test");
    box.RememberText();
    EXPECT_EQ(box.Text(), "new@x.test");
  }
  // A new box lists the stored entries but starts with an empty text, so no old address is filled
  // in unasked.
  TAddressHistoryBox again(prompts, history(), "To");
  ASSERT_EQ(again.count(), 2);
  EXPECT_EQ(again.itemText(0), "new@x.test");
  EXPECT_EQ(again.Text(), "");

  // Text typed before the clearing must outlast both answers, as only the list is emptied.
  again.SetText("typed@x.test");
  prompts.ExpectBox("Delete email address history for To field?", TBoxIcon::Question, TBoxButtons::YesNo,
                    TBoxAnswer::No);
  again.ClearHistoryAction()->trigger();
  EXPECT_EQ(again.count(), 2);
  prompts.ExpectBox("Delete email address history for To field?", TBoxIcon::Question, TBoxButtons::YesNo,
                    TBoxAnswer::Yes);
  again.ClearHistoryAction()->trigger();
  EXPECT_EQ(again.count(), 0);
  EXPECT_EQ(again.Text(), "typed@x.test");
  EXPECT_TRUE(history().Items().empty());
  prompts.VerifyDone();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

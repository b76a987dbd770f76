// Every window the program shows is wide enough for its whole caption as
// the desktop draws it: the title and the program's name after it, in a
// bold title font of at least 11 points, between an icon and three title
// bar buttons of 24 pixels (the progress window has no caption bar).
#include <gtest/gtest.h>

#include <string>

#include "EveryWindow.h"
#include "app/shell/WholeCaption.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class CaptionsShowWhole : public EveryWindowFixture {
 protected:
  TProgramNamed Named;
};

TEST_F(CaptionsShowWhole, InEveryWindowTheProgramShows) {
  int captioned = 0;
  const int checked = OpenEveryWindow([&](QWidget& window, const std::string& name, const QWidget*) {
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) return;
    ++captioned;
    EXPECT_FALSE(window.windowTitle().isEmpty()) << name;
    EXPECT_GE(window.width(), WholeCaptionWidth(window))
        << name << ": \"" << window.windowTitle().toStdString() << "\" in " << window.width() << " pixels";
  });
  EXPECT_EQ(checked, 25);
  EXPECT_EQ(captioned, 24);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

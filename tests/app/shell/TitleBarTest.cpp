#include "app/shell/TitleBar.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

bool Frameless(const QWidget& window) { return window.windowFlags().testFlag(Qt::FramelessWindowHint); }

TEST(TitleBar, HidesAndShowsTheCaptionOfAWindowKeepingItShown) {
  QWidget window;
  window.show();
  auto* titlebar = new TTitlebar(&window);
  EXPECT_TRUE(titlebar->GetVisible());
  EXPECT_FALSE(Frameless(window));

  titlebar->SetVisible(false);
  EXPECT_FALSE(titlebar->GetVisible());
  EXPECT_TRUE(Frameless(window));
  EXPECT_TRUE(window.isVisible());

  titlebar->SetVisible(true);
  EXPECT_FALSE(Frameless(window));
  EXPECT_TRUE(window.isVisible());
}

TEST(TitleBar, AChildOfTheMainWindowLosesItsSubWindowsCaption) {
  QMdiArea area;
  area.resize(600, 400);
  area.show();
  // Hidden before the child joins the area, as the customer window does
  // while it is built.
  auto* child = new QWidget;
  child->resize(300, 200);
  auto* titlebar = new TTitlebar(child);
  titlebar->SetVisible(false);
  QMdiSubWindow* sub = area.addSubWindow(child);
  sub->show();
  EXPECT_TRUE(Frameless(*sub));
  // Without a caption bar or frame the child's contents start at the
  // sub-window's corner.
  EXPECT_EQ(child->geometry().topLeft(), QPoint(0, 0));

  titlebar->SetVisible(true);
  EXPECT_FALSE(Frameless(*sub));
  EXPECT_TRUE(sub->isVisible());
  EXPECT_GT(child->geometry().top(), 0);
}

TEST(TitleBar, APlainControlHasNoCaptionToHide) {
  QWidget window;
  auto* control = new QWidget(&window);
  auto* titlebar = new TTitlebar(control);
  titlebar->SetVisible(false);
  EXPECT_FALSE(Frameless(*control));
  EXPECT_FALSE(control->isWindow());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

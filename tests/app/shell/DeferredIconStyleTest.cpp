#include "app/shell/DeferredIconStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <memory>

#include "app/shell/AppIcon.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Makes a deferring style the application's for one test and puts the
// application's style and icon back after it.
class TDeferredIconStyleScope {
 public:
  TDeferredIconStyleScope() : FStyleName(QApplication::style()->name()), FIcon(QApplication::windowIcon()) {
    FStyle = new TDeferredIconStyle;
    QApplication::setStyle(FStyle);
  }
  ~TDeferredIconStyleScope() {
    QApplication::setStyle(FStyleName);
    QApplication::setWindowIcon(FIcon);
  }
  TDeferredIconStyleScope(const TDeferredIconStyleScope&) = delete;
  TDeferredIconStyleScope& operator=(const TDeferredIconStyleScope&) = delete;

  TDeferredIconStyle& Style() { return *FStyle; }

 private:
  QString FStyleName;
  QIcon FIcon;
  TDeferredIconStyle* FStyle;
};

TEST(DeferredIconStyle, AnIconIsReadWhenFirstDrawnAndDrawsAsTheBaseStylesDoes) {
  TDeferredIconStyle style;
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(style.baseStyle()->name()));
  ASSERT_NE(plain, nullptr);
  for (const QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                             QStyle::SP_TitleBarMenuButton, QStyle::SP_MessageBoxWarning}) {
    const int readBefore = style.IconsRead();
    const QIcon icon = style.standardIcon(which);
    EXPECT_FALSE(icon.isNull()) << which;
    EXPECT_EQ(style.IconsRead(), readBefore) << which << ": read before it was drawn";

    const QIcon expected = plain->standardIcon(which);
    const QImage drawn = icon.pixmap(16, 16).toImage();
    EXPECT_EQ(style.IconsRead(), readBefore + 1) << which;
    ASSERT_FALSE(drawn.isNull()) << which;
    EXPECT_EQ(drawn, expected.pixmap(16, 16).toImage()) << which;
    // Once read, the icon is the base style's in every way, and a copy
    // shares what was read.
    EXPECT_EQ(icon.availableSizes(), expected.availableSizes()) << which;
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), expected.actualSize(QSize(64, 64))) << which;
    EXPECT_EQ(QIcon(icon).pixmap(32, 32).toImage(), expected.pixmap(32, 32).toImage()) << which;
    EXPECT_EQ(style.IconsRead(), readBefore + 1) << which << ": read twice";
  }
}

TEST(DeferredIconStyle, AnIconGivenAnOptionIsReadAtOnce) {
  TDeferredIconStyle style;
  QStyleOption option;
  option.direction = Qt::RightToLeft;
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(style.baseStyle()->name()));
  const QIcon icon = style.standardIcon(QStyle::SP_ArrowBack, &option);
  // The caller's option does not outlive the call, so nothing waits on it.
  EXPECT_EQ(style.IconsRead(), 0);
  EXPECT_EQ(icon.pixmap(16, 16).toImage(), plain->standardIcon(QStyle::SP_ArrowBack, &option).pixmap(16, 16).toImage());
}

TEST(DeferredIconStyle, TheMainWindowsMenuBarAndARecordWindowReadNoIconUntilTheyDrawOne) {
  TDeferredIconStyleScope scope;
  QApplication::setWindowIcon(AppIcon());
  QMainWindow window;
  auto* area = new QMdiArea(&window);
  window.setCentralWidget(area);
  window.menuBar()->addMenu("&File");
  window.resize(640, 480);
  // The record window as the main window shows it: frameless, filling the
  // client area.
  QMdiSubWindow* record = area->addSubWindow(new QWidget, Qt::FramelessWindowHint);
  window.show();
  record->setGeometry(area->viewport()->rect());
  record->show();
  // The menu bar's overflow button is hidden, the record window has no
  // title bar: nothing drawn needs a standard icon.
  EXPECT_FALSE(window.grab().toImage().isNull());
  EXPECT_EQ(scope.Style().IconsRead(), 0);

  // A framed, maximized record window puts its title-bar buttons into the
  // menu bar: those are read as they are drawn.
  QMdiSubWindow* framed = area->addSubWindow(new QWidget);
  framed->showMaximized();
  EXPECT_FALSE(window.grab().toImage().isNull());
  EXPECT_GT(scope.Style().IconsRead(), 0);
}

TEST(DeferredIconStyle, IsInstalledOverTheStyleTheApplicationHas) {
  const QString before = QApplication::style()->name();
  {
    TDeferredIconStyleScope scope;
    QApplication::setStyle("Windows");
    InstallDeferredIconStyle();
    const auto* installed = dynamic_cast<const TDeferredIconStyle*>(QApplication::style());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->baseStyle()->name().toLower(), "windows");
  }
  EXPECT_EQ(QApplication::style()->name(), before);
}

TEST(DeferredIconStyle, AnIconThatOutlivesItsStyleDrawsNothing) {
  QIcon icon;
  {
    TDeferredIconStyle style;
    icon = style.standardIcon(QStyle::SP_MessageBoxWarning);
  }
  EXPECT_TRUE(icon.pixmap(16, 16).isNull());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

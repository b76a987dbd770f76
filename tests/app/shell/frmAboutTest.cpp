/*
 * Checks the About box's contents, its closing by OK, its placement over the parent window and its
 * screenshot. Child widgets are looked up by object name and used without a null check, so
 * renaming one in the form crashes the test.
 */
#include "app/shell/frmAbout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/support/AppEnvironment.h"
#include "app/support/Screenshot.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(About, ShowsTheProgramsPictureNameVersionAndWebAddress) {
  TfrmAbout about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(about.findChild<QLabel*>("lblName")->text(), "Belvane");
  EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version 1.00");
  EXPECT_FALSE(about.findChild<QLabel*>("imgLogo")->pixmap().isNull());
  const QLabel& web = *about.findChild<QLabel*>("lblWeb");
  EXPECT_TRUE(web.text().contains("<a href=\"https://"));
  EXPECT_TRUE(web.openExternalLinks());
  EXPECT_EQ(about.findChild<QPushButton*>("btnOK")->text(), "&OK");
}

TEST(About, OkClosesTheBox) {
  TfrmAbout about;
  about.show();
  QTest::mouseClick(about.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(About, IsCentredOnTheMainWindow) {
  QWidget main;
  main.setGeometry(200, 100, 800, 575);
  main.show();
  TfrmAbout about(&main);
  about.show();
  // The main window's centre is (599, 387). The horizontal and vertical distances together may
  // reach 2 pixels, which leaves room for rounding with odd sizes.
  EXPECT_LE((about.geometry().center() - main.geometry().center()).manhattanLength(), 2);
}

TEST(About, Screenshot) {
  testing::TAppEnvironment environment;
  TfrmAbout about;
  const auto file = testing::SaveScreenshot(about, "about", environment.Home());
  ASSERT_FALSE(file.empty());
  // The picture is measured in device pixels: a 300 by 200 box at ratio 2 must give 600 by 400.
  EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), about.size() * about.devicePixelRatio());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

/*
 * Checks the progress window by itself: how it starts out, that it blocks nothing while shown, and
 * that it can be drawn partway through. It is driven from outside through its public ProgressBar
 * and lblStatus, as the screenshot test does.
 */
#include "app/shell/frmProgress.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "app/support/AppEnvironment.h"
#include "app/support/Screenshot.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(Progress, StartsEmptyBorderlessAboveOtherWindowsAndCentred) {
  TfrmProgress progress;
  EXPECT_TRUE(progress.isWindow());
  EXPECT_TRUE(progress.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(progress.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(progress.ProgressBar->objectName(), "ProgressBar");
  EXPECT_EQ(progress.ProgressBar->minimum(), 0);
  EXPECT_EQ(progress.ProgressBar->maximum(), 100);
  EXPECT_EQ(progress.ProgressBar->value(), 0);
  EXPECT_EQ(progress.ProgressBar->orientation(), Qt::Horizontal);
  EXPECT_EQ(progress.lblStatus->objectName(), "lblStatus");
  EXPECT_EQ(progress.lblStatus->text(), "");
  EXPECT_TRUE(progress.lblStatus->alignment().testFlag(Qt::AlignHCenter));
  // Centred as it shows, with the size it shows at.
  progress.show();
  // The available area leaves out desktop panels and docks, so the centre can differ from that of
  // the whole screen.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The distance is the horizontal offset plus the vertical one. A limit of 2 allows one pixel
  // each way, since the centre of a rectangle with an even side is rounded to a whole pixel.
  EXPECT_LE((progress.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST(Progress, DoesNotBlockWhileShown) {
  TfrmProgress progress;
  progress.show();
  EXPECT_TRUE(progress.isVisible());
  EXPECT_FALSE(progress.isModal());
  EXPECT_EQ(progress.windowModality(), Qt::NonModal);
}

TEST(Progress, Screenshot) {
  testing::TAppEnvironment environment;
  TfrmProgress progress;
  // The bar and the label are set separately, so the caller has to keep the number in both the
  // same, here 33.
  progress.ProgressBar->setValue(33);
  progress.lblStatus->setText("Repairing 33%");
  const auto file = testing::SaveScreenshot(progress, "progress", environment.Home());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), progress.size() * progress.devicePixelRatio());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

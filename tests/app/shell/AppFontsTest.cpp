/*
 * Checks the application-wide font setup and the drawn application icon. The font is state shared
 * by the whole process, so each font test holds a restorer that saves it on entry and puts it back
 * on exit, even when an ASSERT returns early. The icon test reads single pixels of rendered
 * pictures.
 */
#include "app/shell/AppFonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <filesystem>

#include "app/shell/AppIcon.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Puts the application's font back, so other tests see Qt's default.
class TFontRestorer {
 public:
  TFontRestorer() : FFont(QApplication::font()) {}
  ~TFontRestorer() { QApplication::setFont(FFont); }

 private:
  QFont FFont;
};

TEST(AppFonts, MakesTahomaNinePointTheApplicationsFont) {
  if (!std::filesystem::exists(std::string(TahomaFolder) + "tahoma.ttf")) GTEST_SKIP() << "fonts-wine is not installed";
  TFontRestorer restorer;
  ASSERT_TRUE(InstallAppFonts());
  const QFont font = QApplication::font();
  EXPECT_EQ(font.family(), "Tahoma");
  EXPECT_EQ(font.pointSize(), 9);
  // QFont gives back the family that was asked for; QFontInfo gives the one actually matched.
  EXPECT_EQ(QFontInfo(font).family(), "Tahoma") << "the font was not found among those added";
}

TEST(AppFonts, WithoutTheFilesQtsFontStays) {
  TFontRestorer restorer;
  const QFont before = QApplication::font();
  belvane::testing::TempDir empty;
  EXPECT_FALSE(InstallAppFonts(QString::fromStdString(empty.Path().string())));
  EXPECT_EQ(QApplication::font(), before);
}

TEST(AppIcon, IsDrawnAtTheSizesWindowsAskFor) {
  const QIcon icon = AppIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
  // 100 is not among the listed sizes, yet the picture must still fill 100 by 100.
  for (int size : {16, 32, 100}) {
    const QImage picture = icon.pixmap(size, size).toImage();
    ASSERT_EQ(picture.size(), QSize(size, size));
    // The middle of the top edge, for size 16 pixel (8, 1), clear of the corners.
    EXPECT_EQ(picture.pixelColor(size / 2, 1), QColor(176, 48, 96)) << size;
    EXPECT_LT(picture.pixelColor(0, 0).alpha(), 64) << "the rounded corner is clear";
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

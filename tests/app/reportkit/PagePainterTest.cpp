#include "app/reportkit/PagePainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "PageFixtures.h"
#include "PageQuery.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::kImageLeft;
using testing::kImageRight;
using testing::kSilver;
using testing::kWhite;

// Light, so text shows as dark on it, yet neither white nor any colour the
// pages use, so a white band shows.
constexpr QRgb kBackground = 0xFFE0F0A0;

QImage Canvas(TUnit width, TUnit height, double scale) {
  QImage image(std::ceil(width * scale), std::ceil(height * scale), QImage::Format_ARGB32);
  image.fill(kBackground);
  return image;
}

// A picture of a page at a resolution, painted as the preview does.
QImage Painted(const TPage& page, double dotsPerInch) {
  const double scale = TPagePainter::PixelsPerUnit(dotsPerInch);
  QImage image = Canvas(page.Width, page.Height, scale);
  QPainter painter(&image);
  TPagePainter().Paint(painter, page, scale);
  return image;
}

QPoint Pixel(TUnit x, TUnit y, double dotsPerInch) {
  const double scale = TPagePainter::PixelsPerUnit(dotsPerInch);
  return QPoint(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

// The columns and rows that hold ink inside Area.
struct TInk {
  int Count = 0;
  QRect Extent;
};

TInk InkIn(const QImage& image, const QRect& area) {
  TInk ink;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
      if (Dark(image.pixel(x, y))) {
        ++ink.Count;
        ink.Extent |= QRect(x, y, 1, 1);
      }
  return ink;
}

QRect DeviceBox(const TRectU& box, double dotsPerInch) {
  const double scale = TPagePainter::PixelsPerUnit(dotsPerInch);
  return QRectF(box.Left * scale, box.Top * scale, box.Width * scale, box.Height * scale).toAlignedRect();
}

class PagePainterTest : public ::testing::Test {
 protected:
  TTextMeasure Measure;
  TReportPages Pages = testing::TwoLetterPages(Measure);
  testing::TPageQuery Query{Pages};
};

TEST_F(PagePainterTest, BandColoursAndThePictureLandInTheirBoxesAtEitherResolution) {
  struct TSample {
    const char* What;
    TUnit X, Y;
    QRgb Colour;
  };
  // Points clear of any text: the first detail band is silver, the second
  // white, the picture red on its left half and blue on its right.
  const TSample samples[] = {
      {"silver band", 55000, 8700, kSilver},
      {"white band", 55000, 10100, kWhite},
      {"picture, left half", 46800, 5400, kImageLeft},
      {"picture, right half", 50400, 5400, kImageRight},
      {"outside every band", 55000, 40000, kBackground},
  };
  for (double dpi : {72.0, 150.0}) {
    const QImage image = Painted(Pages.Pages[0], dpi);
    ASSERT_EQ(image.width(), std::ceil(8.5 * dpi));
    for (const TSample& sample : samples) {
      SCOPED_TRACE(std::string(sample.What) + " at " + std::to_string(int(dpi)) + " dpi");
      EXPECT_EQ(image.pixel(Pixel(sample.X, sample.Y, dpi)), sample.Colour);
    }
  }
}

TEST_F(PagePainterTest, RulesKeepTheirWidthAndNeverVanishAtASmallZoom) {
  const TPage& page = Pages.Pages[0];
  // At 150 dpi the one-point rule at y 7600 is two pixels thick.
  const QImage sharp = Painted(page, 150);
  const int row = Pixel(0, 7600, 150).y();
  EXPECT_TRUE(Dark(sharp.pixel(Pixel(30000, 7600, 150))));
  EXPECT_FALSE(Dark(sharp.pixel(Pixel(30000, 7600, 150).x(), row - 3)));
  EXPECT_FALSE(Dark(sharp.pixel(Pixel(30000, 7600, 150).x(), row + 3)));
  // The rule ends where it ends: nothing past its right end.
  EXPECT_FALSE(Dark(sharp.pixel(Pixel(57600, 7600, 150).x() + 2, row)));

  // At 10 % of a 96 dpi screen the point is an eighth of a pixel; it is
  // still drawn one pixel wide.
  const double dpi = 9.6;
  const QImage tiny = Painted(page, dpi);
  const QRect around = QRect(Pixel(30000, 7600, dpi), QSize(1, 1)).adjusted(0, -1, 0, 1);
  EXPECT_GT(InkIn(tiny, around).Count, 0);
}

TEST_F(PagePainterTest, TextIsPaintedInTheMeasuredFontOnItsBaseline) {
  const double dpi = 150;
  const QImage image = Painted(Pages.Pages[0], dpi);
  const testing::TFoundText title = *Query.Find("Customer List");
  const QRect box = DeviceBox(title.Box(), dpi);
  // Look around the box too: text painted wider, narrower or lower than it
  // was measured shows as ink off its expected edges.
  const TInk ink = InkIn(image, box.adjusted(-20, -20, 40, 20));
  ASSERT_GT(ink.Count, 100);
  EXPECT_NEAR(ink.Extent.left(), box.left(), 3);
  EXPECT_NEAR(ink.Extent.right(), box.right(), 4);
  // "Customer List" has no descenders: its ink ends on the baseline.
  const int baseline = std::lround((title.Box().Top + title.Command->Baseline) * TPagePainter::PixelsPerUnit(dpi));
  EXPECT_NEAR(ink.Extent.bottom(), baseline, 2);
}

TEST_F(PagePainterTest, TurnedTextsStayInsideTheirBoxes) {
  const double dpi = 150;
  const QImage image = Painted(Pages.Pages[0], dpi);
  for (const char* text : {"Up the page", "Down the page"}) {
    SCOPED_TRACE(text);
    const testing::TFoundText found = *Query.Find(text);
    const QRect box = DeviceBox(found.Box(), dpi);
    ASSERT_GT(box.height(), 3 * box.width());
    const TInk ink = InkIn(image, box.adjusted(-2, -2, 2, 2));
    EXPECT_GT(ink.Count, 100);
    EXPECT_NEAR(ink.Extent.height(), box.height(), 6);
    // Unturned, the line would run to the right of its box, or above it.
    EXPECT_EQ(InkIn(image, QRect(box.right() + 3, box.top() - 30, 200, 30 + box.height())).Count, 0);
    EXPECT_EQ(InkIn(image, QRect(box.left() - 200, box.top() - 60, 400 + box.width(), 57)).Count, 0);
  }
}

TEST_F(PagePainterTest, NothingIsPaintedPastThePageAndThePainterIsLeftAsItWas) {
  TPage page{1000, 1000, {}};
  page.Add(TFillCommand{{500, 500, 2000, 2000}, 0xFF000000});
  QImage image = Canvas(4000, 4000, 0.01);
  QPainter painter(&image);
  painter.translate(5, 5);
  TPagePainter().Paint(painter, page, 0.01);
  // The page sits at the painter's origin, (5, 5), and is 10 pixels square.
  EXPECT_EQ(image.pixel(12, 12), 0xFF000000);
  EXPECT_EQ(image.pixel(14, 14), 0xFF000000);
  EXPECT_EQ(image.pixel(16, 16), kBackground);
  EXPECT_EQ(image.pixel(12, 30), kBackground);
  EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(5, 5));
  EXPECT_FALSE(painter.hasClipping());
}

TEST_F(PagePainterTest, OnADeviceThePageTakesTheDevicesResolution) {
  const TPage& page = Pages.Pages[0];
  const double dpi = 150;
  QImage image = Canvas(page.Width, page.Height, TPagePainter::PixelsPerUnit(dpi));
  const int dotsPerMeter = std::lround(dpi / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  {
    QPainter painter(&image);
    TPagePainter().PaintOnDevice(painter, page);
  }
  EXPECT_EQ(image.pixel(Pixel(55000, 8700, dpi)), kSilver);
  EXPECT_EQ(image.pixel(Pixel(46800, 5400, dpi)), kImageLeft);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

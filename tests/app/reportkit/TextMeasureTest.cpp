#include "app/reportkit/TextMeasure.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

class TextMeasureTest : public ::testing::Test {
 protected:
  TTextMeasure Measure;
};

TEST_F(TextMeasureTest, WidthsAndLineMetricsGrowInProportionToTheSize) {
  // Unhinted metrics have no per-size rounding to the pixel grid, so a font
  // twice as large measures twice as wide (within the rounding up of each).
  const QString text = "Smith & Sons, 1234 Main Street";
  for (const TFontStyle& base : {TFontStyle{"Tahoma", 80, false}, TFontStyle{"Tahoma", 100, true},
                               TFontStyle{"Arial", 90, false}}) {
    SCOPED_TRACE(base.Family.toStdString() + " " + std::to_string(base.SizeTenths));
    const TFontStyle doubled{base.Family, base.SizeTenths * 2, base.Bold};
    const TFontStyle fivefold{base.Family, base.SizeTenths * 5, base.Bold};
    const TUnit width = Measure.Width(base, text);
    EXPECT_GT(width, 0);
    EXPECT_NEAR(Measure.Width(doubled, text), 2 * width, 2);
    EXPECT_NEAR(Measure.Width(fivefold, text), 5 * width, 5);
    EXPECT_NEAR(Measure.LineSpacing(doubled), 2 * Measure.LineSpacing(base), 2);
    EXPECT_NEAR(Measure.Ascent(fivefold), 5 * Measure.Ascent(base), 5);
    EXPECT_NEAR(Measure.Descent(fivefold), 5 * Measure.Descent(base), 5);
  }
}

TEST_F(TextMeasureTest, ALineHoldsItsAscentAndDescentAndTextIsNeverMeasuredShort) {
  const TFontStyle font{"Tahoma", 100, false};
  EXPECT_GE(Measure.LineSpacing(font), Measure.Ascent(font) + Measure.Descent(font) - 1);
  // 10 pt lines are 10 to 14 pt apart: a font sized in device pixels or
  // points instead of units would be off by far more.
  EXPECT_GE(Measure.LineSpacing(font), 1000);
  EXPECT_LE(Measure.LineSpacing(font), 1400);
  // Rounded up, so text placed in its measured width never runs past it.
  const qreal exact = QFontMetricsF(MakeQFont(font)).horizontalAdvance("Invoice No.:");
  EXPECT_GE(Measure.Width(font, "Invoice No.:"), exact);
  EXPECT_LT(Measure.Width(font, "Invoice No.:"), exact + 1);
  EXPECT_EQ(Measure.Width(font, ""), 0);
}

TEST_F(TextMeasureTest, WidthsDoNotDependOnTheDeviceThePageIsPaintedOn) {
  // The preview paints at screen resolution and the printer at its own; a
  // width that changed with the device would break lines differently.
  const TFontStyle font{"Arial", 100, false};
  const QString text = "Print Date/Time 12/13/2026";
  for (int dpi : {72, 150, 600}) {
    SCOPED_TRACE(dpi);
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(dpi / 0.0254));
    device.setDotsPerMeterY(qRound(dpi / 0.0254));
    const qreal onDevice = QFontMetricsF(MakeQFont(font), &device).horizontalAdvance(text);
    EXPECT_NEAR(onDevice, Measure.Width(font, text), 1.0);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

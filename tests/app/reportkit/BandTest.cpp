/*
 * Checks how child bands are chained, what a before-print hook may change, and which rotations a
 * text item accepts. The hook tests run no report: they build a TBandPrint from a band and an
 * instance number and act on it directly. A colour set through the print is written to the band
 * and outlasts it, while texts and the enabled flag stay with that one print.
 */
#include "app/reportkit/Band.h"

#include <gtest/gtest.h>

#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

class TFixedText : public TTextualItem {
 public:
  TFixedText(const TRectU& box, const QString& text) : TTextualItem(box), FText(text) {}
  QString Text(const TItemContext&) const override { return FText; }

 private:
  QString FText;
};

TEST(BandTest, ChildrenAreChainedInTheOrderAdded) {
  TBand detail(TBandKind::Detail, 1400);
  TBand& first = detail.AddChild(700);
  // Called on detail again, not on first, yet the new band must land below first: AddChild extends
  // the end of the chain.
  TBand& second = detail.AddChild(900);
  EXPECT_EQ(detail.Child(), &first);
  EXPECT_EQ(first.Child(), &second);
  EXPECT_EQ(second.Child(), nullptr);
  EXPECT_EQ(second.Kind(), TBandKind::Child);
  EXPECT_EQ(second.Height(), 900);
}

TEST(BandTest, AColourSetByTheHookStaysWithTheBandSoShadingAlternates) {
  TBand detail(TBandKind::Detail, 1400);
  detail.SetColour(0xFFFFFFFF);
  detail.SetBeforePrint([](TBandPrint& print) {
    // Reads the colour the previous instance left on the band, so from white the three prints give
    // grey, white, grey.
    print.SetColour(print.Colour() == 0xFFC0C0C0u ? 0xFFFFFFFF : 0xFFC0C0C0);
  });
  std::vector<QRgb> printed;
  for (int instance = 0; instance < 3; ++instance) {
    TBandPrint print(detail, instance);
    detail.BeforePrint()(print);
    printed.push_back(*detail.Colour());
  }
  EXPECT_EQ(printed, (std::vector<QRgb>{0xFFC0C0C0, 0xFFFFFFFF, 0xFFC0C0C0}));
}

TEST(BandTest, TextsAndEnablingSetByTheHookHoldForOneInstanceOnly) {
  TBand detail(TBandKind::Detail, 1400);
  auto& phone = detail.Add<TFixedText>(TRectU{0, 0, 7200, 1200}, "555-1234");
  auto& other = detail.Add<TFixedText>(TRectU{7200, 0, 7200, 1200}, "Ext.");
  ASSERT_EQ(detail.Items().size(), 2u);

  TBandPrint first(detail, 0);
  first.SetText(phone, "555-1234 Ext. 12");
  first.SetEnabled(false);
  EXPECT_EQ(first.TextOf(phone), QString("555-1234 Ext. 12"));
  // An item without an override yields nullopt, not its own "Ext.".
  EXPECT_EQ(first.TextOf(other), std::nullopt);
  EXPECT_FALSE(first.Enabled());

  const TBandPrint second(detail, 1);
  EXPECT_EQ(second.TextOf(phone), std::nullopt);
  EXPECT_TRUE(second.Enabled());
  EXPECT_TRUE(detail.Enabled());
}

TEST(BandTest, ItemsTurnOnlyByQuarterTurns) {
  TFixedText text(TRectU{0, 0, 1000, 1000}, "Mary Jones");
  for (int degrees : {0, 90, 180, 270}) {
    text.SetRotation(degrees);
    EXPECT_EQ(text.Rotation(), degrees);
  }
  // Equivalent angles are not reduced: -90 is refused, not taken as 270, nor 360 as 0.
  for (int degrees : {45, -90, 360}) {
    SCOPED_TRACE(degrees);
    try {
      text.SetRotation(degrees);
      FAIL() << "accepted";
    } catch (const EReportError& e) {
      EXPECT_EQ(e.Message(), QString("A text turns by 0, 90, 180 or 270 degrees, not %1.").arg(degrees));
    }
    // 270 was the last turn accepted above, so a refused value must leave the rotation untouched.
    EXPECT_EQ(text.Rotation(), 270);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

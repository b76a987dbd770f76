#include "app/reportkit/ReportFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include "app/reportkit/ReportError.h"
#include "app/reportkit/TextMeasure.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

struct TFaceCase {
  TFontStyle Style;
  QString Face;
};

class ReportFontsTest : public ::testing::Test {
 protected:
  TReportFonts Fonts;
};

TEST_F(ReportFontsTest, EachReportFamilyResolvesToItsOwnFaceNeverASubstitute) {
  const TFaceCase cases[] = {
      {{"Tahoma", 100, false}, "Tahoma"},
      {{"Tahoma", 90, true}, "Tahoma"},
      {{"Arial", 100, false}, "Liberation Sans"},
      {{"Arial", 120, true}, "Liberation Sans"},
  };
  for (const TFaceCase& c : cases) {
    SCOPED_TRACE(c.Style.Family.toStdString() + (c.Style.Bold ? " bold" : ""));
    const QFont font = MakeQFont(c.Style);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), c.Face);
    EXPECT_EQ(info.bold(), c.Style.Bold);
    // The size in units: 10 pt is 1000 pixels, measured as if at 7200 dpi.
    EXPECT_EQ(font.pixelSize(), c.Style.SizeTenths * 10);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_FALSE(font.kerning());
  }
}

TEST_F(ReportFontsTest, TahomaAndArialMeasureTheSameTextDifferently) {
  // Were either face silently replaced by the same fallback, both would
  // measure alike and every line break would move.
  const QFontMetricsF tahoma(MakeQFont({"Tahoma", 100, false}));
  const QFontMetricsF arial(MakeQFont({"Arial", 100, false}));
  EXPECT_NE(qRound(tahoma.horizontalAdvance("Customer List")), qRound(arial.horizontalAdvance("Customer List")));
  // The bold face is Tahoma's own bold, wider than the regular.
  const QFontMetricsF tahomaBold(MakeQFont({"Tahoma", 100, true}));
  EXPECT_GT(tahomaBold.horizontalAdvance("Customer List"), tahoma.horizontalAdvance("Customer List"));
}

TEST_F(ReportFontsTest, AFamilyReportsDoNotUseIsRefusedByName) {
  try {
    MakeQFont({"Comic Sans MS", 100, false});
    FAIL() << "an unknown family was accepted";
  } catch (const EReportError& e) {
    EXPECT_EQ(e.Message(), "The report font \"Comic Sans MS\" is not available.");
  }
}

TEST_F(ReportFontsTest, FamilyNamesAreMatchedWithoutRegardToCase) {
  EXPECT_EQ(TReportFonts::FaceOf("tahoma"), "Tahoma");
  EXPECT_EQ(TReportFonts::FaceOf("ARIAL"), "Liberation Sans");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

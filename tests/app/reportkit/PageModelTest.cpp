#include "app/reportkit/PageModel.h"

#include <gtest/gtest.h>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(PageModelTest, InchesBecomeWholeUnitsRoundedToTheNearest) {
  struct TCase {
    double Inches;
    TUnit Units;
  };
  const TCase cases[] = {
      {0.4, 2880},   {0.5, 3600},   {1.0, 7200},         {3.62, 26064},  {4.13, 29736},
      {6.5, 46800},  {9.5, 68400},  {0.1 + 0.2, 2160},   {1.0 / 6, 1200}, {0.1, 720},
      {0.00006, 0},  {0.00007, 1},  {-0.25, -1800},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Inches);
    EXPECT_EQ(InchesToUnits(c.Inches), c.Units);
  }
}

TEST(PageModelTest, ATextStartsAtTheCornerItsRotationTurnsTheLineBoxTo) {
  struct TCase {
    int Rotation;
    QPoint Origin;
  };
  // A box 1000 wide and 3000 high at (100, 200): for 90 and 270 degrees the
  // line is 1000 high and the text 3000 long.
  const TCase cases[] = {
      {0, {100, 200}},     // reads left to right from the top left
      {90, {100, 3200}},   // reads upwards, its top facing left
      {180, {1100, 3200}}, // upside down
      {270, {1100, 200}},  // reads downwards, its top facing right
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rotation);
    TTextCommand text;
    text.Box = {100, 200, 1000, 3000};
    text.Rotation = c.Rotation;
    EXPECT_EQ(TextOrigin(text), c.Origin);
  }
}

TEST(PageModelTest, BandLinesOrderByInstanceThenLine) {
  const TBandLineId title{0, 1, TBandKind::Title};
  const TBandLineId firstRow{1, 0, TBandKind::Detail};
  const TBandLineId firstRowSecondLine{1, 1, TBandKind::Detail};
  EXPECT_LT(title, firstRow);
  EXPECT_LT(firstRow, firstRowSecondLine);
  EXPECT_EQ(firstRow, (TBandLineId{1, 0, TBandKind::Detail}));
  EXPECT_NE(firstRow, firstRowSecondLine);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

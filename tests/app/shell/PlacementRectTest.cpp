/*
 * Checks the geometry that brings a stored window rectangle back onto a screen: FitPlacement
 * shifts it without changing its width or height, and HasArea tells whether both its sides are
 * positive. The fitting cases run as one table against a single screen size, and each carries a
 * text that names it when it fails. When a rectangle is too tall to fit, the top edge wins over
 * the bottom.
 */
#include "app/shell/PlacementRect.h"

#include <gtest/gtest.h>

#include <ostream>

namespace belvane {

// GoogleTest prints a TPlacementRect of a failed comparison through this operator. It stands
// outside the unnamed namespace so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const TPlacementRect& r) {
  return out << "(" << r.Left << ", " << r.Top << ")-(" << r.Right << ", " << r.Bottom << ")";
}

namespace {
namespace BELVANE_UNITY_ID {

TEST(PlacementRect, FitPlacementMovesTheRectangleOntoTheScreenKeepingItsSize) {
  struct TCase {
    const char* What;
    TPlacementRect Stored;
    TPlacementRect Fitted;
  };
  // Screen 1,280 x 1,024.
  for (const TCase& c : {
           // The bottom of {10, 900, 410, 1200} is 176 too low, so the top becomes 724. A left
           // edge of -200 may stay while the right edge is above 0; a right edge of exactly 0
           // counts as off the screen.
           TCase{"on the screen", {100, 50, 900, 650}, {100, 50, 900, 650}},
           TCase{"filling the screen", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
           TCase{"wider than the screen: right edge meets the screen's", {0, 0, 1600, 600}, {-320, 0, 1280, 600}},
           TCase{"past the right edge", {1000, 10, 1400, 310}, {880, 10, 1280, 310}},
           TCase{"past the bottom edge", {10, 900, 410, 1200}, {10, 724, 410, 1024}},
           TCase{"taller than the screen: the top stays reachable", {10, 0, 410, 1300}, {10, 0, 410, 1300}},
           TCase{"left edge off, partly on the screen", {-200, 10, 300, 310}, {-200, 10, 300, 310}},
           TCase{"top above the screen", {100, -300, 500, 100}, {100, 0, 500, 400}},
           TCase{"wholly left of the screen", {-900, 10, -100, 310}, {0, 10, 800, 310}},
           TCase{"right edge exactly at 0", {-400, 10, 0, 310}, {0, 10, 400, 310}},
           TCase{"above and left of the screen", {-900, -500, -500, -100}, {0, 0, 400, 400}},
           TCase{"beyond the bottom right corner", {2000, 2000, 2400, 2300}, {880, 724, 1280, 1024}},
       }) {
    EXPECT_EQ(FitPlacement(c.Stored, 1280, 1024), c.Fitted) << c.What;
  }
}

TEST(PlacementRect, HasAreaOnlyWithPositiveWidthAndHeight) {
  EXPECT_TRUE(HasArea({0, 0, 1, 1}));
  EXPECT_TRUE(HasArea({-50, -50, -10, -10}));
  EXPECT_FALSE(HasArea({100, 100, 100, 400}));
  EXPECT_FALSE(HasArea({100, 100, 400, 100}));
  // The width is 100 - 400 = -300: a reversed rectangle has no area.
  EXPECT_FALSE(HasArea({400, 100, 100, 300}));
  EXPECT_FALSE(HasArea({0, 0, 0, 0}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

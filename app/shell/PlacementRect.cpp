#include "app/shell/PlacementRect.h"

namespace belvane {
namespace {

void Shift(TPlacementRect& rect, int dx, int dy) {
  rect.Left += dx;
  rect.Right += dx;
  rect.Top += dy;
  rect.Bottom += dy;
}

}  // namespace

bool HasArea(const TPlacementRect& rect) { return rect.Right > rect.Left && rect.Bottom > rect.Top; }

TPlacementRect FitPlacement(TPlacementRect rect, int screenWidth, int screenHeight) {
  if (rect.Right > screenWidth) Shift(rect, screenWidth - rect.Right, 0);
  if (rect.Bottom > screenHeight) Shift(rect, 0, screenHeight - rect.Bottom);
  // A caption above the screen cannot be grabbed to move the window back;
  // a window wholly left of the screen cannot be seen at all.
  if (rect.Top < 0) Shift(rect, 0, -rect.Top);
  if (rect.Right <= 0) Shift(rect, -rect.Left, 0);
  return rect;
}

}  // namespace belvane

// The correction a stored window rectangle gets before a window takes it, so
// that a placement saved on a larger screen, or on a screen arranged
// differently, never puts the window where it cannot be reached.
#pragma once

namespace belvane {

// A window's bounds in screen pixels; Right and Bottom lie just past the
// window, so Right - Left is its width.
struct TPlacementRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TPlacementRect&) const = default;
};

// Whether Rect has a positive width and height. A stored rectangle without
// one (a truncated or hand-edited file) would make the window invisible, and
// it would be saved so again on close.
bool HasArea(const TPlacementRect& rect);

// Rect moved onto a screen of ScreenWidth x ScreenHeight, keeping its size:
// a rectangle reaching past the right or bottom edge is shifted back until
// that edge meets the screen's (its right or bottom is then the screen's).
// A rectangle whose top lies above the screen is moved down to top 0, so its
// caption bar can be reached, and one lying wholly left of the screen (right
// edge at or left of 0) is moved right to left 0. A left edge beyond the
// screen with part of the window on it stays: the shift above makes such
// rectangles on purpose.
TPlacementRect FitPlacement(TPlacementRect rect, int screenWidth, int screenHeight);

}  // namespace belvane

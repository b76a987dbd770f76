// Where a window opens when nothing says where: centred on the screen (or
// on the window that owns it) with the size it shows at, and inside the
// screen's available area. A window is laid out only as it is shown, so
// the size it shows at is known only then: CentreWhenFirstShown places it
// from its first show event, before it appears.
#pragma once

class QPoint;
class QRect;
class QSize;
class QWidget;

namespace belvane {

// A rectangle of Size centred on Centre, moved (and, where Size is larger
// than Area, shrunk) so that it lies inside Area.
QRect CentredInside(const QPoint& centre, const QSize& size, const QRect& area);

// The available area (without task bars and docks) of the screen Window
// opens on: its parent window's screen, else the primary one; empty when
// there is no screen.
QRect OpeningScreenArea(const QWidget& window);

// Centres Window, frame included, on its screen's available area, or on
// Owner's window when given, and keeps it inside that area.
void CentreWindow(QWidget& window, const QWidget* owner = nullptr);

// Centres Window so as it is shown the first time; later shows leave it
// where the user put it. A window whose placement is kept (TFormSize) is
// centred by its placement instead.
void CentreWhenFirstShown(QWidget& window, const QWidget* owner = nullptr);

}  // namespace belvane

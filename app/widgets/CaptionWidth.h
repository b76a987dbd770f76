// The width a window needs for its whole caption to show in the desktop's
// title bar. The desktop shows the title followed by the program's name
// ("Enter Password — Belvane"), in a bold font that is often larger than
// the window's own, between the window's icon and its buttons; a window
// narrower than that gets its caption cut ("Enter … sword").
#pragma once

class QWidget;

namespace belvane {

// The title as the desktop shows it, in bold at the larger of the window's
// font and 11 points, with room for an icon and three buttons.
int CaptionWidth(const QWidget& window);

// Keeps Window at least CaptionWidth wide from now on, also when its title
// or font changes later. The width goes into the window's layout as an
// empty item, so it holds whatever the layout decides of the window's size
// (a message box or an input box sets its own size from its layout each
// time it is shown); a window whose width is fixed by hand, or that has no
// layout of its own, gets it as its minimum width when it is shown. It may
// be called before the window's layout is made: the layout the window has
// when it is shown takes the item then.
void KeepCaptionWhole(QWidget& window);

}  // namespace belvane
